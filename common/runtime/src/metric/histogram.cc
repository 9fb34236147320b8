/*
 * Counts observations into buckets with relaxed atomics, so observing takes no lock. The cells do
 * not store the bounds; each call must pass the same sorted list they were built with.
 */
#include "runtime/metric/histogram.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvrt::metric {

// One cell more than there are bounds, for values above the last.
HistogramCells::HistogramCells(const std::vector<double>& bounds)
    : _buckets(new std::atomic<uint64_t>[bounds.size() + 1]) {
  for (size_t i = 0; i <= bounds.size(); ++i) _buckets[i].store(0, std::memory_order_relaxed);
}

void HistogramCells::observe(const std::vector<double>& bounds, double value) {
  if (std::isnan(value)) return;
  // Bucket i counts values <= bounds[i]; the last one the rest.
  const size_t i = std::lower_bound(bounds.begin(), bounds.end(), value) - bounds.begin();
  _buckets[i].fetch_add(1, std::memory_order_relaxed);
  _count.fetch_add(1, std::memory_order_relaxed);
  _sum.fetch_add(value, std::memory_order_relaxed);
}

// Cells holding 2, 3 and 1 are reported as 2, 5 and 6. The count is taken from this total rather
// than _count, so it matches the infinity bucket even during concurrent updates.
void HistogramCells::fill(const std::vector<double>& bounds, SeriesSnapshot& out) const {
  uint64_t cumulative = 0;
  for (size_t i = 0; i <= bounds.size(); ++i) {
    cumulative += _buckets[i].load(std::memory_order_relaxed);
    out.buckets.emplace_back(i < bounds.size() ? bounds[i] : std::numeric_limits<double>::infinity(), cumulative);
  }
  out.count = cumulative;
  out.sum = _sum.load(std::memory_order_relaxed);
}

namespace detail {

std::vector<double> sortedBounds(std::vector<double> bounds) {
  // NaN would break the ordering that sort and lower_bound rely on, and fill adds the infinity
  // bucket itself.
  std::erase_if(bounds, [](double b) { return std::isnan(b) || std::isinf(b); });
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  return bounds;
}

}  // namespace detail

Histogram::Histogram(std::string name, std::string help, std::vector<double> bounds)
    : Metric(MetricType::kHistogram, std::move(name), std::move(help)),
      _bounds(detail::sortedBounds(std::move(bounds))),
      _cells(_bounds) {}

void Histogram::collectSeries(std::vector<SeriesSnapshot>& out) const {
  // A histogram without observations yields no series.
  if (_cells.count() == 0) return;
  SeriesSnapshot s;
  _cells.fill(_bounds, s);
  out.push_back(std::move(s));
}

}  // namespace qvrt::metric
