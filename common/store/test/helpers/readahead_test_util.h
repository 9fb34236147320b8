// Shared pieces of the read-ahead tests: a budget override of the process's I/O buffer pool and
// the expected bytes of the synthetic file.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/qvo_memory_pool_service.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_store_core.h"
#include "runtime/metric/filter.h"
#include "runtime/metric/metric.h"
#include "testing/synthetic_read_source.h"

namespace readahead_test {

// Sets the I/O buffer budget to `bytes` for one scope.
class BudgetGuard {
 public:
  explicit BudgetGuard(int64_t bytes) {
    const auto& pool = QvoStoreCore::getInstance().getMemoryPoolService();
    _old = pool->getPoolSizeMaxBytes();
    _oldRatio = pool->getMemoryBufferSizeMaxRatio();
    pool->setMemoryBufferSizeMaxRatio(1.0);
    pool->setPoolSizeMaxBytes(bytes);
  }
  ~BudgetGuard() {
    const auto& pool = QvoStoreCore::getInstance().getMemoryPoolService();
    pool->setPoolSizeMaxBytes(_old);
    pool->setMemoryBufferSizeMaxRatio(_oldRatio);
  }
  BudgetGuard(const BudgetGuard&) = delete;
  BudgetGuard& operator=(const BudgetGuard&) = delete;

 private:
  int64_t _old;
  double _oldRatio;
};

inline std::string expectedBytes(int64_t offset, int64_t length) {
  std::string s(static_cast<size_t>(length), '\0');
  qvo::testing::SyntheticReadSource::expected(offset, length, s.data());
  return s;
}

inline std::shared_ptr<qvo::testing::SyntheticReadSource> makeSource(int64_t size, int32_t workers = 4) {
  qvo::testing::SyntheticReadSource::Options o;
  o.fileSize = size;
  o.workers = workers;
  return std::make_shared<qvo::testing::SyntheticReadSource>(o);
}

// The names among `updates` that a metrics service drops because it does not register them:
// every update is replayed into a fresh service, which then shows what it kept.
inline std::set<std::string> unregisteredNames(
    const std::vector<qvo::testing::RecordingPrefetchMetrics::Update>& updates) {
  using Kind = qvo::testing::RecordingPrefetchMetrics::Kind;
  QvoMetricsService service;
  service.init(3, false, 15, "/nonexistent", "/nonexistent", 2097152, 100000, false, 16, false, false, false, 60,
               true);
  for (const auto& u : updates) {
    std::vector<std::string> labels;
    if (u.type == QvoMetricsType::DYNAMIC) labels.push_back("stream-uuid");
    switch (u.kind) {
      case Kind::COUNTER:
        service.incCounter(u.type, u.name, labels, static_cast<int64_t>(u.value) > 0 ? static_cast<int64_t>(u.value) : 1);
        break;
      case Kind::GAUGE:
        service.setGauge(u.type, u.name, labels, u.value == 0 ? 1 : u.value);
        break;
      case Kind::HISTOGRAM:
        service.updateHistogram(u.type, u.name, labels, u.value);
        break;
      case Kind::SUMMARY:
        service.updateSummary(u.type, u.name, labels, u.value);
        break;
    }
  }
  std::set<std::string> kept;
  for (const auto& m : service.getMetricsVec(QvoMetricsDumperType::ALL, qvrt::metric::MetricFilterOptions{})) {
    kept.insert(m->name());
  }
  std::set<std::string> dropped;
  for (const auto& u : updates) {
    if (kept.count(u.name) == 0) dropped.insert(u.name);
  }
  return dropped;
}

inline std::set<std::string> namesOf(const std::vector<qvo::testing::RecordingPrefetchMetrics::Update>& updates) {
  std::set<std::string> names;
  for (const auto& u : updates) names.insert(u.name);
  return names;
}

}  // namespace readahead_test
