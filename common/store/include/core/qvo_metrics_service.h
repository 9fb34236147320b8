// Process-wide metrics service: the library's fixed set of named counters, gauges and summaries
// (some split into series by one label: "bucket", "uuid" or "code"), updated by name from every
// component, rendered as JSON or Prometheus text, and optionally dumped to files.
//
// Construction registers nothing and starts no thread; the first init with a non-zero level
// registers the metrics, publishes the level and starts the dump and clean threads it is asked
// for. Updates take no lock of the service and never fail: a name that is not registered, or of
// another kind, is ignored.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvrt::metric {
class Clock;
class Metric;
struct MetricFilterOptions;
}  // namespace qvrt::metric

// Which manager an update addresses.
enum class QvoMetricsType : int32_t {
  STATIC = 0,   // name only
  DYNAMIC = 1,  // name and exactly one label value
};

// Which metrics a rendering covers.
enum class QvoMetricsDumperType : int32_t {
  SYSTEM = 0,             // process and system metrics
  STATIC = 1,             // static metrics
  DYNAMIC = 2,            // dynamic metrics
  SYSTEM_AND_STATIC = 3,  // process and system, then static
  BUCKET_AND_STATIC = 4,  // dynamic metrics with a "bucket" label, then process, system and static, unfiltered
  ALL = 5,                // process and system, static and dynamic
};

class QvoMetricsService : public std::enable_shared_from_this<QvoMetricsService> {
 public:
  QvoMetricsService();
  // Tests give a clock for summaries and label expiry.
  explicit QvoMetricsService(std::shared_ptr<qvrt::metric::Clock> clock);
  // Stops the service (see stop).
  ~QvoMetricsService();
  QvoMetricsService(const QvoMetricsService&) = delete;
  QvoMetricsService& operator=(const QvoMetricsService&) = delete;

  static constexpr int64_t kMaxFileSize = 134217728;
  static constexpr int64_t kDirectoryRetentionSeconds = 86400;
  static constexpr int64_t kLabelCheckIntervalSeconds = 600;

  // Configures and starts the service once per process: level 0 only logs that metrics are off;
  // after the first init with another level, later calls change nothing.
  void init(int32_t level, bool fileEnable, int32_t interval, const std::string& fileDir,
            const std::string& fileMappingDir, int64_t maxJsonSize, int64_t maxLabelSize, bool cleanEnable,
            int32_t maxFileCount, bool pidEnable, bool pidAppendEnable, bool logEnable, int64_t summaryMaxAge,
            bool summaryEnable);
  bool isInitialized() const { return _initialized.load(std::memory_order_acquire); }

  // 0 until init; read on every update path without locking.
  int32_t getMetricsLevel() const { return _level.load(std::memory_order_acquire); }

  // Adds to a counter (type STATIC: an integer gauge also qualifies). The amount is 64-bit, so one
  // call may count more than 2 GiB.
  void incCounter(QvoMetricsType type, const std::string& name, const std::vector<std::string>& labels,
                  int64_t value);
  void setGauge(QvoMetricsType type, const std::string& name, const std::vector<std::string>& labels, double value);
  void updateHistogram(QvoMetricsType type, const std::string& name, const std::vector<std::string>& labels,
                       double value);
  // Ignored while summaries are disabled.
  void updateSummary(QvoMetricsType type, const std::string& name, const std::vector<std::string>& labels,
                     double value);
  // Drops, from every dynamic metric, the series whose labels carry all of `labels`.
  void removeDynamicMetricsByLable(const std::map<std::string, std::string>& labels);
  void setSummaryEnable(bool enable);

  // Renderings of a selection; they never fail ("[]" or empty text when nothing has data).
  std::string dumpJson(QvoMetricsDumperType type, const qvrt::metric::MetricFilterOptions& filter);
  std::string dumpJson(QvoMetricsDumperType type);
  std::string dumpPrometheus(QvoMetricsDumperType type, const qvrt::metric::MetricFilterOptions& filter);
  std::string dumpPrometheus(QvoMetricsDumperType type);
  // The metric objects of the same selection; empty for a type outside 0 to 5.
  std::vector<std::shared_ptr<qvrt::metric::Metric>> getMetricsVec(QvoMetricsDumperType type,
                                                                   const qvrt::metric::MetricFilterOptions& filter);

  // File dump: one dump by level, the dump thread's body, the clean thread's body.
  void dumpJsonOnce();
  void dumpJsonToLocalFile();
  void cleanFiles();

  // Clears the running flags, wakes and joins the dump thread (which writes one last dump) and the
  // clean thread, and drops the file writer. Updates and renderings still work afterwards.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
  std::atomic<bool> _initialized{false};
  std::atomic<int32_t> _level{0};
};
