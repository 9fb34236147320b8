// The metrics service: start-up once per process, the update rules by name and kind, the
// selections of each dumper type, per-stream series removal, expiry by last update and exact
// sums under concurrent updates.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/qvo_metrics_service.h"
#include "runtime/metric/clock.h"
#include "runtime/metric/filter.h"
#include "runtime/metric/metric.h"

namespace {

using Type = QvoMetricsType;
using Dumper = QvoMetricsDumperType;

// Starts a service with fixed settings in which only the level and the summary age vary. The
// second argument is false, where the periodic dump test passes true, and the directories do not
// exist, so these tests read results through the dump calls and not from files.
void start(QvoMetricsService& service, int32_t level, int64_t summaryMaxAge = 60) {
  service.init(level, false, 15, "/nonexistent", "/nonexistent", 2097152, 100000, false, 16, false, false, false,
               summaryMaxAge, true);
}

// The value of a counter or gauge series in a JSON rendering; for summaries the count.
std::optional<double> valueOf(const std::string& json, const std::string& name, const std::string& label = "") {
  rapidjson::Document doc;
  doc.Parse(json.c_str());
  // EXPECT records the failure without leaving the function, so the check below must return before
  // the broken document is used.
  EXPECT_FALSE(doc.HasParseError()) << json;
  if (doc.HasParseError() || !doc.IsArray()) return std::nullopt;
  for (const auto& metric : doc.GetArray()) {
    if (name != metric["name"].GetString()) continue;
    for (const auto& s : metric["metrics"].GetArray()) {
      // Without a label the first series of the metric is returned, whatever labels it has.
      if (!label.empty()) {
        if (!s.HasMember("labels")) continue;
        const auto& labels = s["labels"];
        // Only the value of the first label is compared, not its name. The metric name has to tell
        // a bucket "s1" from a stream "s1". The empty check guards the dereference.
        if (labels.MemberBegin() == labels.MemberEnd() || label != labels.MemberBegin()->value.GetString()) continue;
      }
      if (s.HasMember("value")) return s["value"].GetDouble();
      // Summaries have no "value" member, so their number of observations is returned, not their
      // sum.
      return static_cast<double>(s["count"].GetUint64());
    }
  }
  // nullopt means that no such series was rendered, which differs from a series at 0. An empty
  // optional never equals a number, so a missing series fails a value check.
  return std::nullopt;
}

// Names keep the order of the rendering, which the dumper type test relies on. Both "[]" and
// unparsable text give an empty list.
std::vector<std::string> namesIn(const std::string& json) {
  rapidjson::Document doc;
  doc.Parse(json.c_str());
  std::vector<std::string> names;
  if (doc.HasParseError() || !doc.IsArray()) return names;
  for (const auto& metric : doc.GetArray()) names.push_back(metric["name"].GetString());
  return names;
}

TEST(MetricsServiceTest, LevelZeroLeavesTheServiceOffAndTheFirstRealInitWins) {
  QvoMetricsService service;
  // Level 0 does not use up the single start: the call with level 2 below still takes effect, and
  // only the one with level 3 is ignored.
  start(service, 0);
  EXPECT_EQ(service.getMetricsLevel(), 0);
  EXPECT_FALSE(service.isInitialized());
  service.incCounter(Type::STATIC, "tarvosdk_upload_bytes", {}, 1);
  EXPECT_EQ(service.dumpJson(Dumper::ALL), "[]");

  start(service, 2);
  EXPECT_EQ(service.getMetricsLevel(), 2);
  start(service, 3);
  EXPECT_EQ(service.getMetricsLevel(), 2) << "later settings are dropped";
  service.incCounter(Type::STATIC, "tarvosdk_upload_bytes", {}, 1);
  // The value is 1 and not 2, so the increment made while the service was off was dropped and not
  // kept for later.
  EXPECT_EQ(valueOf(service.dumpJson(Dumper::STATIC), "tarvosdk_upload_bytes"), 1);
}

TEST(MetricsServiceTest, UpdatesApplyOnlyToTheirKindAndLabelCount) {
  QvoMetricsService service;
  start(service, 3);
  // This metric takes exactly one label. Of the calls with two, none and one, only the last with
  // the dynamic type counts, so "alpha" ends at 1.
  service.incCounter(Type::DYNAMIC, "tarvosdk_bucket_putObject_count", {"alpha", "beta"}, 1);
  service.incCounter(Type::DYNAMIC, "tarvosdk_bucket_putObject_count", {}, 1);
  service.incCounter(Type::DYNAMIC, "tarvosdk_bucket_putObject_count", {"alpha"}, 1);
  service.incCounter(Type::STATIC, "tarvosdk_bucket_putObject_count", {"alpha"}, 1);  // not a static name
  service.incCounter(Type::STATIC, "tarvosdk_prefetch_cache_size", {}, 5);             // integer gauge
  service.incCounter(Type::STATIC, "tarvosdk_memory_stats_io_buffer_ratio", {}, 5);    // double gauge: no
  service.setGauge(Type::STATIC, "tarvosdk_upload_bytes", {}, 9);                      // counter: no
  // An integer gauge drops the fraction, so 7.9 is stored as 7 and not rounded to 8.
  service.setGauge(Type::STATIC, "tarvosdk_memory_stats_total_inuse_bytes", {}, 7.9);
  service.setGauge(Type::STATIC, "tarvosdk_memory_stats_io_buffer_ratio", {}, 0.25);
  // Converting a double beyond the int64_t range is undefined in C++, so the value has to be
  // clamped to INT64_MAX before it is stored.
  service.setGauge(Type::STATIC, "tarvosdk_memory_stats_total_max_bytes", {}, 1e300);  // saturates
  service.setGauge(Type::STATIC, "tarvosdk_memory_stats_io_buffer_max_bytes", {}, std::nan(""));  // ignored
  // A type outside the enum must be ignored. The upload counter gets only this call and the gauge
  // call above, which is why it has no series at all below.
  service.incCounter(static_cast<Type>(7), "tarvosdk_upload_bytes", {}, 1);
  service.incCounter(Type::STATIC, "tarvosdk_no_such_metric", {}, 1);
  service.updateHistogram(Type::STATIC, "tarvosdk_putObject_latency", {}, 1);  // no histogram is registered
  service.incCounter(Type::DYNAMIC, "tarvosdk_code_httpclient_count", {"6404"}, 1);
  service.incCounter(Type::STATIC, "tarvosdk_prefetch_avoid_stampede_recoverable_count", {}, 1);
  service.incCounter(Type::STATIC, "tarvosdk_prefetch_cache_downgraded_size", {}, 4096);

  const std::string json = service.dumpJson(Dumper::ALL);
  EXPECT_EQ(valueOf(json, "tarvosdk_bucket_putObject_count", "alpha"), 1);
  EXPECT_EQ(valueOf(json, "tarvosdk_prefetch_cache_size"), 5);
  EXPECT_EQ(valueOf(json, "tarvosdk_memory_stats_io_buffer_ratio"), 0.25);
  EXPECT_EQ(valueOf(json, "tarvosdk_memory_stats_total_inuse_bytes"), 7);
  // INT64_MAX is not exact as a double, so the expected value goes through the same rounding as
  // the one read from the JSON.
  EXPECT_EQ(valueOf(json, "tarvosdk_memory_stats_total_max_bytes"), static_cast<double>(INT64_MAX));
  // An ignored NaN does not even create the series, so nothing is rendered rather than 0.
  EXPECT_EQ(valueOf(json, "tarvosdk_memory_stats_io_buffer_max_bytes"), std::nullopt);
  EXPECT_EQ(valueOf(json, "tarvosdk_upload_bytes"), std::nullopt);
  EXPECT_EQ(valueOf(json, "tarvosdk_code_httpclient_count", "6404"), 1);
  EXPECT_EQ(valueOf(json, "tarvosdk_prefetch_avoid_stampede_recoverable_count"), 1);
  EXPECT_EQ(valueOf(json, "tarvosdk_prefetch_cache_downgraded_size"), 4096);
  EXPECT_EQ(valueOf(json, "tarvosdk_putObject_latency"), std::nullopt);
  EXPECT_EQ(valueOf(json, "tarvosdk_request_count"), std::nullopt) << "never updated, never rendered";
}

TEST(MetricsServiceTest, ByteCountsOfOneCallAbove2GiBAreNotWrapped) {
  QvoMetricsService service;
  start(service, 2);
  // The shift must be done in 64 bits, since 5 << 30 overflows an int. The result is 5368709120;
  // cut to 32 bits it would be 1073741824, which the checks would catch. Doubles hold this number
  // exactly.
  const int64_t fiveGiB = int64_t{5} << 30;
  service.incCounter(Type::STATIC, "tarvosdk_upload_bytes", {}, fiveGiB);
  service.incCounter(Type::DYNAMIC, "tarvosdk_stream_read_total_bytes", {"s"}, fiveGiB);
  const std::string json = service.dumpJson(Dumper::ALL);
  EXPECT_EQ(valueOf(json, "tarvosdk_upload_bytes"), static_cast<double>(fiveGiB));
  EXPECT_EQ(valueOf(json, "tarvosdk_stream_read_total_bytes", "s"), static_cast<double>(fiveGiB));
}

TEST(MetricsServiceTest, SummariesCanBeSwitchedOffAndStillRender) {
  QvoMetricsService service;
  start(service, 2);
  service.updateSummary(Type::STATIC, "tarvosdk_putObject_latency", {}, 12);
  service.updateSummary(Type::DYNAMIC, "tarvosdk_bucket_putObject_latency", {"b"}, 12);
  // The switch stops new observations only. What was recorded before stays and is still rendered,
  // so both counts remain 1 after the second pair of updates.
  service.setSummaryEnable(false);
  service.updateSummary(Type::STATIC, "tarvosdk_putObject_latency", {}, 12);
  service.updateSummary(Type::DYNAMIC, "tarvosdk_bucket_putObject_latency", {"b"}, 12);
  const std::string json = service.dumpJson(Dumper::ALL);
  EXPECT_EQ(valueOf(json, "tarvosdk_putObject_latency"), 1);
  EXPECT_EQ(valueOf(json, "tarvosdk_bucket_putObject_latency", "b"), 1);
  service.setSummaryEnable(true);
  service.updateSummary(Type::STATIC, "tarvosdk_putObject_latency", {}, 12);
  // One observation from before the switch and one after it: turning summaries back on continues
  // the old series and does not start a new one.
  EXPECT_EQ(valueOf(service.dumpJson(Dumper::STATIC), "tarvosdk_putObject_latency"), 2);
}

TEST(MetricsServiceTest, DumperTypesSelectTheirSets) {
  QvoMetricsService service;
  start(service, 3);
  service.incCounter(Type::STATIC, "tarvosdk_read_stream_open_count", {}, 1);
  service.incCounter(Type::DYNAMIC, "tarvosdk_bucket_getObject_count", {"b1"}, 1);
  service.incCounter(Type::DYNAMIC, "tarvosdk_stream_read_total_count", {"u1"}, 1);
  // Reduces a dump to its sequence of kinds by joining runs of the same kind, so names of kinds
  // system, system, static become "system,static". A kind that came back after another would be
  // listed twice, so grouping and order are both checked.
  auto kinds = [&](Dumper type) {
    std::string kinds;
    std::string last;
    for (const std::string& name : namesIn(service.dumpJson(type))) {
      // rfind with position 0 can match only at the start, which makes it a prefix test. A name
      // that fits none of the tests falls through to "stream", so an unexpected metric changes the
      // result.
      const std::string kind = name.rfind("tarvosdk_process_", 0) == 0 || name.rfind("tarvosdk_system_", 0) == 0 ||
                                       name.rfind("tarvosdk_metric_", 0) == 0
                                   ? "system"
                               : name == "tarvosdk_read_stream_open_count" ? "static"
                               : name == "tarvosdk_bucket_getObject_count" ? "bucket"
                                                                          : "stream";
      if (kind != last) kinds += (kinds.empty() ? "" : ",") + kind;
      last = kind;
    }
    return kinds;
  };
  EXPECT_EQ(kinds(Dumper::SYSTEM), "system");
  EXPECT_EQ(kinds(Dumper::STATIC), "static");
  EXPECT_EQ(kinds(Dumper::DYNAMIC), "bucket,stream");
  EXPECT_EQ(kinds(Dumper::SYSTEM_AND_STATIC), "system,static");
  // This type puts buckets first and brings in the system metrics as well, although its name
  // mentions neither.
  EXPECT_EQ(kinds(Dumper::BUCKET_AND_STATIC), "bucket,system,static");
  EXPECT_EQ(kinds(Dumper::ALL), "system,static,bucket,stream");
  // An unknown dumper value renders the system set and not an empty list.
  EXPECT_EQ(kinds(static_cast<Dumper>(9)), "system");

  // Type 4 ignores the caller's filter; type 2 with a name matching nothing renders "[]".
  qvrt::metric::MetricFilterOptions nothing;
  nothing.nameRegex.emplace("^matches_nothing$");
  const std::string bucketDump = service.dumpJson(Dumper::BUCKET_AND_STATIC);
  // Only names are compared, because the values of system metrics may change between two
  // renderings.
  EXPECT_EQ(namesIn(service.dumpJson(Dumper::BUCKET_AND_STATIC, nothing)), namesIn(bucketDump));
  EXPECT_EQ(service.dumpJson(Dumper::DYNAMIC, nothing), "[]");
  std::vector<std::string> vecNames;
  for (const auto& m : service.getMetricsVec(Dumper::BUCKET_AND_STATIC, nothing)) vecNames.push_back(m->name());
  EXPECT_EQ(vecNames, namesIn(bucketDump));
  EXPECT_TRUE(service.getMetricsVec(static_cast<Dumper>(6), nothing).empty());
  // Prometheus covers the same metrics.
  const std::string text = service.dumpPrometheus(Dumper::DYNAMIC);
  // The newline in the searched text fixes the value: without it, 10 would also match.
  EXPECT_NE(text.find("tarvosdk_bucket_getObject_count{bucket=\"b1\"} 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("tarvosdk_stream_read_total_count{uuid=\"u1\"} 1\n"), std::string::npos) << text;
}

TEST(MetricsServiceTest, StreamSeriesAreRemovedOnClose) {
  QvoMetricsService service;
  start(service, 3);
  // Two streams in two metrics each, so the test can tell removing one label value from clearing a
  // whole metric.
  for (const char* uuid : {"s1", "s2"}) {
    service.incCounter(Type::DYNAMIC, "tarvosdk_stream_read_total_bytes", {uuid}, 100);
    service.incCounter(Type::DYNAMIC, "tarvosdk_stream_getObject_count", {uuid}, 1);
  }
  service.incCounter(Type::DYNAMIC, "tarvosdk_bucket_getObject_count", {"s1"}, 1);
  // Removal goes by label name and value together and covers both stream metrics in one call. The
  // bucket series with the value "s1" has a different label name and therefore stays.
  service.removeDynamicMetricsByLable({{"uuid", "s1"}});
  const std::string json = service.dumpJson(Dumper::DYNAMIC);
  EXPECT_EQ(valueOf(json, "tarvosdk_stream_read_total_bytes", "s1"), std::nullopt);
  EXPECT_EQ(valueOf(json, "tarvosdk_stream_getObject_count", "s1"), std::nullopt);
  EXPECT_EQ(valueOf(json, "tarvosdk_stream_read_total_bytes", "s2"), 100);
  EXPECT_EQ(valueOf(json, "tarvosdk_bucket_getObject_count", "s1"), 1) << "another label with the same value stays";
}

TEST(MetricsServiceTest, ExpiryDropsIdleSeriesAndKeepsActiveOnesCounting) {
  // A manual clock lets twenty minutes pass without waiting. It is set in milliseconds, hence the
  // factor of 1000 in the loop.
  auto clock = std::make_shared<qvrt::metric::ManualClock>(0);
  QvoMetricsService service(clock);
  start(service, 2, 60);
  // Updated once at time 0 and never again, so it has been idle for 1200 seconds by the last dump.
  service.incCounter(Type::DYNAMIC, "tarvosdk_bucket_putObject_count", {"idle"}, 1);
  for (int second = 0; second <= 1200; second += 30) {
    clock->set(second * 1000);
    service.incCounter(Type::DYNAMIC, "tarvosdk_bucket_putObject_count", {"active"}, 1);
    // Dumping in each round matters: if a dump wrongly dropped the active series, the next
    // increment would begin again from zero and the final count would fall short.
    service.dumpJson(Dumper::DYNAMIC);
  }
  const std::string json = service.dumpJson(Dumper::DYNAMIC);
  EXPECT_EQ(valueOf(json, "tarvosdk_bucket_putObject_count", "idle"), std::nullopt);
  // Seconds 0 to 1200 in steps of 30 make 41 rounds, so 41 shows that the active series was never
  // dropped and restarted.
  EXPECT_EQ(valueOf(json, "tarvosdk_bucket_putObject_count", "active"), 41);
}

TEST(MetricsServiceTest, ConcurrentUpdatesSumExactly) {
  QvoMetricsService service;
  start(service, 3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop changes t while the threads run. The
    // service is captured by reference and outlives them through the joins below.
    threads.emplace_back([&service, t] {
      for (int i = 0; i < 5000; ++i) {
        service.incCounter(Type::STATIC, "tarvosdk_upload_bytes", {}, 3);
        // Four threads share each label, so they compete both to create a series and to add to it.
        service.incCounter(Type::DYNAMIC, "tarvosdk_bucket_putObject_count", {t % 2 ? "odd" : "even"}, 1);
        service.updateSummary(Type::STATIC, "tarvosdk_putObject_latency", {}, i % 100);
      }
    });
  }
  // All updates must be finished before the dump, otherwise the exact sums below would depend on
  // timing.
  for (auto& th : threads) th.join();
  const std::string json = service.dumpJson(Dumper::ALL);
  // 8 threads with 5000 rounds of 3 bytes give 120000. Any lost update would make the sum smaller,
  // so no tolerance is allowed.
  EXPECT_EQ(valueOf(json, "tarvosdk_upload_bytes"), 8 * 5000 * 3);
  EXPECT_EQ(valueOf(json, "tarvosdk_bucket_putObject_count", "odd"), 4 * 5000);
  EXPECT_EQ(valueOf(json, "tarvosdk_bucket_putObject_count", "even"), 4 * 5000);
  // For a summary valueOf returns the count, so this expects 40000 observations whatever latencies
  // were passed.
  EXPECT_EQ(valueOf(json, "tarvosdk_putObject_latency"), 8 * 5000);
}

}  // namespace
