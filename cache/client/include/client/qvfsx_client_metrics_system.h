// The cache client's process-wide I/O counters: bytes, time and calls of local (short-circuit),
// remote, backend and slicelet reads, cache writes, and the namespace's get-attribute and
// list-directory calls. Fourteen are exposed as "zidarizivi_client_report_<name>"; the increments
// of sixteen travel in each heartbeat as "vozedevo_node_client_<name>". Collection is off until
// initMetrics(true); adds take no lock.
#pragma once

#include <memory>

#include "common/qvfsx_metrics_system.h"

class QvfsxClientMetricsSystem : public QvfsxMetricsSystem {
 public:
  static constexpr const char* kEnableOption = "vozedevo.client.metrics.enable";

  QvfsxClientMetricsSystem();
  ~QvfsxClientMetricsSystem() override;

  static std::shared_ptr<QvfsxClientMetricsSystem> getInstance() { return _clientMetricsSystem; }

  // Switches collection; the first switch on exposes the fourteen counters. Returns the state.
  bool initMetrics(bool enable) override;
  StrPtr reportMetrics() override { return nullptr; }
  // Increments of the sixteen reported counters since the last confirmed report, in table order.
  StrPtr reportJsonIncrementMetricsDuringHeartBeatCall() override;
  // What a heartbeat carries: the report when collection is on, else "".
  StrPtr heartbeatReport();

  bool enableMetrics() const { return _enable.load(std::memory_order_relaxed); }

  void addLocalRead(int64_t bytes, int64_t time) { addRead(kLocalRead, bytes, time); }
  void addRemoteRead(int64_t bytes, int64_t time) { addRead(kRemoteRead, bytes, time); }
  void addBackendRead(int64_t bytes, int64_t time) { addRead(kBackendRead, bytes, time); }
  void addSliceletRead(int64_t bytes, int64_t time) { addRead(kSliceletRead, bytes, time); }
  void addCacheWrite(int64_t bytes) {
    if (enableMetrics()) _counters[kCacheWriteBytes] << bytes;
  }
  void addAsyncCacheWrite(int64_t bytes) {
    if (enableMetrics()) _counters[kAsyncCacheWriteBytes] << bytes;
  }
  void addDistGetAttr(int64_t time) { addCall(kDistGetAttrOpNum, time); }
  void addDistListDir(int64_t time) { addCall(kDistListDirOpNum, time); }
  // When enabled: the exposed counters back to zero and every report forgotten (the pending one
  // too, so a later confirmation cannot bring back values from before the reset).
  void reset();

  // Counter i (0-based, table order) as it stands.
  int64_t counterValue(int index) const { return _counters[index].get().get_value(); }

  enum Counter : int {
    kLocalRead = 0,  // bytes, time, op num
    kRemoteRead = 3,
    kBackendRead = 6,
    kSliceletRead = 9,
    kCacheWriteBytes = 12,
    kAsyncCacheWriteBytes = 13,
    kDistGetAttrOpNum = 14,  // op num, time
    kDistListDirOpNum = 16,
    kCounterCount = 18,
    kExposedCount = 14,
  };
  static const char* const kCounterNames[kCounterCount];

 private:
  void addRead(int first, int64_t bytes, int64_t time) {
    if (!enableMetrics()) return;
    _counters[first] << bytes;
    _counters[first + 1] << time;
    _counters[first + 2] << 1;
  }
  void addCall(int opNum, int64_t time) {
    if (!enableMetrics()) return;
    _counters[opNum + 1] << time;
    _counters[opNum] << 1;
  }

  BvarAdder _counters[kCounterCount];
  bool _initialized = false;  // under the metrics mutex

  static std::shared_ptr<QvfsxClientMetricsSystem> _clientMetricsSystem;
};
