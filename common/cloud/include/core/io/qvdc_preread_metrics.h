// Read-ahead metrics of one object-store stream: forwards each report to the process-wide metrics
// service, labelling per-stream series with the stream's uuid, and drops reports above the
// service's level.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/qvcom_prefetcher.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_store_core.h"

// Calls `update(service, labels)` on the process-wide metrics service when it records reports of
// `level`: a static report without label values, a dynamic one with the uuid text as its only
// label value (empty when there is no uuid). Reports of any other type are dropped. The level is
// tested before the label list is built.
template <typename F>
void qvdcForwardPrereadReport(QvoMetricsType type, int32_t level, const std::shared_ptr<std::string>& uuid,
                              F&& update) {
  const auto& service = QvoStoreCore::getInstance().getMetricsService();
  if (!service || service->getMetricsLevel() < level) return;
  if (type == QvoMetricsType::STATIC) {
    update(*service, std::vector<std::string>{});
  } else if (type == QvoMetricsType::DYNAMIC) {
    update(*service, std::vector<std::string>{uuid ? *uuid : std::string()});
  }
}

class QvdcPrereadMetrics : public QvcomPrefetchMetrics {
 public:
  explicit QvdcPrereadMetrics(std::shared_ptr<std::string> uuid);
  ~QvdcPrereadMetrics() override = default;

  void incCounter(MetricsType type, std::string name, int64_t value, int32_t level) override;
  void setGauge(MetricsType type, std::string name, double value, int32_t level) override;
  void updateHistogram(MetricsType type, std::string name, double value, int32_t level) override;
  void updateSummary(MetricsType type, std::string name, double value, int32_t level) override;
  std::shared_ptr<std::string> getUUID() override { return _uuid; }

 private:
  std::shared_ptr<std::string> _uuid;
};
