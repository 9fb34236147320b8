#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "runtime/coro/executor.h"
#include "runtime/coro/lazy.h"

namespace qvrt::coro {

// Time source of sleepFor.
class SleepClock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  virtual ~SleepClock() = default;
  // Calls `fire` once, from any thread, when `d` has passed. `ex` is the sleeping task's
  // executor (may be null); `fire` itself moves the task back onto it. May throw DeadlockError.
  virtual void after(Duration d, Executor* ex, std::function<void()> fire) = 0;
};

// Replaces the process-wide clock of sleepFor and returns the previous one; null restores the
// default, Asio steady timers (the executor's own io_context when the task runs on one of the
// I/O context pool, otherwise a context of the process-wide pool).
std::shared_ptr<SleepClock> setSleepClock(std::shared_ptr<SleepClock> clock);
std::shared_ptr<SleepClock> getSleepClock();

// Suspends the awaiting task for `d` without blocking a thread; a non-positive `d` returns at
// once. The task resumes on its executor, or, without one, on the thread the clock fires on.
Lazy<void> sleepFor(SleepClock::Duration d);

// A clock that moves only when told to; sleepers fire on the thread calling advance().
class ManualSleepClock : public SleepClock {
 public:
  void after(Duration d, Executor* ex, std::function<void()> fire) override;
  // Moves the clock by `d` and fires, in due order, every sleeper due by then (including
  // sleeps registered by the fired tasks that fall due within the same advance).
  void advance(Duration d);
  std::size_t pending() const;
  Duration now() const;

 private:
  mutable std::mutex m_;
  Duration now_{0};
  Duration target_{0};
  std::multimap<Duration, std::function<void()>> sleepers_;
};

}  // namespace qvrt::coro
