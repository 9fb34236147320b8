/*
 * Implements the look-up cache as a mutex-guarded map whose entries carry their own end time.
 * Callers pass in the current time, and stale entries go when they are looked up or when room is
 * needed, so no timer is involved.
 */
#include <algorithm>
#include <string>
#include <utility>

#include "http_internal.h"

namespace qvrt::http::detail {

namespace {

std::string nameKey(const std::string& host, std::uint16_t port) { return host + " " + std::to_string(port); }

}  // namespace

std::optional<ResolvedNames::Addresses> ResolvedNames::find(const std::string& host, std::uint16_t port,
                                                           Clock::time_point now) {
  std::lock_guard<std::mutex> lk(m_);
  auto it = names_.find(nameKey(host, port));
  if (it == names_.end()) return std::nullopt;
  // An entry kept at second 0 is still found at second 59 but no longer at second 60.
  if (it->second.until <= now) {
    names_.erase(it);
    return std::nullopt;
  }
  return it->second.addresses;
}

void ResolvedNames::keep(const std::string& host, std::uint16_t port, Addresses addresses, Clock::time_point now) {
  if (addresses.empty()) return;
  std::lock_guard<std::mutex> lk(m_);
  std::string key = nameKey(host, port);
  // Renewing a known name needs no room. For a new one, expired entries go first; if the map is
  // still full, the entry ending soonest, which is the oldest look-up, makes way.
  if (names_.size() >= kMaxNames && names_.find(key) == names_.end()) {
    std::erase_if(names_, [now](const auto& e) { return e.second.until <= now; });
    if (names_.size() >= kMaxNames) {
      names_.erase(std::min_element(names_.begin(), names_.end(), [](const auto& a, const auto& b) {
        return a.second.until < b.second.until;
      }));
    }
  }
  names_.insert_or_assign(std::move(key), Kept{std::move(addresses), now + kKeep});
}

void ResolvedNames::forget(const std::string& host, std::uint16_t port) {
  std::lock_guard<std::mutex> lk(m_);
  names_.erase(nameKey(host, port));
}

std::size_t ResolvedNames::size() {
  std::lock_guard<std::mutex> lk(m_);
  return names_.size();
}

ResolvedNames& resolvedNames() {
  static ResolvedNames* names = new ResolvedNames();  // used by I/O threads until the process ends
  return *names;
}

}  // namespace qvrt::http::detail
