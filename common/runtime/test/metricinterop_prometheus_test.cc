// The Prometheus text read back by an independent parser (python3-prometheus-client): every
// sample, label value and number must come out as rendered.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <memory>
#include <string>

#include "runtime/metric/clock.h"
#include "runtime/metric/counter.h"
#include "runtime/metric/dynamic.h"
#include "runtime/metric/histogram.h"
#include "runtime/metric/manager.h"
#include "runtime/metric/render.h"
#include "runtime/metric/summary.h"

namespace qvrt::metric {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Prints one JSON object per sample: family name and type, sample name, labels, value as text.
constexpr const char* kScript = R"(
import json, sys
from prometheus_client.parser import text_string_to_metric_families
text = open(sys.argv[1]).read()
for family in text_string_to_metric_families(text):
    for s in family.samples:
        print(json.dumps({"family": family.name, "type": family.type, "documentation": family.documentation,
                          "name": s.name, "labels": s.labels, "value": repr(s.value)}))
)";

// Writes the text and the script to a new temporary directory, runs Python on them and returns
// what it printed. Failures are returned as text too; that text is not JSON, so the caller's parse
// check fails and shows it.
std::string runParser(const std::string& text) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/qvo-prom-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return "mkdtemp failed";
  const std::string input = std::string(dir) + "/metrics.prom";
  const std::string script = std::string(dir) + "/parse.py";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the parser opens it.
  std::ofstream(input) << text;
  std::ofstream(script) << kScript;
  std::string out;
  // The redirection sends Python's error output into the same pipe, so a traceback ends up in the
  // returned text.
  if (FILE* p = ::popen((std::string(kPython) + " " + script + " " + input + " 2>&1").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    // pclose waits for the child and returns its wait status, not the plain exit code: an exit
    // code of 1 shows as 256.
    const int status = ::pclose(p);
    if (status != 0) out = "parser failed (" + std::to_string(status) + "): " + out;
  }
  // The files go first because rmdir removes only an empty directory.
  std::remove(input.c_str());
  std::remove(script.c_str());
  ::rmdir(dir);
  return out;
}

