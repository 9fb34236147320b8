// A virtual clock for the credential providers: their wall clock and every coroutine sleep
// (back-off pauses) move only when the test advances it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "runtime/coro/sleep.h"

class CredentialsVirtualClock {
 public:
  // Starts at `startMillis` wall-clock milliseconds.
  explicit CredentialsVirtualClock(int64_t startMillis = 1'900'000'000'000);
  ~CredentialsVirtualClock();

  int64_t nowMillis() const;
  void advance(std::chrono::milliseconds d);
  // Runs fn on a thread of its own and moves the clock by `step` whenever that thread sleeps on
  // it, until fn returns.
  void runAdvancing(const std::function<void()>& fn, std::chrono::milliseconds step = std::chrono::seconds(1));
  // "%Y-%m-%dT%H:%M:%SZ" of the virtual time plus `offsetSeconds`.
  std::string isoTime(int64_t offsetSeconds) const;

 private:
  int64_t start_;
  std::shared_ptr<qvrt::coro::ManualSleepClock> sleeps_;
  std::shared_ptr<qvrt::coro::SleepClock> previous_;
};
