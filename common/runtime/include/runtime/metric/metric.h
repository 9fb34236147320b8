// Metric base: a named, typed set of series. A static metric has no label names and exactly one
// series; a dynamic metric has label names and one series per tuple of label values, created on
// first update.
//
// Rendering works on snapshots: a metric copies the series that pass a filter into a
// MetricSnapshot, and the renderers (render.h) turn snapshots into Prometheus text or JSON.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qvrt::metric {

class Clock;
struct MetricFilterOptions;

enum class MetricType { kCounter, kGauge, kSummary, kHistogram };

const char* metricTypeName(MetricType type);

// One series at the time of a snapshot.
struct SeriesSnapshot {
  std::vector<std::string> labelValues;
  // Counters and gauges: the value; integer metrics set isInteger and intValue.
  bool isInteger = false;
  int64_t intValue = 0;
  double value = 0;
  // Summaries: (quantile, value) pairs over the sliding window (value NaN when the window holds
  // no observation); summaries and histograms: the count and sum of all observations.
  std::vector<std::pair<double, double>> quantiles;
  uint64_t count = 0;
  double sum = 0;
  // Histograms: (upper bound, cumulative count); the last bound is +Inf.
  std::vector<std::pair<double, uint64_t>> buckets;
};

struct MetricSnapshot {
  std::string name;
  std::string help;
  MetricType type = MetricType::kCounter;
  std::vector<std::string> labelNames;
  std::vector<SeriesSnapshot> series;
};

class Metric {
 public:
  Metric(MetricType type, std::string name, std::string help, std::vector<std::string> labelNames = {});
  virtual ~Metric();
  Metric(const Metric&) = delete;
  Metric& operator=(const Metric&) = delete;

  MetricType type() const { return _type; }
  const std::string& name() const { return _name; }
  const std::string& help() const { return _help; }
  const std::vector<std::string>& labelNames() const { return _labelNames; }
  bool isDynamic() const { return !_labelNames.empty(); }

  // Copies the series that pass `filter` (null: every series) into `out.series`, after the
  // name, help, type and label names. A static metric that was never updated and holds zero
  // contributes no series.
  void snapshot(const MetricFilterOptions* filter, MetricSnapshot& out) const;

  // Dynamic metrics: the number of live series; static metrics: 1.
  virtual size_t seriesCount() const { return 1; }
  // Dynamic metrics: removes the series whose labels carry every (name, value) of `labels`; a
  // label name the metric does not have matches nothing. Returns the number removed.
  virtual size_t removeLabelValues(const std::map<std::string, std::string>& labels) { return 0; }
  // Dynamic metrics: removes the series not updated for `maxAgeMs` or longer at `nowMs`.
  virtual size_t expire(int64_t nowMs, int64_t maxAgeMs) { return 0; }

 protected:
  // Appends every live series (unfiltered) to `out`.
  virtual void collectSeries(std::vector<SeriesSnapshot>& out) const = 0;

 private:
  const MetricType _type;
  const std::string _name;
  const std::string _help;
  const std::vector<std::string> _labelNames;
};

using MetricPtr = std::shared_ptr<Metric>;

}  // namespace qvrt::metric
