/*
 * Provides the common snapshot path for metrics, the filter decision, the default clock and the
 * label-free counter and gauges. Metric::snapshot() copies the descriptive fields, has the
 * subclass append its series through collectSeries(), then removes those the filter refuses. The
 * counter and gauges report a zero only once their touched flag is set, so unused metrics produce
 * no series.
 */
#include "runtime/metric/metric.h"

#include <time.h>

#include "runtime/metric/clock.h"
#include "runtime/metric/counter.h"
#include "runtime/metric/filter.h"

namespace qvrt::metric {

const char* metricTypeName(MetricType type) {
  switch (type) {
    case MetricType::kCounter:
      return "counter";
    case MetricType::kGauge:
      return "gauge";
    case MetricType::kSummary:
      return "summary";
    case MetricType::kHistogram:
      return "histogram";
  }
  // The switch has no default, so this is reached only by a value outside the listed enumerators.
  return "untyped";
}

int64_t SteadyClock::nowMs() const {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  // Nanoseconds are truncated to whole milliseconds: 12 s and 345678901 ns give 12345. The clock
  // is monotonic, so changes to the wall clock do not disturb ages computed from it.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

const std::shared_ptr<Clock>& SteadyClock::instance() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
  return clock;
}

// The expressions that are set must all match, and a label expression matches when any one name or
// value does. The combined result is then compared with isWhite: if the name matches but no label
// value does, a white filter drops the series and a black filter keeps it. regex_search accepts a
// partial match, so "http" matches "my_http_total".
bool MetricFilterOptions::keeps(const std::string& metricName, const std::vector<std::string>& labelNames,
                                const std::vector<std::string>& labelValues) const {
  if (!hasExpression()) return true;
  auto anyMatches = [](const std::regex& re, const std::vector<std::string>& texts) {
    for (const std::string& t : texts) {
      if (std::regex_search(t, re)) return true;
    }
    return false;
  };
  bool matches = true;
  if (nameRegex && !std::regex_search(metricName, *nameRegex)) matches = false;
  if (matches && labelRegex && !anyMatches(*labelRegex, labelNames)) matches = false;
  if (matches && labelValueRegex && !anyMatches(*labelValueRegex, labelValues)) matches = false;
  return matches == isWhite;
}

Metric::Metric(MetricType type, std::string name, std::string help, std::vector<std::string> labelNames)
    : _type(type), _name(std::move(name)), _help(std::move(help)), _labelNames(std::move(labelNames)) {}

Metric::~Metric() = default;

void Metric::snapshot(const MetricFilterOptions* filter, MetricSnapshot& out) const {
  out.name = _name;
  out.help = _help;
  out.type = _type;
  out.labelNames = _labelNames;
  out.series.clear();
  // The shortcut holds only for a white filter. Under a black filter a name that does not match
  // means the series are kept, so they must still be collected.
  if (filter != nullptr && filter->nameRegex && filter->isWhite && !std::regex_search(_name, *filter->nameRegex)) {
    return;  // no series of this metric can match
  }
  collectSeries(out.series);
  if (filter == nullptr || !filter->hasExpression()) return;
  std::erase_if(out.series,
                [&](const SeriesSnapshot& s) { return !filter->keeps(_name, _labelNames, s.labelValues); });
}

namespace detail {

// Hands out consecutive numbers, wrapping after 2^32 calls. Relaxed order is enough because the
// number guards no other data.
uint32_t assignStripe() {
  static std::atomic<uint32_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace detail

Counter::Counter(std::string name, std::string help) : Metric(MetricType::kCounter, std::move(name), std::move(help)) {}

int64_t Counter::value() const {
  int64_t sum = 0;
  // Cells are read one after another while writers may be adding, so the sum is not a picture of
  // one instant.
  for (const auto& cell : _cells) sum += cell.value.load(std::memory_order_relaxed);
  return sum;
}

void Counter::collectSeries(std::vector<SeriesSnapshot>& out) const {
  const int64_t v = value();
  if (v == 0 && !_touched.load(std::memory_order_relaxed)) return;
  SeriesSnapshot s;
  s.isInteger = true;
  s.intValue = v;
  s.value = static_cast<double>(v);
  out.push_back(std::move(s));
}

Gauge::Gauge(std::string name, std::string help) : Metric(MetricType::kGauge, std::move(name), std::move(help)) {}

void Gauge::collectSeries(std::vector<SeriesSnapshot>& out) const {
  const int64_t v = value();
  if (v == 0 && !_touched.load(std::memory_order_relaxed)) return;
  SeriesSnapshot s;
  s.isInteger = true;
  s.intValue = v;
  s.value = static_cast<double>(v);
  out.push_back(std::move(s));
}

DoubleGauge::DoubleGauge(std::string name, std::string help)
    : Metric(MetricType::kGauge, std::move(name), std::move(help)) {}

void DoubleGauge::collectSeries(std::vector<SeriesSnapshot>& out) const {
  const double v = value();
  // NaN is unequal to zero, so it is reported whatever the touched flag says.
  if (v == 0 && !_touched.load(std::memory_order_relaxed)) return;
  SeriesSnapshot s;
  s.value = v;
  out.push_back(std::move(s));
}

}  // namespace qvrt::metric
