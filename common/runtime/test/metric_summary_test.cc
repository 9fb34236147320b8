// Sliding-window summaries on a settable clock: quantiles of known distributions, the window's
// bounds, and cumulative count and sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "runtime/metric/clock.h"
#include "runtime/metric/dynamic.h"
#include "runtime/metric/summary.h"

namespace qvrt::metric {
namespace {

const std::vector<double> kQuantiles = {0.5, 0.9, 0.95, 0.99};

TEST(MetricSummaryTest, QuantilesOfAUniformDistributionAreWithinTolerance) {
  auto clock = std::make_shared<ManualClock>();
  Summary summary("s", "h", kQuantiles, 60, clock);
  std::vector<double> values(10000);
  std::iota(values.begin(), values.end(), 1.0);
  // The fixed seed makes the order repeatable, and the shuffle keeps the result from resting on
  // sorted input.
  std::shuffle(values.begin(), values.end(), std::mt19937(7));
  for (double v : values) summary.observe(v);
  std::vector<double> q;
  // quantileValues() returns how many observations the window holds and fills q in the order in
  // which the quantiles were configured.
  EXPECT_EQ(summary.quantileValues(q), 10000u);
  ASSERT_EQ(q.size(), 4u);
  for (size_t i = 0; i < q.size(); ++i) {
    // The values are 1 to 10000, so quantile 0.95 lies at 9500 and may be off by 2 percent, here
    // 190.
    const double exact = kQuantiles[i] * 10000;
    EXPECT_NEAR(q[i], exact, exact * 0.02) << "quantile " << kQuantiles[i];
  }
  EXPECT_EQ(summary.count(), 10000u);
  // The sum is exact although the quantiles are approximate: 10000 * 10001 / 2 is 50005000.
  EXPECT_DOUBLE_EQ(summary.sum(), 10000.0 * 10001 / 2);
}

TEST(MetricSummaryTest, ConstantAndSignedObservationsReportObservedValues) {
  auto clock = std::make_shared<ManualClock>();
  // Quantiles 0 and 1 are the smallest and the largest observation. With one repeated value all
  // three must equal it exactly.
  Summary constant("c", "h", {0, 0.5, 1}, 60, clock);
  for (int i = 0; i < 10; ++i) constant.observe(7);
  std::vector<double> q;
  constant.quantileValues(q);
  EXPECT_EQ(q, (std::vector<double>{7, 7, 7}));

  Summary mixed("m", "h", {0, 0.5, 1}, 60, clock);
  // Negative numbers and zero must sort with the positive ones: -1000 is the minimum, 0 the median
  // and 250 the maximum.
  for (double v : {-1000.0, 0.0, 250.0}) mixed.observe(v);
  mixed.quantileValues(q);
  EXPECT_DOUBLE_EQ(q[0], -1000);
  EXPECT_EQ(q[1], 0);
  EXPECT_DOUBLE_EQ(q[2], 250);
}

TEST(MetricSummaryTest, ObservationsLeaveTheWindowAfterItsLengthButStayForAtLeastWindowMinusSlice) {
  auto clock = std::make_shared<ManualClock>(600000);  // a slice boundary
  Summary summary("s", "h", kQuantiles, 60, clock);
  summary.observe(42);
  std::vector<double> q;
  const int64_t slice = 60000 / QuantileWindow::kSlices;
  // This is 1 ms short of the window minus one slice, the least time that an observation is kept.
  clock->advance(60000 - slice - 1);
  EXPECT_EQ(summary.quantileValues(q), 1u);
  EXPECT_EQ(q[0], 42);
  // The observation was made at the start of a slice, so it lasts the full 60 s and is gone
  // exactly when they have passed.
  clock->set(600000 + 60000);
  EXPECT_EQ(summary.quantileValues(q), 0u);
  for (double v : q) EXPECT_TRUE(std::isnan(v));
  // Count and sum cover every observation, not only the window.
  EXPECT_EQ(summary.count(), 1u);
  EXPECT_EQ(summary.sum(), 42);
  // A reused slice starts empty.
  summary.observe(5);
  // 1 and not 2: the 42 no longer counts in the window, though it remains in the cumulative count.
  EXPECT_EQ(summary.quantileValues(q), 1u);
  EXPECT_EQ(q[3], 5);
}

TEST(MetricSummaryTest, WindowSlidesAcrossSlices) {
  auto clock = std::make_shared<ManualClock>(0);
  // Quantile 1.0 is the maximum, and the values rise with time, so each round must report the
  // newest one.
  Summary summary("s", "h", {1.0}, 10, clock);  // slices of 2 s
  std::vector<double> q;
  for (int second = 0; second < 30; ++second) {
    clock->set(second * 1000);
    summary.observe(second);
    summary.quantileValues(q);
    EXPECT_EQ(q[0], second);
  }
  // At 30 s the window holds the observations of seconds 22 to 29 (slices 11 to 14).
  clock->set(30000);
  // The slice that begins at 30 s is part of the window but still empty, so four slices with two
  // observations each give 8, not 10.
  EXPECT_EQ(summary.quantileValues(q), 8u);
}

TEST(MetricSummaryTest, ConcurrentObservationsAreAllCounted) {
  // The clock stands still during this test, so no observation can leave the window and the window
  // count must equal the total.
  auto clock = std::make_shared<ManualClock>();
  Summary summary("s", "h", kQuantiles, 60, clock);
  DynamicSummary dynamic("d", "h", {"bucket"}, kQuantiles, 60, clock);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the threads start.
    threads.emplace_back([&, t] {
      for (int i = 1; i <= 5000; ++i) {
        summary.observe(i);
        // Two threads share each label, so they may race to create the same series; each series
        // must still end with 2 * 5000 observations.
        dynamic.observe({t % 2 == 0 ? "even" : "odd"}, i);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<double> q;
  EXPECT_EQ(summary.quantileValues(q), 20000u);
  EXPECT_EQ(summary.count(), 20000u);
  // Each value from 1 to 5000 was seen four times, which leaves the median at 2500.
  EXPECT_NEAR(q[0], 2500, 2500 * 0.02);
  MetricSnapshot s;
  dynamic.snapshot(nullptr, s);
  ASSERT_EQ(s.series.size(), 2u);
  for (const auto& series : s.series) EXPECT_EQ(series.count, 10000u);
}

TEST(MetricSummaryTest, BinsCoverTheirRangeWithSmallRelativeError) {
  for (double v : {1e-4, 0.3, 1.0, 3.0, 1000.0, 123456.0, 7.5e9, 1e13}) {
    const double reported = QuantileWindow::binValue(QuantileWindow::binOf(v));
    // A bin reports one value for its whole range, and that may be off by half a sub-bucket
    // relative to v.
    EXPECT_NEAR(reported, v, v / (2.0 * QuantileWindow::kSubBuckets)) << v;
  }
  // Values below the covered range get -1, which is no bin index; values above it go into the last
  // bin.
  EXPECT_EQ(QuantileWindow::binOf(1e-9), -1);
  EXPECT_EQ(QuantileWindow::binOf(1e30), QuantileWindow::kBins - 1);
}

}  // namespace
}  // namespace qvrt::metric
