// Hash helpers of the credential identities: secrets enter cache keys only through these.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace qvo_auth {

// seed ^ (hash(text) + 0x9e3779b9 + (seed << 6) + (seed >> 2)), unsigned 64-bit.
inline uint64_t combineHash(uint64_t seed, const std::string& text) {
  return seed ^ (std::hash<std::string>{}(text) + 0x9e3779b9ULL + (seed << 6) + (seed >> 2));
}

inline uint64_t combineHash(uint64_t seed, const std::shared_ptr<std::string>& text) {
  return combineHash(seed, text ? *text : std::string());
}

// Where a URL's user information lies: {begin, at} with the "user:password" text in [begin, at)
// and its "@" at `at`; {npos, npos} when the URL has none. Only the text before a "?" counts.
inline std::pair<size_t, size_t> userInfoSpan(const std::string& url) {
  constexpr size_t npos = std::string::npos;
  const size_t stop = std::min(url.find('?'), url.size());
  const size_t scheme = url.find("://");
  const size_t hostStart = scheme == npos || scheme >= stop ? 0 : scheme + 3;
  size_t pathStart = url.find('/', hostStart);
  if (pathStart == npos || pathStart > stop) pathStart = stop;
  if (pathStart == 0) return {npos, npos};
  const size_t at = url.rfind('@', pathStart - 1);
  if (at == npos || at < hostStart) return {npos, npos};
  return {hostStart, at};
}

// A URL as log lines and messages may show it: no query, and user information replaced by
// "***@".
inline std::string shownUrl(const std::string& url) {
  std::string out = url.substr(0, url.find('?'));
  const auto [begin, at] = userInfoSpan(out);
  if (at != std::string::npos) out.replace(begin, at - begin + 1, "***@");
  return out;
}

// What may be shown of a provider endpoint: as shownUrl.
inline std::string shownEndpoint(const std::shared_ptr<std::string>& endpoint) {
  if (!endpoint) return "<null>";
  return shownUrl(*endpoint);
}

}  // namespace qvo_auth
