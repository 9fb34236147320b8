// Static counters and gauges. Updates take no lock: a counter adds into one of several
// cache-line-sized cells picked by the calling thread (reads add the cells up, so concurrent
// increments are never lost), a gauge is one atomic value.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "runtime/metric/metric.h"

namespace qvrt::metric {

namespace detail {

inline constexpr uint32_t kCounterStripes = 8;
// A small per-thread number, assigned round robin on the thread's first update.
uint32_t assignStripe();
inline thread_local uint32_t tStripe = UINT32_MAX;
inline uint32_t threadStripe() {
  uint32_t s = tStripe;
  if (s == UINT32_MAX) [[unlikely]] s = tStripe = assignStripe();
  return s;
}

struct alignas(64) CounterCell {
  std::atomic<int64_t> value{0};
};

}  // namespace detail

// Monotonic 64-bit counter (inc with a negative amount is accepted and subtracts).
class Counter final : public Metric {
 public:
  Counter(std::string name, std::string help);

  void inc(int64_t amount = 1) {
    _cells[detail::threadStripe() % detail::kCounterStripes].value.fetch_add(amount, std::memory_order_relaxed);
    markTouched();
  }
  int64_t value() const;

 protected:
  void collectSeries(std::vector<SeriesSnapshot>& out) const override;

 private:
  void markTouched() {
    if (!_touched.load(std::memory_order_relaxed)) [[unlikely]] _touched.store(true, std::memory_order_relaxed);
  }
  detail::CounterCell _cells[detail::kCounterStripes];
  std::atomic<bool> _touched{false};
};

// 64-bit gauge: set, or moved up and down like a counter.
class Gauge final : public Metric {
 public:
  Gauge(std::string name, std::string help);

  void set(int64_t value) {
    _value.store(value, std::memory_order_relaxed);
    markTouched();
  }
  void inc(int64_t amount = 1) {
    _value.fetch_add(amount, std::memory_order_relaxed);
    markTouched();
  }
  void dec(int64_t amount = 1) { inc(-amount); }
  int64_t value() const { return _value.load(std::memory_order_relaxed); }

 protected:
  void collectSeries(std::vector<SeriesSnapshot>& out) const override;

 private:
  void markTouched() {
    if (!_touched.load(std::memory_order_relaxed)) [[unlikely]] _touched.store(true, std::memory_order_relaxed);
  }
  std::atomic<int64_t> _value{0};
  std::atomic<bool> _touched{false};
};

// Floating-point gauge.
class DoubleGauge final : public Metric {
 public:
  DoubleGauge(std::string name, std::string help);

  void set(double value) {
    _value.store(value, std::memory_order_relaxed);
    _touched.store(true, std::memory_order_relaxed);
  }
  void add(double amount) {
    _value.fetch_add(amount, std::memory_order_relaxed);
    _touched.store(true, std::memory_order_relaxed);
  }
  double value() const { return _value.load(std::memory_order_relaxed); }

 protected:
  void collectSeries(std::vector<SeriesSnapshot>& out) const override;

 private:
  std::atomic<double> _value{0};
  std::atomic<bool> _touched{false};
};

}  // namespace qvrt::metric
