// Counters, gauges and histograms: exact sums under concurrent updates, 64-bit amounts, and what
// a metric that was never updated shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "runtime/metric/counter.h"
#include "runtime/metric/dynamic.h"
#include "runtime/metric/histogram.h"
#include "runtime/metric/metric.h"

namespace qvrt::metric {
namespace {

// Calls fn(0) to fn(threads - 1), each on its own thread, and returns after all have finished.
// Callers may therefore capture locals by reference and read final values afterwards.
template <typename Fn>
void runThreads(int threads, Fn fn) {
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(fn, t);
  for (auto& th : pool) th.join();
}

TEST(MetricUpdateTest, ConcurrentUpdatesSumExactly) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  Counter counter("c", "h");
  Gauge gauge("g", "h");
  DynamicCounter dynamic("d", "h", {"bucket"});
  const std::vector<std::vector<std::string>> buckets = {{"a"}, {"b"}, {"c"}};
  runThreads(kThreads, [&](int t) {
    for (int i = 0; i < kRounds; ++i) {
      counter.inc(t + 1);
      gauge.inc(2);
      gauge.dec(1);
      dynamic.inc(buckets[i % 3], 1);
    }
  });
  // Thread t adds t + 1 per round, so one round of all threads adds 1 + ... + 8 = 36, and 20000
  // rounds give 720000.
  EXPECT_EQ(counter.value(), int64_t{kRounds} * (kThreads * (kThreads + 1) / 2));
  // Each round adds 2 and takes 1, a net of one per thread and round.
  EXPECT_EQ(gauge.value(), int64_t{kRounds} * kThreads);
  int64_t total = 0;
  for (const auto& b : buckets) total += dynamic.value(b);
  EXPECT_EQ(total, int64_t{kRounds} * kThreads);
  // i % 3 is 0 in 6667 of the 20000 rounds, the division rounded up, so eight threads give "a"
  // 53336.
  EXPECT_EQ(dynamic.value({"a"}), (kRounds + 2) / 3 * kThreads);
  EXPECT_EQ(dynamic.seriesCount(), 3u);
}

TEST(MetricUpdateTest, AmountsAbove32BitsAreCountedNotWrapped) {
  // The amount, 2147495993, is already beyond a signed 32-bit integer, and two of them,
  // 4294991986, are beyond an unsigned one.
  const int64_t big = (int64_t{1} << 31) + 12345;  // one call moving more than 2 GiB
  Counter counter("bytes", "h");
  DynamicCounter dynamic("bytes_by_bucket", "h", {"bucket"});
  counter.inc(big);
  counter.inc(big);
  dynamic.inc({"x"}, big);
  EXPECT_EQ(counter.value(), 2 * big);
  EXPECT_EQ(dynamic.value({"x"}), big);
}

TEST(MetricUpdateTest, NeverUpdatedMetricsHaveNoSeriesButAnUpdateToZeroShows) {
  Counter counter("c", "h");
  Gauge gauge("g", "h");
  DoubleGauge dgauge("dg", "h");
  Histogram histogram("hist", "h", {1, 2});
  // The snapshot goes through the base class, so the rule is checked alike for each kind.
  for (const Metric* m : std::initializer_list<const Metric*>{&counter, &gauge, &dgauge, &histogram}) {
    MetricSnapshot s;
    m->snapshot(nullptr, s);
    EXPECT_TRUE(s.series.empty()) << m->name();
  }
  // What counts is that an update took place, not its amount: adding or setting 0 makes the series
  // appear, which tells zero from never updated.
  counter.inc(0);
  gauge.set(0);
  dgauge.set(0);
  for (const Metric* m : std::initializer_list<const Metric*>{&counter, &gauge, &dgauge}) {
    MetricSnapshot s;
    m->snapshot(nullptr, s);
    EXPECT_EQ(s.series.size(), 1u) << m->name();
  }
}

TEST(MetricUpdateTest, DynamicUpdatesWithAnotherLabelCountAreIgnored) {
  DynamicCounter dynamic("d", "h", {"bucket"});
  // One label too many and none at all are both dropped without an error or a new series.
  dynamic.inc({"alpha", "beta"}, 1);
  dynamic.inc({}, 1);
  EXPECT_EQ(dynamic.seriesCount(), 0u);
  dynamic.inc({"alpha"}, 1);
  // 1 shows that the earlier two-label call did not count towards its first label either.
  EXPECT_EQ(dynamic.value({"alpha"}), 1);
}

TEST(MetricUpdateTest, HistogramBucketsAreCumulativeAndBoundsInclusive) {
  // The bounds become 1, 2 and 5, and an infinite one is added at the end, hence four buckets.
  Histogram histogram("h", "help", {5, 1, 2, 2});  // sorted and deduplicated
  for (double v : {0.5, 1.0, 1.5, 2.0, 4.0, 7.0}) histogram.observe(v);
  MetricSnapshot s;
  histogram.snapshot(nullptr, s);
  ASSERT_EQ(s.series.size(), 1u);
  const auto& b = s.series[0].buckets;
  ASSERT_EQ(b.size(), 4u);
  // 0.5 and 1.0 are within 1; 1.5 and 2.0 raise the next bucket to 4, 4.0 makes 5, and 7.0 is
  // counted only in the last, 6.
  EXPECT_EQ(b[0], (std::pair<double, uint64_t>{1, 2}));
  EXPECT_EQ(b[1], (std::pair<double, uint64_t>{2, 4}));
  EXPECT_EQ(b[2], (std::pair<double, uint64_t>{5, 5}));
  EXPECT_TRUE(std::isinf(b[3].first));
  EXPECT_EQ(b[3].second, 6u);
  EXPECT_EQ(s.series[0].count, 6u);
  EXPECT_DOUBLE_EQ(s.series[0].sum, 16.0);
}

}  // namespace
}  // namespace qvrt::metric
