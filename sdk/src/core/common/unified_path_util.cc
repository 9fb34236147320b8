#include "core/common/unified_path_util.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/object/qvdc_endpoint_constants.h"

namespace unified_path {
namespace {

// Start of the path part (the first "/" after the authority), or npos when there is none.
size_t pathStart(const std::string& uri) {
  size_t sep = uri.find("://");
  if (sep == std::string::npos) return std::string::npos;
  size_t authorityStart = sep + 3;
  size_t slash = uri.find('/', authorityStart);
  if (slash == std::string::npos) return std::string::npos;
  // A query right after the authority: no path.
  size_t query = uri.find('?', authorityStart);
  if (query != std::string::npos && query < slash) return std::string::npos;
  return slash;
}

std::vector<std::string> splitSegments(const std::string& path) {
  std::vector<std::string> segments;
  size_t begin = 1;  // skip the leading "/"
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    segments.emplace_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  return segments;
}

bool hasDotSegment(const std::string& path) {
  for (const auto& s : splitSegments(path)) {
    if (s == "." || s == "..") return true;
  }
  return false;
}

}  // namespace

bool normalizeDotSegments(const std::string& uri, std::string* out) {
  size_t start = pathStart(uri);
  if (start == std::string::npos) {
    *out = uri;
    return true;
  }
  std::string path = uri.substr(start);
  if (!hasDotSegment(path)) {
    *out = uri;
    return true;
  }
  std::vector<std::string> segments = splitSegments(path);
  std::vector<std::string> kept;
  bool trailingSlash = false;
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string& s = segments[i];
    bool last = i + 1 == segments.size();
    if (s == ".") {
      trailingSlash = last;
      continue;
    }
    if (s == "..") {
      while (!kept.empty() && kept.back().empty()) kept.pop_back();
      if (kept.empty()) return false;
      kept.pop_back();
      trailingSlash = last;
      continue;
    }
    if (last && s.empty()) {
      trailingSlash = true;
      continue;
    }
    kept.push_back(s);
    trailingSlash = false;
  }
  std::string result = uri.substr(0, start);
  for (const auto& s : kept) {
    result += '/';
    result += s;
  }
  if (kept.empty() || trailingSlash) result += '/';
  *out = std::move(result);
  return true;
}

bool isRootPathPart(const std::string& uri) {
  size_t start = pathStart(uri);
  if (start == std::string::npos) return true;
  int depth = 0;
  for (const auto& s : splitSegments(uri.substr(start))) {
    if (s.empty() || s == ".") continue;
    if (s == "..") {
      if (depth > 0) --depth;
      continue;
    }
    ++depth;
  }
  return depth == 0;
}

std::vector<std::string> splitTrimmed(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find(separator, begin);
    if (end == std::string::npos) end = text.size();
    size_t first = text.find_first_not_of(" \t", begin);
    if (first != std::string::npos && first < end) {
      size_t last = text.find_last_not_of(" \t", end - 1);
      pieces.emplace_back(text.substr(first, last - first + 1));
    }
    begin = end + 1;
  }
  return pieces;
}

bool isVendorEndpoint(const std::string& host) {
  std::string lower(host);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const std::string domain : {qvdc_endpoint::kVosPublicDomain, qvdc_endpoint::kVosInternalDomain}) {
    if (lower.size() > domain.size() + 1 && lower.compare(lower.size() - domain.size(), domain.size(), domain) == 0 &&
        lower[lower.size() - domain.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::string printable(const std::string& uri) {
  size_t sep = uri.find("://");
  if (sep == std::string::npos) return uri;
  size_t authorityStart = sep + 3;
  size_t authorityEnd = uri.find_first_of("/?", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = uri.size();
  size_t at = uri.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
  if (at == std::string::npos || at < authorityStart) return uri;
  return uri.substr(0, authorityStart) + "***" + uri.substr(at);
}

std::string printable(const char* uri) { return uri == nullptr ? std::string("<null>") : printable(std::string(uri)); }

}  // namespace unified_path
