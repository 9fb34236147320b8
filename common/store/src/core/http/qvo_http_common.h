// Pieces both HTTP backends share: the table of HTTP statuses with codes of their own, the
// user-agent header names, and the form of a URL that may be logged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvo_http {

inline constexpr const char* kUserAgentModule = "user-agent-module";
inline constexpr const char* kUserAgentFeatures = "user-agent-features";
inline constexpr const char* kUserAgentExtended = "user-agent-extended";

// The leading text of a status with a code of its own (6000 + status), or null for others.
const char* knownStatusText(int status);

bool equalsIgnoreCase(std::string_view a, std::string_view b);

// The slot among module, features and extended that a user-agent pseudo-header `name` fills
// (names compare without case), or null for an ordinary header.
template <class T>
T* userAgentSlot(std::string_view name, T& module, T& features, T& extended) {
  if (equalsIgnoreCase(name, kUserAgentModule)) return &module;
  if (equalsIgnoreCase(name, kUserAgentFeatures)) return &features;
  if (equalsIgnoreCase(name, kUserAgentExtended)) return &extended;
  return nullptr;
}

// Scheme, host, port and path of a URL: no query (it may carry a signature) and no password.
std::string printableUrl(std::string_view url);

}  // namespace qvo_http
