// The read-ahead metrics sink of file streams against the process-wide metrics service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "core/io/qvdc_preread_metrics.h"
#include "core/io/qvfs_preread_metrics.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_store_core.h"
#include "testing/log_capture.h"

namespace {

constexpr const char* kDynamicCounter = "tarvosdk_stream_prefetch_sync_fetch_count";
constexpr const char* kStaticCounter = "tarvosdk_prefetch_sync_fetch_count";
constexpr const char* kStaticGauge = "tarvosdk_prefetch_coroutine_count";
constexpr const char* kStaticSummary = "tarvosdk_prefetch_fetch_size";

const std::shared_ptr<QvoMetricsService>& service() { return QvoStoreCore::getInstance().getMetricsService(); }

// The service records reports up to `level`; it keeps its first level for the life of the process.
void startMetrics(int32_t level) {
  service()->init(level, false, 15, "/nonexistent", "/nonexistent", 2097152, 100000, false, 16, false, false, false,
                  600, true);
}

// A sample's value in the Prometheus text: the plain series when `uuid` is null, else the series
// labelled with it; -1 when absent.
double sample(const std::string& name, const char* uuid = nullptr) {
  const std::string text = service()->dumpPrometheus(QvoMetricsDumperType::ALL);
  const std::string prefix = uuid ? name + "{uuid=\"" + uuid + "\"} " : name + " ";
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size()));
  }
  return -1;
}

// In a fresh process: starts the service at `serviceLevel`, reports once per kind at each level 0
// to 3 with that level as the value, and exits 0 when exactly the reports at or below the service's
// level arrived (none while metrics are off), else prints what differs and exits 1.
[[noreturn]] void reportAtEveryLevel(int32_t serviceLevel) {
  startMetrics(serviceLevel);
  auto uuid = std::make_shared<std::string>("lvl");
  QvfsPrereadMetrics metrics(uuid);
  double counted = 0, dynamicCounted = 0, gauge = -1, summaries = 0;
  for (int32_t level = 0; level <= 3; ++level) {
    const int64_t value = 1 << (2 * level);  // 1, 4, 16, 64: the sum tells which levels arrived
    metrics.incCounter(QvoMetricsType::STATIC, kStaticCounter, value, level);
    metrics.incCounter(QvoMetricsType::DYNAMIC, kDynamicCounter, value, level);
    metrics.setGauge(QvoMetricsType::STATIC, kStaticGauge, static_cast<double>(value), level);
    metrics.updateSummary(QvoMetricsType::STATIC, kStaticSummary, static_cast<double>(value), level);
    if (serviceLevel > 0 && level <= serviceLevel) {
      counted += static_cast<double>(value);
      dynamicCounted += static_cast<double>(value);
      gauge = static_cast<double>(value);
      summaries += 1;
    }
  }
  bool ok = true;
  auto expect = [&](const std::string& what, double actual, double expected) {
    // A series never touched is absent (or 0 for pre-registered static metrics).
    if (actual == expected || (expected == 0 && actual == -1) || (expected == -1 && actual == 0)) return;
    std::cerr << what << ": " << actual << " instead of " << expected << "\n";
    ok = false;
  };
  expect(kStaticCounter, sample(kStaticCounter), counted);
  expect(kDynamicCounter, sample(kDynamicCounter, "lvl"), dynamicCounted);
  expect(kStaticGauge, sample(kStaticGauge), gauge == -1 ? 0 : gauge);
  expect(std::string(kStaticSummary) + "_count", sample(std::string(kStaticSummary) + "_count"), summaries);
  std::cerr.flush();
  std::_Exit(ok ? 0 : 1);
}

class PrereadMetricsLevelTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(PrereadMetricsLevelTest, OnlyReportsAtOrBelowTheServiceLevelArrive) {
  EXPECT_EXIT(reportAtEveryLevel(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Levels, PrereadMetricsLevelTest, ::testing::Values(0, 1, 3),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

class PrereadMetricsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static std::once_flag once;
    std::call_once(once, [] { startMetrics(3); });
  }
};

TEST_F(PrereadMetricsTest, DynamicSeriesCarryTheStreamUuidAndStaticSeriesNone) {
  auto first = std::make_shared<std::string>("stream-a");
  QvfsPrereadMetrics a(first);
  QvfsPrereadMetrics b(std::make_shared<std::string>("stream-b"));
  EXPECT_EQ(a.getUUID(), first);  // the same shared string, not a copy

  const double staticBefore = std::max(0.0, sample(kStaticCounter));
  a.incCounter(QvoMetricsType::DYNAMIC, kDynamicCounter, 3, 1);
  b.incCounter(QvoMetricsType::DYNAMIC, kDynamicCounter, 5, 1);
  a.incCounter(QvoMetricsType::DYNAMIC, kDynamicCounter, 4, 2);
  EXPECT_EQ(sample(kDynamicCounter, "stream-a"), 7);
  EXPECT_EQ(sample(kDynamicCounter, "stream-b"), 5);
  // A static report adds to the one unlabelled series, whichever stream sends it.
  a.incCounter(QvoMetricsType::STATIC, kStaticCounter, 2, 1);
  b.incCounter(QvoMetricsType::STATIC, kStaticCounter, 6, 1);
  EXPECT_EQ(sample(kStaticCounter), staticBefore + 8);
  EXPECT_EQ(sample(kDynamicCounter, "stream-a"), 7);
}

TEST_F(PrereadMetricsTest, ReportsOfAnUnknownTypeAreDropped) {
  QvfsPrereadMetrics metrics(std::make_shared<std::string>("typed"));
  const auto other = static_cast<QvoMetricsType>(2);
  metrics.incCounter(QvoMetricsType::DYNAMIC, kDynamicCounter, 1, 1);
  const double staticCount = std::max(0.0, sample(kStaticCounter));
  const double summaries = std::max(0.0, sample(std::string(kStaticSummary) + "_count"));
  metrics.setGauge(QvoMetricsType::STATIC, kStaticGauge, 11, 1);
  metrics.incCounter(other, kDynamicCounter, 100, 1);
  metrics.incCounter(other, kStaticCounter, 100, 1);
  metrics.setGauge(other, kStaticGauge, 99, 1);
  metrics.updateSummary(other, kStaticSummary, 1, 1);
  metrics.updateHistogram(other, kStaticSummary, 1, 1);
  EXPECT_EQ(sample(kDynamicCounter, "typed"), 1);
  EXPECT_EQ(sample(kStaticCounter), staticCount);
  EXPECT_EQ(sample(kStaticGauge), 11);
  EXPECT_EQ(std::max(0.0, sample(std::string(kStaticSummary) + "_count")), summaries);
}

TEST_F(PrereadMetricsTest, WithoutUuidDynamicSeriesUseAnEmptyLabel) {
  QvfsPrereadMetrics metrics(nullptr);
  EXPECT_EQ(metrics.getUUID(), nullptr);
  const double before = std::max(0.0, sample(kDynamicCounter, ""));
  metrics.incCounter(QvoMetricsType::DYNAMIC, kDynamicCounter, 2, 1);
  EXPECT_EQ(sample(kDynamicCounter, ""), before + 2);
}

TEST_F(PrereadMetricsTest, TraceLinesNameTheStreamSinkAndEveryArgument) {
  qvo::testing::LogCapture log;
  QvfsPrereadMetrics(std::make_shared<std::string>("u-1")).updateSummary(QvoMetricsType::DYNAMIC, "m", 2.5, 3);
  QvfsPrereadMetrics(nullptr).incCounter(QvoMetricsType::STATIC, "n", 7, 1);
  // The object-store streams' sink keeps its own wording.
  QvdcPrereadMetrics(nullptr).setGauge(QvoMetricsType::STATIC, "g", 4, 2);
  EXPECT_TRUE(log.contains("QvfsPrereadMetrics updateSummary type: 1 ,name: m ,value: 2.5 ,level: 3 ,uuid: u-1"))
      << log.text();
  EXPECT_TRUE(log.contains("QvfsPrereadMetrics incCounter type: 0 ,name: n ,value: 7 ,level: 1 ,uuid: \n"))
      << log.text();
  EXPECT_TRUE(log.contains("QvdcPrereadMetrics setGauge type:0,name: g,value: 4,level: 2,uuid: <null>")) << log.text();
}

}  // namespace
