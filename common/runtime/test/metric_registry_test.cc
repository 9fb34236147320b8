// Registries: unique names, removal of series by label, expiry by the time of the last update,
// and the process metrics.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "runtime/metric/clock.h"
#include "runtime/metric/counter.h"
#include "runtime/metric/dynamic.h"
#include "runtime/metric/manager.h"
#include "runtime/metric/system_metrics.h"

namespace qvrt::metric {
namespace {

// Uniqueness goes by name across kinds, and each refusal below must leave the registry as it was.
TEST(MetricRegistryTest, NamesAreUniqueAndLookedUpByKind) {
  MetricManager manager;
  auto counter = std::make_shared<Counter>("a", "first");
  EXPECT_TRUE(manager.registerMetric(counter));
  // The clash is on the name alone: a Gauge called "a" is refused although the metric already
  // there is a Counter. The null pointer is refused as well, so the size stays 1.
  EXPECT_FALSE(manager.registerMetric(std::make_shared<Gauge>("a", "second")));
  EXPECT_FALSE(manager.registerMetric(nullptr));
  EXPECT_EQ(manager.size(), 1u);
  EXPECT_EQ(manager.findAs<Counter>("a"), counter);
  // Asking for the wrong kind gives null, not a miscast pointer, so a null from findAs does not
  // prove that the name is free.
  EXPECT_EQ(manager.findAs<Gauge>("a"), nullptr);
  EXPECT_EQ(manager.find("missing"), nullptr);
}

TEST(MetricRegistryTest, SeriesOfAStreamAreRemovedFromEveryMetricByLabel) {
  MetricManager manager;
  auto reads = std::make_shared<DynamicCounter>("reads", "h", std::vector<std::string>{"uuid"});
  auto bytes = std::make_shared<DynamicCounter>("bytes", "h", std::vector<std::string>{"uuid"});
  auto byBucket = std::make_shared<DynamicCounter>("puts", "h", std::vector<std::string>{"bucket"});
  for (const auto& m : {reads, bytes, byBucket}) manager.registerMetric(m);
  reads->inc({"s1"});
  reads->inc({"s2"});
  bytes->inc({"s1"}, 10);
  byBucket->inc({"s1"});  // same value under another label name
  // Two series in reads, one in bytes and one in puts make 4.
  EXPECT_EQ(manager.dynamicSeriesCount(), 4u);

  // Label name and value must both match. reads and bytes each lose their s1, giving 2, while puts
  // keeps its s1 because its label is called bucket.
  EXPECT_EQ(manager.removeLabelValues({{"uuid", "s1"}}), 2u);
  EXPECT_EQ(reads->seriesCount(), 1u);
  EXPECT_EQ(reads->value({"s2"}), 1);
  EXPECT_EQ(bytes->seriesCount(), 0u);
  EXPECT_EQ(byBucket->value({"s1"}), 1);
  // A label the metrics do not have, and an empty map, remove nothing.
  EXPECT_EQ(manager.removeLabelValues({{"code", "s2"}}), 0u);
  EXPECT_EQ(manager.removeLabelValues({}), 0u);
  EXPECT_EQ(manager.dynamicSeriesCount(), 2u);
}

TEST(MetricRegistryTest, ExpiryAgesSeriesByTheirLastUpdate) {
  auto clock = std::make_shared<ManualClock>(0);
  MetricManager manager;
  auto counter = std::make_shared<DynamicCounter>("c", "h", std::vector<std::string>{"bucket"}, clock);
  auto summary = std::make_shared<DynamicSummary>("s", "h", std::vector<std::string>{"bucket"},
                                                  std::vector<double>{0.5}, 60, clock);
  // The first argument is the maximum age in milliseconds, the second the time between checks:
  // here 60 s and 10 s.
  manager.setLabelMaxAge(60000, 10000);
  manager.registerMetric(counter);  // registered after the setting: it applies too
  manager.registerMetric(summary);
  counter->inc({"active"}, 5);
  counter->inc({"idle"}, 7);
  summary->observe({"idle"}, 1);

  // Each round moves the clock by a full check interval. The summary gets no call but the
  // snapshot, so taking a snapshot has to be enough to expire its idle series.
  for (int second = 10; second <= 120; second += 10) {
    clock->set(second * 1000);
    counter->inc({"active"}, 1);  // keeps updating
    std::vector<MetricSnapshot> out;
    manager.snapshot(nullptr, out);
  }
  // 5 from the start plus one for each of the 12 rounds is 17; a series dropped on the way would
  // show less.
  EXPECT_EQ(counter->value({"active"}), 5 + 12) << "an active series must never restart from zero";
  // A missing series reads as 0, the same as one that holds 0, so only the series count below
  // proves the removal.
  EXPECT_EQ(counter->value({"idle"}), 0);
  EXPECT_EQ(counter->seriesCount(), 1u);
  EXPECT_EQ(summary->seriesCount(), 0u);
  // An expired series starts again from zero.
  counter->inc({"idle"}, 2);
  EXPECT_EQ(counter->value({"idle"}), 2);
}

TEST(MetricRegistryTest, ExpiryWaitsForTheCheckIntervalAndTheFullAge) {
  auto clock = std::make_shared<ManualClock>(0);
  auto counter = std::make_shared<DynamicCounter>("c", "h", std::vector<std::string>{"bucket"}, clock);
  // The interval is ten times the age, so at 599999 the series is long past its age and only the
  // check being 1 ms early keeps it.
  counter->setLabelMaxAge(60000, 600000);
  counter->inc({"a"});
  clock->set(599999);
  counter->maybeExpire();
  EXPECT_EQ(counter->seriesCount(), 1u) << "no check before the interval";
  clock->set(600000);
  // "a" goes and "b" arrives at 600000, so the count is 1 before and after; the value of "a" is
  // what shows the change.
  counter->inc({"b"});  // creating a series runs the due check
  EXPECT_EQ(counter->value({"a"}), 0);
  EXPECT_EQ(counter->seriesCount(), 1u);
  // expire() takes the time and the age from its caller and does not wait for the interval. "b"
  // was updated at 600000: at an age of 59999 it stays, at exactly 60000 it goes.
  EXPECT_EQ(counter->expire(600000 + 59999, 60000), 0u) << "younger than the maximum age";
  EXPECT_EQ(counter->expire(600000 + 60000, 60000), 1u);
}

TEST(MetricRegistryTest, ProcessMetricsAreSampledOnRefresh) {
  SystemMetrics system("tarvosdk_");
  std::vector<MetricSnapshot> out;
  system.manager().snapshot(nullptr, out);
  EXPECT_TRUE(out.empty()) << "nothing before the first sample";
  // The two arguments are supplied by the caller and come back unchanged as tarvosdk_metric_count
  // and tarvosdk_metric_label_series_count.
  system.refresh(56, 3);
  out.clear();
  system.manager().snapshot(nullptr, out);
  std::map<std::string, double> values;
  // at(0) throws for a metric without a series, so after a refresh each metric in the snapshot
  // must carry one.
  for (const auto& m : out) values[m.name] = m.series.at(0).value;
  EXPECT_EQ(values.at("tarvosdk_process_pid"), ::getpid());
  // Threads, memory, descriptors and CPU time depend on the running process, so they get lower
  // bounds only; the pid and the two supplied numbers are exact.
  EXPECT_GE(values.at("tarvosdk_process_threads"), 1);
  EXPECT_GT(values.at("tarvosdk_process_resident_memory_bytes"), 0);
  EXPECT_GE(values.at("tarvosdk_process_open_fds"), 1);
  EXPECT_EQ(values.at("tarvosdk_metric_count"), 56);
  EXPECT_EQ(values.at("tarvosdk_metric_label_series_count"), 3);
  EXPECT_GE(values.at("tarvosdk_process_cpu_seconds"), 0);
}

}  // namespace
}  // namespace qvrt::metric
