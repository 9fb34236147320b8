// Time source of the metric layer in milliseconds: the coarse monotonic clock by default (cheap
// enough to read on every update), a settable one in tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace qvrt::metric {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t nowMs() const = 0;
};

// CLOCK_MONOTONIC_COARSE: a few milliseconds of resolution, a few nanoseconds per read.
class SteadyClock final : public Clock {
 public:
  int64_t nowMs() const override;
  // The shared instance used when no clock is given.
  static const std::shared_ptr<Clock>& instance();
};

class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t startMs = 1000000) : _now(startMs) {}
  int64_t nowMs() const override { return _now.load(std::memory_order_relaxed); }
  void set(int64_t ms) { _now.store(ms, std::memory_order_relaxed); }
  void advance(int64_t ms) { _now.fetch_add(ms, std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> _now;
};

}  // namespace qvrt::metric
