// Dynamic (labelled) metrics: one series per tuple of label values, created on first update.
//
// Series live in a map split into shards, each with a reader/writer lock. An update holds its
// shard's reader lock while it looks the series up and applies the value, and stamps the series
// with the time of the update; removal and expiry take the writer lock, so an update is never
// applied to a series that was just dropped. Expiry removes series whose last update is at least
// the label maximum age old; it runs when a series is created or the metric is rendered, at most
// once per check interval.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/metric/clock.h"
#include "runtime/metric/counter.h"
#include "runtime/metric/histogram.h"
#include "runtime/metric/metric.h"
#include "runtime/metric/summary.h"

namespace qvrt::metric {

namespace detail {

struct LabelsHash {
  size_t operator()(const std::vector<std::string>& labels) const noexcept;
};

}  // namespace detail

class DynamicMetric : public Metric {
 public:
  DynamicMetric(MetricType type, std::string name, std::string help, std::vector<std::string> labelNames,
                std::shared_ptr<Clock> clock);

  // Series older than maxAgeMs (0: none) expire; checked at most every checkIntervalMs.
  void setLabelMaxAge(int64_t maxAgeMs, int64_t checkIntervalMs);
  // Runs expiry when a check is due.
  void maybeExpire();
  const std::shared_ptr<Clock>& clock() const { return _clock; }

 protected:
  int64_t now() const { return _clock->nowMs(); }

 private:
  const std::shared_ptr<Clock> _clock;
  std::atomic<int64_t> _maxAgeMs{0};
  std::atomic<int64_t> _checkIntervalMs{0};
  std::atomic<int64_t> _nextCheckMs{0};
};

// The series table of a dynamic metric whose series are of type S.
template <typename S>
class SeriesTable {
 public:
  struct Entry {
    template <typename... Args>
    explicit Entry(const std::vector<std::string>& l, Args&&... args) : labels(l), series(std::forward<Args>(args)...) {}
    const std::vector<std::string> labels;
    S series;
    std::atomic<int64_t> lastUpdateMs{0};
  };

  // Applies fn to the series of `labels`, creating it with make() when absent. Returns whether
  // the series was created.
  template <typename Make, typename Fn>
  bool apply(const std::vector<std::string>& labels, int64_t nowMs, Make&& make, Fn&& fn) {
    const size_t h = detail::LabelsHash{}(labels);
    Shard& shard = _shards[h % kShards];
    {
      std::shared_lock<std::shared_mutex> lock(shard.mutex);
      auto it = shard.map.find(labels);
      if (it != shard.map.end()) {
        fn(it->second->series);
        it->second->lastUpdateMs.store(nowMs, std::memory_order_relaxed);
        return false;
      }
    }
    std::unique_lock<std::shared_mutex> lock(shard.mutex);
    auto [it, inserted] = shard.map.try_emplace(labels);
    if (inserted) it->second = make(labels);
    fn(it->second->series);
    it->second->lastUpdateMs.store(nowMs, std::memory_order_relaxed);
    return inserted;
  }

  // Calls fn(entry) for every series, each shard under its reader lock.
  template <typename Fn>
  void forEach(Fn&& fn) const {
    for (const Shard& shard : _shards) {
      std::shared_lock<std::shared_mutex> lock(shard.mutex);
      for (const auto& [labels, entry] : shard.map) fn(*entry);
    }
  }

  // Removes the series for which pred(entry) holds; returns how many.
  template <typename Pred>
  size_t removeIf(Pred&& pred) {
    size_t removed = 0;
    for (Shard& shard : _shards) {
      std::unique_lock<std::shared_mutex> lock(shard.mutex);
      for (auto it = shard.map.begin(); it != shard.map.end();) {
        if (pred(*it->second)) {
          it = shard.map.erase(it);
          ++removed;
        } else {
          ++it;
        }
      }
    }
    return removed;
  }

  size_t size() const {
    size_t n = 0;
    for (const Shard& shard : _shards) {
      std::shared_lock<std::shared_mutex> lock(shard.mutex);
      n += shard.map.size();
    }
    return n;
  }

