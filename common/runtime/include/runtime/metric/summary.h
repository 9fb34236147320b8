// Summaries: quantiles over a sliding time window, plus the count and sum of every observation.
//
// The window is cut into slices of window / kSlices; an observation is counted in the slice of
// its time, in a log-linear bin (32 bins per power of two, so a reported quantile is within about
// 1.6% of an observed value, and within the observed minimum and maximum). A quantile reads the slices younger than the window, so an
// observation is visible for at least window - slice and at most window. Observations take no
// lock; a slice is cleared under a mutex once when it is reused.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/metric/clock.h"
#include "runtime/metric/metric.h"

namespace qvrt::metric {

class QuantileWindow {
 public:
  static constexpr int kSlices = 5;
  static constexpr int kSubBuckets = 32;
  // Magnitudes below 2^kMinExp count as 0; those of 2^kMaxExp and above go to the top bin.
  static constexpr int kMinExp = -16;
  static constexpr int kMaxExp = 48;
  static constexpr int kBins = (kMaxExp - kMinExp) * kSubBuckets;

  explicit QuantileWindow(int64_t windowMs);
  ~QuantileWindow();
  QuantileWindow(const QuantileWindow&) = delete;
  QuantileWindow& operator=(const QuantileWindow&) = delete;

  // NaN is ignored.
  void observe(double value, int64_t nowMs);
  // One value per entry of `quantiles` (each in [0, 1]), NaN for all when the window is empty.
  // Returns the number of observations in the window.
  uint64_t quantiles(const std::vector<double>& quantiles, int64_t nowMs, std::vector<double>& out) const;

  // Bin of a magnitude, and the value a bin reports (its midpoint).
  static int binOf(double magnitude);
  static double binValue(int bin);

 private:
  // Counts are 64-bit: a busy slice does not wrap.
  struct Bins {
    std::atomic<uint64_t> counts[kBins];
  };
  struct Slice {
    std::atomic<int64_t> epoch{-1};
    std::atomic<uint64_t> zero{0};
    // Extremes of the slice: a reported quantile never lies outside what was observed.
    std::atomic<double> min{0};
    std::atomic<double> max{0};
    std::atomic<Bins*> positive{nullptr};
    std::atomic<Bins*> negative{nullptr};
  };

  void rotate(Slice& slice, int64_t epoch);
  static Bins* binsOf(std::atomic<Bins*>& slot);

  const int64_t _sliceMs;
  Slice _slices[kSlices];
  std::mutex _rotateMutex;
};

inline constexpr double kDefaultQuantiles[] = {0.5, 0.9, 0.95, 0.99};

class Summary final : public Metric {
 public:
  Summary(std::string name, std::string help, std::vector<double> quantiles, int64_t maxAgeSeconds,
          std::shared_ptr<Clock> clock = nullptr);

  void observe(double value);
  uint64_t count() const { return _count.load(std::memory_order_relaxed); }
  double sum() const { return _sum.load(std::memory_order_relaxed); }
  // Quantile values over the window now (NaN each when empty); returns the window's count.
  uint64_t quantileValues(std::vector<double>& out) const;
  const std::vector<double>& quantiles() const { return _quantiles; }

 protected:
  void collectSeries(std::vector<SeriesSnapshot>& out) const override;

 private:
  const std::vector<double> _quantiles;
  const std::shared_ptr<Clock> _clock;
  QuantileWindow _window;
  std::atomic<uint64_t> _count{0};
  std::atomic<double> _sum{0};
};

}  // namespace qvrt::metric
