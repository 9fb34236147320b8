// Hash helpers of the credential identities: secrets enter cache keys only through these.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qvo_auth {

// seed ^ (hash(text) + 0x9e3779b9 + (seed << 6) + (seed >> 2)), unsigned 64-bit.
inline uint64_t combineHash(uint64_t seed, const std::string& text) {
  return seed ^ (std::hash<std::string>{}(text) + 0x9e3779b9ULL + (seed << 6) + (seed >> 2));
}

inline uint64_t combineHash(uint64_t seed, const std::shared_ptr<std::string>& text) {
  return combineHash(seed, text ? *text : std::string());
}

// The text up to its first "?": what may be shown of a provider endpoint.
inline std::string shownEndpoint(const std::shared_ptr<std::string>& endpoint) {
  if (!endpoint) return "<null>";
  return endpoint->substr(0, endpoint->find('?'));
}

// A URL as log lines and messages may show it: no query, and user information replaced by
// "***@".
inline std::string shownUrl(const std::string& url) {
  std::string out = url.substr(0, url.find('?'));
  size_t scheme = out.find("://");
  size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  size_t pathStart = out.find('/', hostStart);
  size_t at = out.rfind('@', pathStart == std::string::npos ? std::string::npos : pathStart);
  if (at != std::string::npos && at >= hostStart && (pathStart == std::string::npos || at < pathStart)) {
    out.replace(hostStart, at - hostStart + 1, "***@");
  }
  return out;
}

}  // namespace qvo_auth
