/*
 * Holds metrics in a name index, which keeps names unique, and in a vector that preserves
 * registration order, with one mutex guarding both. Snapshots, expiry and label removal loop over
 * a copy from metrics(), so the mutex is free while each metric does its work. snapshot() and
 * select() expire old labels first, so stale series do not reach the result.
 */
#include "runtime/metric/manager.h"

#include "runtime/metric/dynamic.h"
#include "runtime/metric/filter.h"

namespace qvrt::metric {

MetricManager::MetricManager() = default;
MetricManager::~MetricManager() = default;

bool MetricManager::registerMetric(MetricPtr metric) {
  if (metric == nullptr) return false;
  std::lock_guard<std::mutex> lock(_mutex);
  // A taken name is refused before the vector is touched, so both containers hold the same
  // metrics.
  if (!_byName.emplace(metric->name(), metric).second) return false;
  // An age limit set earlier also reaches metrics registered later; zero or less leaves the
  // metric's own setting alone.
  if (auto* dynamic = dynamic_cast<DynamicMetric*>(metric.get()); dynamic != nullptr && _labelMaxAgeMs > 0) {
    dynamic->setLabelMaxAge(_labelMaxAgeMs, _labelCheckIntervalMs);
  }
  _ordered.push_back(std::move(metric));
  return true;
}

MetricPtr MetricManager::find(const std::string& name) const {
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _byName.find(name);
  return it == _byName.end() ? nullptr : it->second;
}

std::vector<MetricPtr> MetricManager::metrics() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _ordered;
}

size_t MetricManager::size() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _ordered.size();
}

size_t MetricManager::dynamicSeriesCount() const {
  size_t n = 0;
  // metrics() takes the mutex itself, so it must not be held here: std::mutex is not recursive.
  for (const MetricPtr& m : metrics()) {
    if (m->isDynamic()) n += m->seriesCount();
  }
  return n;
}

void MetricManager::setLabelMaxAge(int64_t maxAgeMs, int64_t checkIntervalMs) {
  std::lock_guard<std::mutex> lock(_mutex);
  _labelMaxAgeMs = maxAgeMs;
  _labelCheckIntervalMs = checkIntervalMs;
  // The mutex stays held through the loop, so a metric registered concurrently is either in the
  // vector already or reads the new fields in registerMetric().
  for (const MetricPtr& m : _ordered) {
    if (auto* dynamic = dynamic_cast<DynamicMetric*>(m.get())) dynamic->setLabelMaxAge(maxAgeMs, checkIntervalMs);
  }
}

void MetricManager::maybeExpire() const {
  for (const MetricPtr& m : metrics()) {
    if (auto* dynamic = dynamic_cast<DynamicMetric*>(m.get())) dynamic->maybeExpire();
  }
}

size_t MetricManager::removeLabelValues(const std::map<std::string, std::string>& labels) {
  size_t removed = 0;
  for (const MetricPtr& m : metrics()) removed += m->removeLabelValues(labels);
  return removed;
}

void MetricManager::snapshot(const MetricFilterOptions* filter, std::vector<MetricSnapshot>& out) const {
  maybeExpire();
  for (const MetricPtr& m : metrics()) {
    MetricSnapshot s;
    m->snapshot(filter, s);
    if (!s.series.empty()) out.push_back(std::move(s));
  }
}

std::vector<MetricPtr> MetricManager::select(const MetricFilterOptions* filter) const {
  maybeExpire();
  std::vector<MetricPtr> selected;
  for (const MetricPtr& m : metrics()) {
    MetricSnapshot s;
    m->snapshot(filter, s);
    // One surviving series is enough to select the whole metric; the snapshot itself is thrown
    // away.
    if (!s.series.empty()) selected.push_back(m);
  }
  return selected;
}

}  // namespace qvrt::metric
