// Histograms with fixed upper bounds (a last +Inf bucket is implied); lock-free observations.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/metric/metric.h"

namespace qvrt::metric {

namespace detail {
// Finite bounds, ascending, without repeats.
std::vector<double> sortedBounds(std::vector<double> bounds);
}  // namespace detail

// Bucket counts of one histogram series.
class HistogramCells {
 public:
  // `bounds` ascending.
  explicit HistogramCells(const std::vector<double>& bounds);
  void observe(const std::vector<double>& bounds, double value);
  void fill(const std::vector<double>& bounds, SeriesSnapshot& out) const;
  uint64_t count() const { return _count.load(std::memory_order_relaxed); }

 private:
  std::unique_ptr<std::atomic<uint64_t>[]> _buckets;  // bounds.size() + 1
  std::atomic<uint64_t> _count{0};
  std::atomic<double> _sum{0};
};

class Histogram final : public Metric {
 public:
  Histogram(std::string name, std::string help, std::vector<double> bounds);
  void observe(double value) { _cells.observe(_bounds, value); }
  uint64_t count() const { return _cells.count(); }
  const std::vector<double>& bounds() const { return _bounds; }

 protected:
  void collectSeries(std::vector<SeriesSnapshot>& out) const override;

 private:
  const std::vector<double> _bounds;
  HistogramCells _cells;
};

}  // namespace qvrt::metric
