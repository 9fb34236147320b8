// Whole-host matching of "prefix R suffix" forms.
#pragma once

#include <string>
#include <string_view>

namespace qvdc_endpoint {

// R when host is prefix + R + suffix with a non-empty R, else "".
inline std::string between(std::string_view host, std::string_view prefix, std::string_view suffix) {
  if (host.size() <= prefix.size() + suffix.size()) return {};
  if (host.substr(0, prefix.size()) != prefix) return {};
  if (host.substr(host.size() - suffix.size()) != suffix) return {};
  return std::string(host.substr(prefix.size(), host.size() - prefix.size() - suffix.size()));
}

inline bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

inline bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

}  // namespace qvdc_endpoint
