// Rendering: a golden Prometheus text and JSON for a scripted set of updates, escaping, and JSON
// that a parser reads back.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <map>
#include <set>
#include <memory>
#include <string>

#include "runtime/metric/clock.h"
#include "runtime/metric/counter.h"
#include "runtime/metric/dynamic.h"
#include "runtime/metric/filter.h"
#include "runtime/metric/histogram.h"
#include "runtime/metric/manager.h"
#include "runtime/metric/render.h"
#include "runtime/metric/summary.h"

namespace qvrt::metric {
namespace {

// The scripted set: every kind, a label value that needs escaping, and an idle summary.
class MetricRenderTest : public ::testing::Test {
 protected:
  // The tests of this fixture rely on these exact updates: a changed amount, help text or
  // registration order also changes the golden text and the JSON checks.
  void SetUp() override {
    auto counter = std::make_shared<Counter>("tarvosdk_upload_bytes", "upload total bytes");
    auto gauge = std::make_shared<Gauge>("tarvosdk_prefetch_cache_size", "prefetch cache size");
    auto ratio = std::make_shared<DoubleGauge>("tarvosdk_memory_stats_io_buffer_ratio", "io buffer ratio");
    auto byBucket = std::make_shared<DynamicCounter>("tarvosdk_bucket_putObject_count", "putObject with bucket",
                                                     std::vector<std::string>{"bucket"}, clock);
    auto latency = std::make_shared<Summary>("tarvosdk_putObject_latency", "putObject latency",
                                             std::vector<double>{0.5, 0.99}, 60, clock);
    // The help text holds a real newline and a real backslash, which both output formats must
    // escape.
    auto idle = std::make_shared<DynamicSummary>("tarvosdk_bucket_qos_delay_latency", "qos delay\nlatency \\ms",
                                                 std::vector<std::string>{"bucket"}, std::vector<double>{0.5}, 60,
                                                 clock);
    auto sizes = std::make_shared<Histogram>("tarvosdk_sizes", "sizes", std::vector<double>{1, 10});
    // This counter is registered but gets no update, so neither output may mention it.
    auto unused = std::make_shared<Counter>("tarvosdk_request_count", "total request count");
    // The metrics have different types, so the list names MetricPtr to convert them to one. Its
    // order is also the order of the families in the golden text.
    for (const MetricPtr& m :
         std::initializer_list<MetricPtr>{counter, gauge, ratio, byBucket, latency, idle, sizes, unused}) {
      manager.registerMetric(m);
    }
    // 5 * 2^31 is 10737418240, too large for 32 bits, so a narrowed value would show in both
    // formats.
    counter->inc(int64_t{5} << 31);
    gauge->inc(5);
    gauge->dec(2);
    ratio->set(0.25);
    byBucket->inc({"plain"}, 2);
    // The value contains a quote, a backslash and a newline, the three characters that a label
    // value must have escaped.
    byBucket->inc({"q\"uo\\te\nd"}, 1);
    for (double v : {10.0, 20.0, 30.0, 40.0}) latency->observe(v);
    idle->observe({"b1"}, 3);
    // One observation lands in each bucket: 0.5 is within 1, 5 within 10, and 50 is above both.
    // Cumulative counts are therefore 1, 2 and 3, and the sum is 55.5.
    sizes->observe(0.5);
    sizes->observe(5);
    sizes->observe(50);
    // The four latency observations were made at time 0 too, so that 60 s window is empty as well:
    // its quantiles become NaN while its sum of 100 and count of 4 stay.
    clock->advance(61000);  // the idle summary's window is empty now, its totals remain
  }

  // The snapshot is taken at the time of the call, so a test may update metrics or move the clock
  // first. The null filter leaves every updated metric in.
  std::string prometheus() const {
    std::vector<MetricSnapshot> out;
    manager.snapshot(nullptr, out);
    return renderPrometheus(out);
  }
  std::string json() const {
    std::vector<MetricSnapshot> out;
    manager.snapshot(nullptr, out);
    return renderJson(out);
  }

