// Metrics of the process and the machine, sampled from /proc when refreshed: CPU time, resident
// and virtual memory, open descriptors, threads, start time and uptime, process id, I/O bytes,
// load averages, and the number of user metrics and of their label series. A value that cannot
// be read is left out of the rendering.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/metric/manager.h"

namespace qvrt::metric {

class Gauge;
class DoubleGauge;

class SystemMetrics {
 public:
  // Names are `prefix` + "process_..." / "system_..." / "metric_...".
  explicit SystemMetrics(const std::string& prefix);
  ~SystemMetrics();

  void refresh(int64_t userMetricCount, int64_t labelSeriesCount);
  MetricManager& manager() { return _manager; }
  const MetricManager& manager() const { return _manager; }

 private:
  struct Gauges;
  MetricManager _manager;
  std::unique_ptr<Gauges> _gauges;
};

}  // namespace qvrt::metric