 private:
  static constexpr size_t kShards = 16;
  struct Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<std::vector<std::string>, std::unique_ptr<Entry>, detail::LabelsHash> map;
  };
  Shard _shards[kShards];
};

// Shared code of the dynamic metric kinds over a series type S.
template <typename S>
class DynamicMetricOf : public DynamicMetric {
 public:
  using DynamicMetric::DynamicMetric;

  size_t seriesCount() const override { return _table.size(); }
  size_t removeLabelValues(const std::map<std::string, std::string>& labels) override {
    std::vector<std::pair<size_t, const std::string*>> wanted;
    for (const auto& [name, value] : labels) {
      size_t i = 0;
      while (i < labelNames().size() && labelNames()[i] != name) ++i;
      if (i == labelNames().size()) return 0;
      wanted.emplace_back(i, &value);
    }
    if (wanted.empty()) return 0;
    return _table.removeIf([&](const typename SeriesTable<S>::Entry& e) {
      for (const auto& [i, value] : wanted) {
        if (e.labels[i] != *value) return false;
      }
      return true;
    });
  }
  size_t expire(int64_t nowMs, int64_t maxAgeMs) override {
    if (maxAgeMs <= 0) return 0;
    return _table.removeIf([&](const typename SeriesTable<S>::Entry& e) {
      return nowMs - e.lastUpdateMs.load(std::memory_order_relaxed) >= maxAgeMs;
    });
  }

 protected:
  // Applies fn to the series of `labels` (of the metric's label count; other counts are ignored).
  template <typename Make, typename Fn>
  void update(const std::vector<std::string>& labels, Make&& make, Fn&& fn) {
    if (labels.size() != labelNames().size()) return;
    if (_table.apply(labels, now(), make, fn)) maybeExpire();
  }

  SeriesTable<S> _table;
};

struct CounterSeries {
  std::atomic<int64_t> value{0};
};

class DynamicCounter final : public DynamicMetricOf<CounterSeries> {
 public:
  DynamicCounter(std::string name, std::string help, std::vector<std::string> labelNames,
                 std::shared_ptr<Clock> clock = nullptr);
  void inc(const std::vector<std::string>& labels, int64_t amount = 1);
  // The value of a series; 0 when it does not exist.
  int64_t value(const std::vector<std::string>& labels) const;

 protected:
  void collectSeries(std::vector<SeriesSnapshot>& out) const override;
};

struct GaugeSeries {
  std::atomic<double> value{0};
};

class DynamicGauge final : public DynamicMetricOf<GaugeSeries> {
 public:
  DynamicGauge(std::string name, std::string help, std::vector<std::string> labelNames,
               std::shared_ptr<Clock> clock = nullptr);
  void set(const std::vector<std::string>& labels, double value);
  void add(const std::vector<std::string>& labels, double amount);

 protected:
  void collectSeries(std::vector<SeriesSnapshot>& out) const override;
};

struct SummarySeries {
  explicit SummarySeries(int64_t windowMs) : window(windowMs) {}
  QuantileWindow window;
  std::atomic<uint64_t> count{0};
  std::atomic<double> sum{0};
};

class DynamicSummary final : public DynamicMetricOf<SummarySeries> {
 public:
  DynamicSummary(std::string name, std::string help, std::vector<std::string> labelNames, std::vector<double> quantiles,
                 int64_t maxAgeSeconds, std::shared_ptr<Clock> clock = nullptr);
  void observe(const std::vector<std::string>& labels, double value);

 protected:
  void collectSeries(std::vector<SeriesSnapshot>& out) const override;

 private:
  const std::vector<double> _quantiles;
  const int64_t _windowMs;
};

class DynamicHistogram final : public DynamicMetricOf<HistogramCells> {
 public:
  DynamicHistogram(std::string name, std::string help, std::vector<std::string> labelNames, std::vector<double> bounds,
                   std::shared_ptr<Clock> clock = nullptr);
  void observe(const std::vector<std::string>& labels, double value);

 protected:
  void collectSeries(std::vector<SeriesSnapshot>& out) const override;

 private:
  const std::vector<double> _bounds;
};

}  // namespace qvrt::metric
