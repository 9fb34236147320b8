/*
 * Implements metrics whose series are told apart by label values given with each update. Updates
 * hand `update` two functions, one building the entry for a label set and one changing its series;
 * collectSeries walks the table and turns each entry into a snapshot. The common base holds the
 * clock and decides when old label sets are due for expiry.
 */
#include "runtime/metric/dynamic.h"

namespace qvrt::metric {

namespace detail {

// The running seed enters each step, so the order of the labels matters: {"a", "b"} and {"b", "a"}
// will normally hash differently although they hold the same strings.
size_t LabelsHash::operator()(const std::vector<std::string>& labels) const noexcept {
  size_t seed = labels.size();
  for (const std::string& l : labels) seed ^= std::hash<std::string>{}(l) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}

}  // namespace detail

// Passing a clock lets the caller control time; null selects the shared steady clock.
DynamicMetric::DynamicMetric(MetricType type, std::string name, std::string help, std::vector<std::string> labelNames,
                             std::shared_ptr<Clock> clock)
    : Metric(type, std::move(name), std::move(help), std::move(labelNames)),
      _clock(clock != nullptr ? std::move(clock) : SteadyClock::instance()) {}

// A maxAgeMs of 0 or less turns expiry off. The first check comes one full interval from now.
void DynamicMetric::setLabelMaxAge(int64_t maxAgeMs, int64_t checkIntervalMs) {
  _maxAgeMs.store(maxAgeMs, std::memory_order_relaxed);
  _checkIntervalMs.store(checkIntervalMs, std::memory_order_relaxed);
  _nextCheckMs.store(now() + checkIntervalMs, std::memory_order_relaxed);
}

// Cheap enough to call often: mostly a few relaxed loads and an early return.
void DynamicMetric::maybeExpire() {
  const int64_t maxAge = _maxAgeMs.load(std::memory_order_relaxed);
  if (maxAge <= 0) return;
  const int64_t t = now();
  int64_t due = _nextCheckMs.load(std::memory_order_relaxed);
  if (t < due) return;
  // One thread runs a due check; the others go on.
  if (!_nextCheckMs.compare_exchange_strong(due, t + _checkIntervalMs.load(std::memory_order_relaxed))) return;
  expire(t, maxAge);
}

DynamicCounter::DynamicCounter(std::string name, std::string help, std::vector<std::string> labelNames,
                               std::shared_ptr<Clock> clock)
    : DynamicMetricOf(MetricType::kCounter, std::move(name), std::move(help), std::move(labelNames), std::move(clock)) {}

void DynamicCounter::inc(const std::vector<std::string>& labels, int64_t amount) {
  update(
      labels, [](const std::vector<std::string>& l) { return std::make_unique<SeriesTable<CounterSeries>::Entry>(l); },
      [amount](CounterSeries& s) { s.value.fetch_add(amount, std::memory_order_relaxed); });
}

// Compares the labels of every series, so the cost grows with their number. Labels without a
// series give 0, and none is created for them.
int64_t DynamicCounter::value(const std::vector<std::string>& labels) const {
  int64_t v = 0;
  _table.forEach([&](const SeriesTable<CounterSeries>::Entry& e) {
    if (e.labels == labels) v = e.series.value.load(std::memory_order_relaxed);
  });
  return v;
}

void DynamicCounter::collectSeries(std::vector<SeriesSnapshot>& out) const {
  _table.forEach([&](const SeriesTable<CounterSeries>::Entry& e) {
    SeriesSnapshot s;
    s.labelValues = e.labels;
    s.isInteger = true;
    s.intValue = e.series.value.load(std::memory_order_relaxed);
    // The integer stays the exact value; the double beside it can round above 2^53.
    s.value = static_cast<double>(s.intValue);
    out.push_back(std::move(s));
  });
}

DynamicGauge::DynamicGauge(std::string name, std::string help, std::vector<std::string> labelNames,
                           std::shared_ptr<Clock> clock)
    : DynamicMetricOf(MetricType::kGauge, std::move(name), std::move(help), std::move(labelNames), std::move(clock)) {}

// Overwrites the value, so with concurrent callers the last store wins, whereas add keeps the
// amounts of all of them.
void DynamicGauge::set(const std::vector<std::string>& labels, double value) {
  update(
      labels, [](const std::vector<std::string>& l) { return std::make_unique<SeriesTable<GaugeSeries>::Entry>(l); },
      [value](GaugeSeries& s) { s.value.store(value, std::memory_order_relaxed); });
}

void DynamicGauge::add(const std::vector<std::string>& labels, double amount) {
  update(
      labels, [](const std::vector<std::string>& l) { return std::make_unique<SeriesTable<GaugeSeries>::Entry>(l); },
      [amount](GaugeSeries& s) { s.value.fetch_add(amount, std::memory_order_relaxed); });
}

void DynamicGauge::collectSeries(std::vector<SeriesSnapshot>& out) const {
  _table.forEach([&](const SeriesTable<GaugeSeries>::Entry& e) {
    SeriesSnapshot s;
    s.labelValues = e.labels;
    s.value = e.series.value.load(std::memory_order_relaxed);
    out.push_back(std::move(s));
  });
}

// The age comes in seconds while the clock counts milliseconds: 60 becomes a window of 60000.
DynamicSummary::DynamicSummary(std::string name, std::string help, std::vector<std::string> labelNames,
                               std::vector<double> quantiles, int64_t maxAgeSeconds, std::shared_ptr<Clock> clock)
    : DynamicMetricOf(MetricType::kSummary, std::move(name), std::move(help), std::move(labelNames), std::move(clock)),
      _quantiles(std::move(quantiles)),
      _windowMs(maxAgeSeconds * 1000) {}

void DynamicSummary::observe(const std::vector<std::string>& labels, double value) {
  // A single NaN would turn the running sum into NaN for good. Returning before update also avoids
  // creating a series for it.
  if (value != value) return;  // NaN
  const int64_t t = now();
  update(
      labels,
      [this](const std::vector<std::string>& l) {
        return std::make_unique<SeriesTable<SummarySeries>::Entry>(l, _windowMs);
      },
      [value, t](SummarySeries& s) {
        s.window.observe(value, t);
        s.count.fetch_add(1, std::memory_order_relaxed);
        s.sum.fetch_add(value, std::memory_order_relaxed);
      });
}

void DynamicSummary::collectSeries(std::vector<SeriesSnapshot>& out) const {
  // Read once, so the windows of all series are evaluated for the same moment.
  const int64_t t = now();
  std::vector<double> values;
  _table.forEach([&](const SeriesTable<SummarySeries>::Entry& e) {
    SeriesSnapshot s;
    s.labelValues = e.labels;
    // `values` is reused from series to series and read back by index, one result for each entry
    // of _quantiles.
    e.series.window.quantiles(_quantiles, t, values);
    for (size_t i = 0; i < _quantiles.size(); ++i) s.quantiles.emplace_back(_quantiles[i], values[i]);
    // Count and sum cover the whole life of the series, unlike the quantiles, which are taken from
    // the time window.
    s.count = e.series.count.load(std::memory_order_relaxed);
    s.sum = e.series.sum.load(std::memory_order_relaxed);
    out.push_back(std::move(s));
  });
}

// The bounds are put in order once and then shared by all series. Each series' cells are sized
// from them and get them passed again on every observe and fill, so _bounds must not change
// afterwards.
DynamicHistogram::DynamicHistogram(std::string name, std::string help, std::vector<std::string> labelNames,
                                   std::vector<double> bounds, std::shared_ptr<Clock> clock)
    : DynamicMetricOf(MetricType::kHistogram, std::move(name), std::move(help), std::move(labelNames),
                      std::move(clock)),
      _bounds(detail::sortedBounds(std::move(bounds))) {}

void DynamicHistogram::observe(const std::vector<std::string>& labels, double value) {
  update(
      labels,
      [this](const std::vector<std::string>& l) {
        return std::make_unique<SeriesTable<HistogramCells>::Entry>(l, _bounds);
      },
      [this, value](HistogramCells& cells) { cells.observe(_bounds, value); });
}

void DynamicHistogram::collectSeries(std::vector<SeriesSnapshot>& out) const {
  _table.forEach([&](const SeriesTable<HistogramCells>::Entry& e) {
    SeriesSnapshot s;
    s.labelValues = e.labels;
    e.series.fill(_bounds, s);
    out.push_back(std::move(s));
  });
}

}  // namespace qvrt::metric
