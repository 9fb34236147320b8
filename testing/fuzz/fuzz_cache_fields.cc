// The text fields inside the cache services' decoded replies, each read as the client reads it:
// byte 0 picks the field, the rest is its text (or the encoded reply that carries it).
//   0 an ask-blocklets host list: ";"-separated "address#partition" locations
//     (QvfsxUtil::parseBlockletLocation), the replica rotation over them (TransferTry)
//   1 a blocklet id "<file id>-<index>" (blockletId2BlobId, blockletId2BlockletIdx)
//   2 a peer, proxy or storage node address (qvfsxIsHostPort)
//   3 a heartbeat reply (QvfsxCltHeartbeatReply): its mount-point paths through the mount-point
//     table, its cache sets' names and paths through the cache-set table, its storage nodes
//     through the slicelet ring
// Aborts when a field is taken without reading whole: a partition that is not the whole text
// after "#" as a decimal 32-bit number, an address other than the text before it, an id split
// elsewhere than at its last "-", an address accepted that is not host:port (or one refused that
// is); when a rotation hands out other addresses than the list's, or one twice; when a URI gets a
// mount that does not cover its path or a shorter one than another that does, or a real path
// other than its path's rest below the mount's under path by whole names; when a path gets a
// cache set whose real path it does not lie under, or none while a set covers it; when the ring
// answers a node it was not given.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/qvfsx_client_mount_points_manager.h"
#include "common/qvfsx_cache_set_info.h"
#include "common/qvfsx_cache_set_manager.h"
#include "common/qvfsx_host_port.h"
#include "common/qvfsx_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "engine/qvfsx_consistent_hash.h"
#include "fbproto/qvfsx_connect_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "format/qvfsx_path.h"
#include "fuzz_input.h"
#include "fuzz_text_rules.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

StrPtr text(std::string s) { return std::make_shared<std::string>(std::move(s)); }

using qvo::fuzz::splitPieces;
using qvo::fuzz::wholeInt32;

void checkLocation(const std::string& location) {
  const StrPtr preset = text("<preset>");
  StrPtr address = preset;
  int32_t number = -77;
  QvfsxUtil::parseBlockletLocation(text(location), address, number);
  const auto parts = splitPieces(location, '#');
  if (parts.empty()) {
    QVO_FUZZ_CHECK(address == preset && number == -77);
    return;
  }
  QVO_FUZZ_CHECK(address && *address == parts[0]);
  const auto partition = parts.size() >= 2 ? wholeInt32(parts[1]) : std::nullopt;
  QVO_FUZZ_CHECK(number == (partition ? *partition : -77));
}

void checkHostList(const std::string& hosts) {
  const auto entries = splitPieces(hosts, ';');
  for (const auto& e : entries) checkLocation(e);
  TransferTry attempt(text(hosts));
  QVO_FUZZ_CHECK(attempt.getReplica() == static_cast<int32_t>(entries.size()));
  std::multiset<std::string> left(entries.begin(), entries.end());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const auto next = attempt.nextAddress();
    QVO_FUZZ_CHECK(next != nullptr && attempt.contains(next));
    const auto found = left.find(*next);
    QVO_FUZZ_CHECK(found != left.end());
    left.erase(found);
  }
  QVO_FUZZ_CHECK(attempt.nextAddress() == nullptr);
}

void checkBlockletId(const std::string& id) {
  const auto blob = QvfsxUtil::blockletId2BlobId(text(id));
  const auto index = QvfsxUtil::blockletId2BlockletIdx(text(id));
  const std::size_t dash = id.rfind('-');
  if (id.empty() || dash == std::string::npos) {
    QVO_FUZZ_CHECK(blob == nullptr && index == nullptr);
    return;
  }
  QVO_FUZZ_CHECK(blob && index && *blob + "-" + *index == id);
  QVO_FUZZ_CHECK(index->find('-') == std::string::npos);
  QVO_FUZZ_CHECK(*QvfsxUtil::getBlockletId(blob, 0) == *blob + "-0");
}

bool hostCharacters(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    return host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
  }
  return host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_") ==
         std::string_view::npos;
}

void checkAddress(const std::string& address) {
  const std::size_t colon = address.rfind(':');
  bool expected = false;
  if (colon != std::string::npos) {
    const std::string port = address.substr(colon + 1);
    const bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
    const long value = digits ? std::stol(port) : 0;
    expected = digits && value >= 1 && value <= 65535 && hostCharacters(std::string_view(address).substr(0, colon));
  }
  QVO_FUZZ_CHECK(qvfsxIsHostPort(address) == expected);
}

