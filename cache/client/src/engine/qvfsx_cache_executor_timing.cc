/*
 * Sleeps and reads the steady and wall clocks through replaceable callbacks, and falls back to the
 * real ones where a callback is unset.
 */
#include "engine/qvfsx_cache_executor_timing.h"

#include <chrono>
#include <thread>

#include "core/qvcom_util.h"

void QvfsxCacheExecutorTiming::sleepMs(int64_t ms) const {
  // A callback gets ms unchanged, zero and negative included; the real sleep skips those.
  if (sleep) {
    sleep(ms);
  } else if (ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

int64_t QvfsxCacheExecutorTiming::nowMs() const {
  if (monotonicMs) return monotonicMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t QvfsxCacheExecutorTiming::wallNowMs() const { return wallMs ? wallMs() : currentTimeMillis(); }