TEST(MetricPrometheusInteropTest, IndependentParserReadsEverySample) {
  // A missing interpreter fails the test; it is not skipped.
  ASSERT_EQ(::access(kPython, X_OK), 0) << "scripts/setup.sh installs python3 and python3-prometheus-client";
  auto clock = std::make_shared<ManualClock>(0);
  MetricManager manager;
  auto bytes = std::make_shared<Counter>("tarvosdk_upload_bytes", "upload total bytes");
  auto codes = std::make_shared<DynamicCounter>("tarvosdk_code_httpclient_count", "httpclient code count",
                                                std::vector<std::string>{"code"}, clock);
  auto buckets = std::make_shared<DynamicCounter>("tarvosdk_bucket_putObject_count", "putObject with \"bucket\"",
                                                  std::vector<std::string>{"bucket"}, clock);
  auto ratio = std::make_shared<DoubleGauge>("tarvosdk_memory_stats_io_buffer_ratio", "io buffer ratio");
  auto latency = std::make_shared<Summary>("tarvosdk_putObject_latency", "putObject latency",
                                           std::vector<double>{0.5, 0.9, 0.95, 0.99}, 60, clock);
  auto idle = std::make_shared<DynamicSummary>("tarvosdk_bucket_qos_delay_latency", "qos delay latency",
                                               std::vector<std::string>{"bucket"}, std::vector<double>{0.5}, 60,
                                               clock);
  auto sizes = std::make_shared<Histogram>("tarvosdk_sizes", "sizes\nin bytes", std::vector<double>{1024, 1048576});
  for (const MetricPtr& m : std::initializer_list<MetricPtr>{bytes, codes, buckets, ratio, latency, idle, sizes}) {
    manager.registerMetric(m);
  }
  // This has to come before the clock moves. The latency observations come after the move, so they
  // stay in their window and give real quantiles.
  idle->observe({"b"}, 1);
  clock->advance(120000);  // the idle window is empty: NaN quantiles
  // 3 * 2^31 is 6442450944, more than 32 bits can hold, and it must come back to the last digit.
  bytes->inc(int64_t{3} << 31);
  codes->inc({"200"}, 7);
  codes->inc({"6404"}, 1);
  // The quote, the backslash and the newline must survive escaping by the renderer and unescaping
  // by the parser.
  const std::string tricky = "we\"ird\\bucket\nname";
  buckets->inc({tricky}, 2);
  ratio->set(0.125);
  for (int i = 1; i <= 100; ++i) latency->observe(i);
  sizes->observe(10);
  // 1 << 21 is 2097152, above the largest bound of 1048576, so only the +Inf bucket counts it.
  sizes->observe(1 << 21);

  std::vector<MetricSnapshot> snapshot;
  manager.snapshot(nullptr, snapshot);
  const std::string text = renderPrometheus(snapshot);
  const std::string parsed = runParser(text);

  std::map<std::string, std::string> values;  // "name{labels}" -> value text
  std::map<std::string, std::string> types;   // family -> type
  std::set<std::string> bucketLabels;
  std::istringstream lines(parsed);
  std::string line;
  size_t samples = 0;
  // One line is one sample even for the tricky bucket name, because json.dumps writes its newline
  // as an escape.
  while (std::getline(lines, line)) {
    rapidjson::Document d;
    d.Parse(line.c_str());
    ASSERT_FALSE(d.HasParseError()) << "parser output: " << parsed << "\ntext:\n" << text;
    std::string key = d["name"].GetString();
    std::string labels;
    for (const auto& l : d["labels"].GetObject()) {
      if (std::string(l.name.GetString()) == "bucket") bucketLabels.insert(l.value.GetString());
      // Labels are joined in the order in which the parser lists them, so the lookup keys below
      // must name bucket before quantile.
      labels += std::string(l.name.GetString()) + "=" + l.value.GetString() + ";";
    }
    // The value is Python's repr of a float, which is why whole numbers are expected as "1.0" and
    // NaN as "nan".
    values[key + "{" + labels + "}"] = d["value"].GetString();
    types[d["family"].GetString()] = d["type"].GetString();
    ++samples;
  }
  ASSERT_GT(samples, 0u) << parsed;
  // In the order of registration: one counter, two codes, one bucket, one gauge, four quantiles
  // and one quantile each with sum and count, and three histogram buckets with sum and count.
  // Together that is 19.
  EXPECT_EQ(samples, 1u + 2 + 1 + 1 + (4 + 2) + (1 + 2) + (3 + 2)) << parsed;
  // The parser names counter samples with "_total".
  EXPECT_EQ(values["tarvosdk_upload_bytes_total{}"], "6442450944.0");
  EXPECT_EQ(values["tarvosdk_code_httpclient_count_total{code=6404;}"], "1.0");
  EXPECT_EQ(values["tarvosdk_bucket_putObject_count_total{bucket=" + tricky + ";}"], "2.0");
  // The set merges repeats: "b" comes from all samples of the idle summary, the tricky name from
  // the one counter series.
  EXPECT_EQ(bucketLabels, (std::set<std::string>{tricky, "b"}));
  EXPECT_EQ(values["tarvosdk_memory_stats_io_buffer_ratio{}"], "0.125");
  // A key that was not parsed yields an empty string here, and std::stod throws on that, so a
  // missing sample cannot pass as a number.
  EXPECT_NEAR(std::stod(values["tarvosdk_putObject_latency{quantile=0.5;}"]), 50, 1);
  EXPECT_NEAR(std::stod(values["tarvosdk_putObject_latency{quantile=0.99;}"]), 99, 2);
  EXPECT_EQ(values["tarvosdk_putObject_latency_count{}"], "100.0");
  // The sum of 1 to 100 is 5050.
  EXPECT_EQ(values["tarvosdk_putObject_latency_sum{}"], "5050.0");
  EXPECT_EQ(values["tarvosdk_bucket_qos_delay_latency{bucket=b;quantile=0.5;}"], "nan");
  // Buckets are cumulative, so +Inf holds both observations, while the 1024 bucket holds only the
  // 10.
  EXPECT_EQ(values["tarvosdk_sizes_bucket{le=+Inf;}"], "2.0");
  EXPECT_EQ(values["tarvosdk_sizes_bucket{le=1024;}"], "1.0");
  // Types are stored by family name, so one lookup covers the quantile, sum and count samples
  // together.
  EXPECT_EQ(types["tarvosdk_putObject_latency"], "summary");
  EXPECT_EQ(types["tarvosdk_sizes"], "histogram");
  EXPECT_EQ(types["tarvosdk_memory_stats_io_buffer_ratio"], "gauge");
}

}  // namespace
}  // namespace qvrt::metric