// ---- heartbeat reply ----

// The path of a cache URI: from the first "/" after "tarvo://".
// The text with every run of "/" as one "/": empty names name nothing.
std::string folded(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c != '/' || out.empty() || out.back() != '/') out.push_back(c);
  }
  return out;
}

std::optional<std::string> uriPath(const std::string& uri) {
  if (uri.size() < 8) return std::nullopt;
  const std::size_t slash = uri.find('/', 8);
  if (slash == std::string::npos) return std::nullopt;
  return folded(uri.substr(slash));
}

// A mount path, folded, without the "/" that ends it (the root's is "").
std::string bareMount(const std::string& mount) {
  std::string bare = folded(mount);
  if (!bare.empty() && bare.back() == '/') bare.pop_back();
  return bare;
}

// The path is the mount's (taken bare), or goes on below it after a "/".
bool mountCovers(const std::string& mount, const std::string& path) {
  const std::string bare = bareMount(mount);
  return path == bare ||
         (path.size() > bare.size() && path.compare(0, bare.size(), bare) == 0 && path[bare.size()] == '/');
}

// What a path below a mount names on the mount's under path: the under path less the "/"s ending
// its path part, then "/" and each name of the rest; nothing for a rest with a "." or ".." name.
std::optional<std::string> namedBelow(const std::string& under, const std::string& rest) {
  std::string joined = under;
  const std::size_t scheme = joined.find("://");
  const std::size_t pathAt = joined.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (pathAt != std::string::npos) {
    while (joined.size() > pathAt && joined.back() == '/') joined.pop_back();
  }
  for (std::size_t at = 0; at <= rest.size();) {
    const std::size_t end = std::min(rest.find('/', at), rest.size());
    const std::string name = rest.substr(at, end - at);
    at = end + 1;
    if (name == "." || name == "..") return std::nullopt;
    if (!name.empty()) joined += "/" + name;
  }
  return joined;
}

void checkMounts(const std::shared_ptr<QvfsxMountPointletListProto>& list) {
  QvfsxClientMountPointsManager table;
  table.updateMountPoints(list);
  std::vector<std::string> mounts;
  // A fresh table takes a list unless it is older than the table's last local change (none: -1).
  const auto messages = list && list->getVersion() >= -1 ? list->getMessages() : nullptr;
  if (messages) {
    for (const auto& m : *messages) {
      if (m && m->getMountPoint()) {
        mounts.push_back(*m->getMountPoint());
      }
    }
  }
  std::vector<std::string> uris = {"tarvo://ns/a/b", "tarvo:///", "tarvo://ns"};
  for (const auto& m : mounts) {
    uris.push_back("tarvo://ns" + m);
    uris.push_back("tarvo://ns" + m + "/c");
    uris.push_back("tarvo://ns" + m + "c");
    if (!m.empty()) uris.push_back("tarvo://ns" + m.substr(0, m.size() - 1));
    uris.push_back("tarvo://ns" + m + "/../c");
    uris.push_back("tarvo://ns" + m + "/./c/");
  }
  for (const auto& uri : uris) {
    const auto found = table.findMatchingMount(text(uri));
    const auto path = uriPath(uri);
    if (!path) {
      QVO_FUZZ_CHECK(found == nullptr);
      continue;
    }
    std::optional<std::size_t> longest;
    for (const auto& m : mounts) {
      if (mountCovers(m, *path) && (!longest || bareMount(m).size() > *longest)) longest = bareMount(m).size();
    }
    if (longest) {
      QVO_FUZZ_CHECK(found && found->getMountPoint() && mountCovers(*found->getMountPoint(), *path));
      QVO_FUZZ_CHECK(bareMount(*found->getMountPoint()).size() == *longest);
      // The URI's real path: the rest of its path below the mount's under path, by whole names.
      const auto real = QvfsxClientMountPointsManager::realPathOf(text(uri), *found);
      const auto under = found->getUnderPath() ? *found->getUnderPath() : std::string();
      const auto named = namedBelow(under, path->substr(bareMount(*found->getMountPoint()).size()));
      QVO_FUZZ_CHECK((real != nullptr) == named.has_value());
      if (real) QVO_FUZZ_CHECK(*real == *named || *real == *named + "/");
    } else {
      QVO_FUZZ_CHECK(found == nullptr);
    }
    // The mounts one level under the path: below it by exactly one more element.
    std::string dir = *path;
    if (dir.back() != '/') dir.push_back('/');
    const auto listed = table.listingMatchingMount(text(uri));
    std::size_t expected = 0;
    for (const auto& mount : mounts) {
      const std::string m = folded(mount);
      if (m != "/" && m.size() > dir.size() && m.compare(0, dir.size(), dir) == 0 &&
          m.find('/', dir.size()) == std::string::npos) {
        ++expected;
      }
    }
    QVO_FUZZ_CHECK(listed && listed->size() == expected);
    for (const auto& l : *listed) {
      const auto& m = l->getMountPoint();
      QVO_FUZZ_CHECK(m && m->compare(0, dir.size(), dir) == 0 && m->find('/', dir.size()) == std::string::npos);
    }
  }
}

