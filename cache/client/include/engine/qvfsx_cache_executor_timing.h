// The waits and clocks of the cache-command executors: sleeps between retries and polls, the
// monotonic clock of their deadlines, the wall clock that picks a start node, and the deadlines
// themselves. An engine hands one to every executor it runs; tests give one that sleeps nowhere.
#pragma once

#include <cstdint>
#include <functional>

struct QvfsxCacheExecutorTiming {
  // Null members take the system's: a real sleep, the steady clock, the wall clock.
  std::function<void(int64_t ms)> sleep;
  std::function<int64_t()> monotonicMs;
  std::function<int64_t()> wallMs;
  // The progress report's period (a wait that the end of the work cuts short).
  int64_t reportIntervalMs = 1000;
  // A batch cache (slicelet or blocklet) still running this long after its add counts as failed.
  int64_t sliceletBatchDeadlineMs = 3600LL * 1000;
  // An atomic cache whose metadata is not synced after this long fails.
  int64_t metaSyncTimeoutMs = 1800LL * 1000;

  void sleepMs(int64_t ms) const;
  int64_t nowMs() const;
  int64_t wallNowMs() const;
};
