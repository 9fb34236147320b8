/*
 * Looks up a URL, follows symbolic links from filelet to filelet when asked to, and hands the one
 * it ends at to the reply callback, together with the URL first asked for.
 */
#include "cache_fs_status.h"

namespace qvtest::cachefsstatus {

namespace {

constexpr int kNotFound = 13001;
constexpr int kTooManyLinks = 13005;
constexpr int kMaxLinks = 32;

// Where the target of the link at `link` points, as a URL.
std::string resolve(const std::string& link, const std::string& target) {
  if (target.find("://") != std::string::npos) return target;
  const auto scheme = link.find("://");
  const auto start = scheme == std::string::npos ? std::string::npos : link.find('/', scheme + 3);
  const std::string root = start == std::string::npos ? link : link.substr(0, start);
  if (!target.empty() && target.front() == '/') return root + target;
  const auto slash = link.rfind('/');
  const std::string dir = start == std::string::npos || slash == std::string::npos || slash < start
                              ? root
                              : link.substr(0, slash);
  return dir + "/" + target;
}

}  // namespace

CacheReply answer(const std::string& url, bool followLink, const Lookup& lookup, const Answer& reply) {
  std::string at = url;
  for (int links = 0;; ++links) {
    const auto f = lookup(at);
    if (!f) return CacheReply{kNotFound, "File does not exist: " + at};
    if (!followLink || f->type != CacheFilelet::Type::kSymlink) return reply(url, *f);
    // Ends link cycles: 32 links are followed, a 33rd gives 13005.
    if (links == kMaxLinks) return CacheReply{kTooManyLinks, "Too many levels of symbolic links: " + url};
    at = resolve(at, f->target);
  }
}

}  // namespace qvtest::cachefsstatus