// `inner` at or below `outer` by whole elements.
bool pathUnder(const std::string& inner, const std::string& outer) {
  if (inner.compare(0, outer.size(), outer) != 0) return false;
  return inner.size() == outer.size() || (!outer.empty() && outer.back() == '/') || inner[outer.size()] == '/';
}

bool setCovers(const QvfsxPath& path, const std::string& realPath) {
  const QvfsxPath real(text(realPath));
  return path.isValid() && real.isValid() && path.getScheme() == real.getScheme() &&
         path.getBucket() == real.getBucket() && pathUnder(path.getPath(), real.getPath());
}

void checkCacheSets(const std::shared_ptr<QvfsxCacheSetListProto>& list) {
  QvfsxCacheSetManager sets;
  sets.refreshCacheSetProto(std::make_shared<QvoHandleCtx>(), list);
  // What the table keeps: the last set of each name; a set without a name is dropped.
  std::map<std::string, std::string> kept;  // name -> real path
  const auto statuses = list ? list->getStatuses() : nullptr;
  if (statuses) {
    for (const auto& s : *statuses) {
      if (s && s->getName()) kept[*s->getName()] = s->getRealPath() ? *s->getRealPath() : std::string();
    }
  }
  std::vector<std::string> urls = {"vos://b/a", "s3://b/"};
  for (const auto& [name, real] : kept) {
    urls.push_back(real);
    urls.push_back(real + "/x");
    urls.push_back(real + "x");
  }
  for (const auto& url : urls) {
    const auto path = std::make_shared<QvfsxPath>(text(url));
    const auto found = sets.getCacheSet(path);
    bool covered = false;
    for (const auto& [name, real] : kept) covered = covered || (name != "default" && setCovers(*path, real));
    if (!found || (found->getName() && *found->getName() == "default")) {
      QVO_FUZZ_CHECK(!covered);
      QVO_FUZZ_CHECK((found != nullptr) == (kept.count("default") != 0));
      continue;
    }
    QVO_FUZZ_CHECK(found->getName() && kept.count(*found->getName()) != 0);
    QVO_FUZZ_CHECK(setCovers(*path, kept[*found->getName()]));
  }
}

template <typename Nodes>
void checkRing(const Nodes& nodes) {
  chef::consistent_hash<3> ring;
  std::set<std::string> given;
  if (nodes) {
    for (const auto& n : *nodes) {
      if (n && !n->empty()) {
        ring.add_node(*n);
        given.insert(*n);
      }
    }
  }
  QVO_FUZZ_CHECK(ring.nodesCount() == given.size());
  for (const char* key : {"/a-0", "/b/c-1", ""}) {
    std::string node;
    const bool chosen = ring.choice_one_node(key, node);
    QVO_FUZZ_CHECK(chosen == !given.empty());
    if (chosen) QVO_FUZZ_CHECK(given.count(node) != 0);
  }
}

void checkHeartbeat(const std::string& bytes) {
  const auto reply = QvfsxCltHeartbeatReplyProto::fromData(text(bytes));
  if (!reply) return;
  checkMounts(reply->getMountPoints());
  checkCacheSets(reply->getCacheSetList());
  checkRing(reply->getStorageNodes());
  if (const auto nodes = reply->getStorageNodes()) {
    for (const auto& n : *nodes) {
      if (n) checkAddress(*n);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = qvo::fuzz::split(data, size, 4);
  switch (in.pick) {
    case 0:
      checkHostList(in.body);
      break;
    case 1:
      checkBlockletId(in.body);
      break;
    case 2:
      checkAddress(in.body);
      break;
    default:
      checkHeartbeat(in.body);
  }
  return 0;
}
