// A registry of metrics: registration by unique name, look-up, label expiry and removal across
// its dynamic metrics, and filtered snapshots for rendering.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/metric/metric.h"

namespace qvrt::metric {

class MetricManager {
 public:
  MetricManager();
  ~MetricManager();
  MetricManager(const MetricManager&) = delete;
  MetricManager& operator=(const MetricManager&) = delete;

  // Adds a metric; false (and nothing changes) when its name is already registered.
  bool registerMetric(MetricPtr metric);
  MetricPtr find(const std::string& name) const;
  template <typename T>
  std::shared_ptr<T> findAs(const std::string& name) const {
    return std::dynamic_pointer_cast<T>(find(name));
  }
  // In registration order.
  std::vector<MetricPtr> metrics() const;
  size_t size() const;
  // Live series of the dynamic metrics.
  size_t dynamicSeriesCount() const;

  // Label expiry of every dynamic metric, registered now or later (maxAgeMs 0: none).
  void setLabelMaxAge(int64_t maxAgeMs, int64_t checkIntervalMs);
  // Runs the expiry checks that are due.
  void maybeExpire() const;
  // Removes, from every dynamic metric, the series whose labels carry all of `labels`.
  size_t removeLabelValues(const std::map<std::string, std::string>& labels);

  // Runs due expiry checks, then appends a snapshot of each metric that has a series passing
  // `filter` (null: no filter), in registration order.
  void snapshot(const MetricFilterOptions* filter, std::vector<MetricSnapshot>& out) const;
  // The metrics that snapshot would render.
  std::vector<MetricPtr> select(const MetricFilterOptions* filter) const;

 private:
  mutable std::mutex _mutex;
  std::vector<MetricPtr> _ordered;
  std::unordered_map<std::string, MetricPtr> _byName;
  int64_t _labelMaxAgeMs = 0;
  int64_t _labelCheckIntervalMs = 0;
};

}  // namespace qvrt::metric
