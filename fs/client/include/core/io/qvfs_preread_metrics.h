// Read-ahead metrics of one file stream: forwards each report of a block reader's read-ahead
// controller to the process-wide metrics service, labelling per-stream series with the stream's
// uuid, and drops reports above the service's level.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvcom_prefetcher.h"

class QvfsPrereadMetrics : public QvcomPrefetchMetrics {
 public:
  // A null uuid reports dynamic series under an empty label value.
  explicit QvfsPrereadMetrics(std::shared_ptr<std::string> uuid);
  ~QvfsPrereadMetrics() override = default;

  void incCounter(MetricsType type, std::string name, int64_t value, int32_t level) override;
  void setGauge(MetricsType type, std::string name, double value, int32_t level) override;
  void updateHistogram(MetricsType type, std::string name, double value, int32_t level) override;
  void updateSummary(MetricsType type, std::string name, double value, int32_t level) override;
  // The very string given to the constructor.
  std::shared_ptr<std::string> getUUID() override { return _uuid; }

 private:
  const std::shared_ptr<std::string> _uuid;
};
