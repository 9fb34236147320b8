// Net tests: waiting for a condition (a probe's revival, a server's state) instead of sleeping.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace qvrt::net::testing {

// Polls `cond` until it holds; false when `limit` passes first.
inline bool waitFor(const std::function<bool()>& cond, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace qvrt::net::testing
