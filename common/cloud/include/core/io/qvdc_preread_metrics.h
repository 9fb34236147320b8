// Read-ahead metrics of one object-store stream: forwards each report to the process-wide metrics
// service, labelling per-stream series with the stream's uuid, and drops reports above the
// service's level.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvcom_prefetcher.h"

class QvdcPrereadMetrics : public QvcomPrefetchMetrics {
 public:
  explicit QvdcPrereadMetrics(std::shared_ptr<std::string> uuid);
  ~QvdcPrereadMetrics() override = default;

  void incCounter(MetricsType type, std::string name, int64_t value, int32_t level) override;
  void setGauge(MetricsType type, std::string name, double value, int32_t level) override;
  void updateHistogram(MetricsType type, std::string name, double value, int32_t level) override;
  void updateSummary(MetricsType type, std::string name, double value, int32_t level) override;
  std::shared_ptr<std::string> getUUID() override { return _uuid; }

 protected:
  // How the verbosity-99 trace of a report reads: "<name> <op> type:<sep><type><sep>,name: ..."
  // with `sep` before every further comma, and `nullUuid` for a missing uuid.
  struct TraceStyle {
    const char* name;
    const char* sep;
    const char* nullUuid;
  };
  QvdcPrereadMetrics(std::shared_ptr<std::string> uuid, TraceStyle style);

 private:
  template <typename V, typename F>
  void report(const char* op, MetricsType type, const std::string& name, V value, int32_t level, F&& update);

  const std::shared_ptr<std::string> _uuid;
  const TraceStyle _style;
};