  // Both members are built with the fixture, before SetUp() runs and uses them. The metrics
  // created with this clock share it, so one advance ages them together.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(0);
  MetricManager manager;
};

// The whole text is compared, so family order, label order (bucket before quantile) and the
// absence of the never-updated counter are all covered.
TEST_F(MetricRenderTest, PrometheusGolden) {
  // Series order within a dynamic metric follows its table; keep one series per line sorted.
  const std::string expected =
      "# HELP tarvosdk_upload_bytes upload total bytes\n"
      "# TYPE tarvosdk_upload_bytes counter\n"
      "tarvosdk_upload_bytes 10737418240\n"
      "# HELP tarvosdk_prefetch_cache_size prefetch cache size\n"
      "# TYPE tarvosdk_prefetch_cache_size gauge\n"
      "tarvosdk_prefetch_cache_size 3\n"
      "# HELP tarvosdk_memory_stats_io_buffer_ratio io buffer ratio\n"
      "# TYPE tarvosdk_memory_stats_io_buffer_ratio gauge\n"
      "tarvosdk_memory_stats_io_buffer_ratio 0.25\n"
      "# HELP tarvosdk_bucket_putObject_count putObject with bucket\n"
      "# TYPE tarvosdk_bucket_putObject_count counter\n"
      "tarvosdk_bucket_putObject_count{bucket=\"plain\"} 2\n"
      "tarvosdk_bucket_putObject_count{bucket=\"q\\\"uo\\\\te\\nd\"} 1\n"
      "# HELP tarvosdk_putObject_latency putObject latency\n"
      "# TYPE tarvosdk_putObject_latency summary\n"
      "tarvosdk_putObject_latency{quantile=\"0.5\"} NaN\n"
      "tarvosdk_putObject_latency{quantile=\"0.99\"} NaN\n"
      "tarvosdk_putObject_latency_sum 100\n"
      "tarvosdk_putObject_latency_count 4\n"
      "# HELP tarvosdk_bucket_qos_delay_latency qos delay\\nlatency \\\\ms\n"
      "# TYPE tarvosdk_bucket_qos_delay_latency summary\n"
      "tarvosdk_bucket_qos_delay_latency{bucket=\"b1\",quantile=\"0.5\"} NaN\n"
      "tarvosdk_bucket_qos_delay_latency_sum{bucket=\"b1\"} 3\n"
      "tarvosdk_bucket_qos_delay_latency_count{bucket=\"b1\"} 1\n"
      "# HELP tarvosdk_sizes sizes\n"
      "# TYPE tarvosdk_sizes histogram\n"
      "tarvosdk_sizes_bucket{le=\"1\"} 1\n"
      "tarvosdk_sizes_bucket{le=\"10\"} 2\n"
      "tarvosdk_sizes_bucket{le=\"+Inf\"} 3\n"
      "tarvosdk_sizes_sum 55.5\n"
      "tarvosdk_sizes_count 3\n";
  std::string text = prometheus();
  // The two series of the labelled counter may come in either order.
  const std::string a = "tarvosdk_bucket_putObject_count{bucket=\"plain\"} 2\n";
  // This is the line as rendered, with the label value already escaped; the raw value would not be
  // found in the text.
  const std::string b = "tarvosdk_bucket_putObject_count{bucket=\"q\\\"uo\\\\te\\nd\"} 1\n";
  // The swap is valid only because the two lines are adjacent: it overwrites b.size() + a.size()
  // bytes from the start of b with the same number of bytes. If either line is missing the text is
  // left alone and the comparison fails on it.
  if (const size_t pb = text.find(b), pa = text.find(a); pb != std::string::npos && pa != std::string::npos && pb < pa) {
    text.replace(pb, b.size() + a.size(), a + b);
  }
  EXPECT_EQ(text, expected);
}

TEST_F(MetricRenderTest, QuantilesRenderWhileTheWindowHoldsObservations) {
  // This summary is not registered, so it is snapshotted directly. It is filled after SetUp()
  // moved the clock to 61000, so its observations are inside the window.
  auto fresh = std::make_shared<Summary>("tarvosdk_getObject_latency", "getObject latency",
                                         std::vector<double>{0.5, 1}, 60, clock);
  // With two equal observations every quantile must print as exactly 8, not as a nearby value
  // standing for a range.
  fresh->observe(8);
  fresh->observe(8);
  std::string out;
  MetricSnapshot s;
  fresh->snapshot(nullptr, s);
  appendPrometheus(out, s);
  EXPECT_NE(out.find("tarvosdk_getObject_latency{quantile=\"0.5\"} 8\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tarvosdk_getObject_latency{quantile=\"1\"} 8\n"), std::string::npos) << out;
}

TEST_F(MetricRenderTest, JsonParsesAndCarriesEverySeries) {
  const std::string text = json();
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  ASSERT_FALSE(doc.HasParseError()) << text;
  ASSERT_TRUE(doc.IsArray());
  // Eight metrics are registered and seven were updated.
  ASSERT_EQ(doc.Size(), 7u) << "the never-updated counter is left out";
  std::map<std::string, const rapidjson::Value*> byName;
  // The map holds pointers into doc, so doc must outlive it and must not be changed while they are
  // in use.
  for (const auto& m : doc.GetArray()) byName[m["name"].GetString()] = &m;

  const auto& upload = *byName.at("tarvosdk_upload_bytes");
  EXPECT_STREQ(upload["type"].GetString(), "counter");
  // A series without labels leaves the key out altogether; it does not carry an empty object.
  EXPECT_FALSE(upload["metrics"][0].HasMember("labels"));
  // GetInt64 needs a number that was parsed as an integer, so the value must be written without a
  // fraction or an exponent.
  EXPECT_EQ(upload["metrics"][0]["value"].GetInt64(), int64_t{5} << 31);

  const auto& puts = (*byName.at("tarvosdk_bucket_putObject_count"))["metrics"];
  ASSERT_EQ(puts.Size(), 2u);
  // A set is used because the order of the two series is not fixed. The parser undoes the
  // escaping, so the raw label value must come back.
  std::set<std::string> buckets;
  for (const auto& s : puts.GetArray()) buckets.insert(s["labels"]["bucket"].GetString());
  EXPECT_EQ(buckets, (std::set<std::string>{"plain", "q\"uo\\te\nd"}));

  const auto& latency = (*byName.at("tarvosdk_putObject_latency"))["metrics"][0];
  // JSON has no NaN, so null stands where the Prometheus text prints NaN.
  EXPECT_TRUE(latency["quantiles"][0]["value"].IsNull()) << "an empty window has no quantile value";
  EXPECT_EQ(latency["quantiles"][1]["quantile"].GetDouble(), 0.99);
  EXPECT_EQ(latency["count"].GetUint64(), 4u);
  EXPECT_EQ(latency["sum"].GetDouble(), 100);

  EXPECT_STREQ((*byName.at("tarvosdk_bucket_qos_delay_latency"))["help"].GetString(), "qos delay\nlatency \\ms");
  EXPECT_EQ((*byName.at("tarvosdk_memory_stats_io_buffer_ratio"))["metrics"][0]["value"].GetDouble(), 0.25);
  const auto& sizes = (*byName.at("tarvosdk_sizes"))["metrics"][0]["buckets"];
  // JSON has no infinity either, so the bound is a string. Two finite bounds give three buckets,
  // and the last one counts all 3 observations.
  EXPECT_STREQ(sizes[2]["le"].GetString(), "+Inf");
  EXPECT_EQ(sizes[2]["count"].GetUint64(), 3u);
}

TEST_F(MetricRenderTest, EmptySelectionsRenderEmpty) {
  EXPECT_EQ(renderJson({}), "[]");
  EXPECT_EQ(renderPrometheus({}), "");
  MetricFilterOptions none;
  // The pattern matches no registered name, so filtering everything out must give the same valid
  // empty array as having no metrics at all.
  none.nameRegex.emplace("^no_such_metric$");
  std::vector<MetricSnapshot> out;
  manager.snapshot(&none, out);
  EXPECT_EQ(renderJson(out), "[]");
}

TEST(MetricFormatTest, NumbersAndEscapes) {
  // 0.1 has no exact binary form; the short text is expected, not the long digits of the stored
  // double.
  EXPECT_EQ(formatNumber(0.1), "0.1");
  EXPECT_EQ(formatNumber(1e21), "1e+21");
  EXPECT_EQ(formatNumber(std::nan("")), "NaN");
  EXPECT_EQ(formatNumber(-INFINITY), "-Inf");
  // The input holds one backslash, one quote and one newline. Each becomes a two-character escape,
  // and the backslashes added for the others must not be escaped again.
  EXPECT_EQ(escapeLabelValue("a\\b\"c\nd"), "a\\\\b\\\"c\\nd");
}

}  // namespace
}  // namespace qvrt::metric
