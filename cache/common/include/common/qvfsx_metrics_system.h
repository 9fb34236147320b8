// Base of the cache side's metrics systems: counters exposed in the process's variable registry,
// turned into heartbeat increment reports.
//
// Reporting side: a report is a compact JSON object of counter name to the increment since the
// last confirmed report (zero increments left out, "{}" when nothing changed); it keeps the
// absolute values behind it as the pending report, and the confirmation after a successful
// heartbeat makes those the base of the next report. An unconfirmed report's increments are
// therefore sent again, with newer ones, by the next report.
//
// Receiving side: the increments of received reports are summed per name into running totals
// (namespace form: totals and deltas; storage form: deltas only).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/qvcom_safe_map.h"
#include "runtime/metric/variable.h"

namespace qvrt::net {
class IOBuf;
}

using QvfsxMetricsMap = QvcomSafeHashMap<std::string, int64_t>;

// A 64-bit counter that threads add to; adds take no lock (see qvrt::metric::Adder).
class BvarAdder {
 public:
  // Exposed as prefix + "_" + name, on every display; 0, or -1 when not exposed.
  int expose_as(const std::string& prefix, const char* name) {
    return _adder.expose_as(prefix, name, qvrt::metric::DISPLAY_ON_ALL);
  }
  qvrt::metric::Adder& get() { return _adder; }
  const qvrt::metric::Adder& get() const { return _adder; }
  BvarAdder& operator<<(int64_t value) {
    _adder << value;
    return *this;
  }
  void reset() { _adder.reset(); }

 private:
  qvrt::metric::Adder _adder;
};

// A 64-bit value that is set.
class BvarStatus {
 public:
  int expose_as(const std::string& prefix, const char* name) {
    return _status.expose_as(prefix, name, qvrt::metric::DISPLAY_ON_ALL);
  }
  qvrt::metric::IntStatus& get() { return _status; }
  void set_value(int64_t value) { _status.set_value(value); }

 private:
  qvrt::metric::IntStatus _status;
};

// Collects the (name, value text) pairs of a registry walk, leaving out string values.
class QvfsxJsonMetricsDumper : public qvrt::metric::Dumper {
 public:
  QvfsxJsonMetricsDumper(qvrt::net::IOBuf* builder, std::string name) : _builder(builder), _name(std::move(name)) {}

  bool dump(const std::string& name, std::string_view description) override;
  std::vector<std::pair<std::string, std::string>> getList() const { return _list; }

 private:
  qvrt::net::IOBuf* _builder;  // not written to
  std::string _name;
  std::vector<std::pair<std::string, std::string>> _list;
};

class QvfsxMetricsSystem {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using PlainMap = std::unordered_map<std::string, int64_t>;

  QvfsxMetricsSystem();
  virtual ~QvfsxMetricsSystem();

  virtual bool initMetrics(bool enable) = 0;
  virtual StrPtr reportMetrics() = 0;
  // Increments of every exposed integer variable named "vozedevo_node*"; null when the walk fails.
  virtual StrPtr reportJsonIncrementMetricsDuringHeartBeatCall();

  // The pending report becomes the base of the next one; true.
  bool updateLastReportMetricsMapAfterSuccessHeartBeatToNsOperation();
  // Add a received report's increments into the totals and the deltas; text that is not a JSON
  // object changes nothing, members that are not 64-bit integers are skipped. True.
  bool handleReportMetricsWithNSHeartBeatCall(const StrPtr& report);
  // The same into the deltas alone.
  bool handleReportMetricsWithSTSHeartBeatCall(const StrPtr& report);
  void getLastReportedMetrics(PlainMap& out) const;
  void getLastReportedMetricsDelta(PlainMap& out) const;
  void clearLastReportedMetricsDelta();
  bool addDelta() { return true; }

 protected:
  using Values = std::vector<std::pair<std::string, int64_t>>;
  // Under the metrics mutex: builds "{...}" from the (key, current value) pairs that `read` gives,
  // against the last confirmed values; the pending report becomes the pairs with a non-zero
  // increment. With enterMissing a key not yet reported is entered at 0; otherwise its whole
  // value counts and it stays absent.
  StrPtr buildIncrementReport(const std::function<Values()>& read, bool enterMissing);

  std::atomic<bool> _enable{false};
  StrPtr _reportPrefix;
  StrPtr _stsReportPrefix;
  std::mutex _metricsMutex;
  std::shared_ptr<QvfsxMetricsMap> _lastReportedMap;
  std::shared_ptr<std::map<std::string, int64_t>> _pendingReportMap;  // under _metricsMutex
  std::shared_ptr<QvfsxMetricsMap> _deltaMap;

 private:
  bool handleReport(const StrPtr& report, bool intoTotals);
  // Serialises the receiving handlers and the delta clear, so concurrent reports are all counted.
  mutable std::mutex _receiveMutex;
};
