/*
 * Drives the one shared metrics instance through adds, reports and confirmations, and checks the
 * JSON text meant for a heartbeat. The instance outlives a test, so each test starts from
 * baseline() and expects increments since then or differences from saved values. A report holds
 * the counters less the last confirmed values. Building a report does not move those values; the
 * confirming call does. The order is therefore add, report, confirm, and what a report left
 * unconfirmed shows up again in the next one.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <map>
#include <thread>

#include "client/qvfsx_client_metrics_system.h"

namespace {

using Sys = QvfsxClientMetricsSystem;

// Member names in the report carry this prefix, so "local_read_bytes" becomes
// "vozedevo_node_client_local_read_bytes". The exposed variables use a different prefix, so this
// helper does not fit them.
std::string key(const char* name) { return std::string("vozedevo_node_client_") + name; }

// Collection on, the exposed counters reset and every reported counter confirmed as it stands,
// so the next report holds only what a test adds.
std::shared_ptr<Sys> baseline() {
  // The order matters: the report is built after the reset so that it captures the zeroed values,
  // and the confirmation then makes that capture the base. Confirming without a fresh report would
  // settle an older capture.
  auto sys = Sys::getInstance();
  sys->initMetrics(true);
  sys->reset();
  sys->reportJsonIncrementMetricsDuringHeartBeatCall();
  sys->updateLastReportMetricsMapAfterSuccessHeartBeatToNsOperation();
  return sys;
}

// A text that is not a JSON object, the empty text of switched-off collection included, records a
// non-fatal failure and yields an empty map, so the helper can also run inside the heartbeat
// thread without ending it.
std::map<std::string, int64_t> parseReport(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  std::map<std::string, int64_t> out;
  if (!doc.IsObject()) {
    ADD_FAILURE() << "not an object: " << text;
    return out;
  }
  for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) out[it->name.GetString()] = it->value.GetInt64();
  return out;
}

TEST(ClientMetrics, CollectionOffAddsNothingAndSendsEmptyText) {
  auto sys = baseline();
  // Compared with saved values and not with zero, because the namespace call counters keep their
  // totals through the reset in baseline().
  std::vector<int64_t> before;
  for (int i = 0; i < Sys::kCounterCount; ++i) before.push_back(sys->counterValue(i));
  // The return value is the resulting state, not a success flag: false here means that collection
  // is now off.
  EXPECT_FALSE(sys->initMetrics(false));
  EXPECT_FALSE(sys->enableMetrics());
  sys->addLocalRead(1, 2);
  sys->addRemoteRead(1, 2);
  sys->addBackendRead(1, 2);
  sys->addSliceletRead(1, 2);
  sys->addCacheWrite(1);
  sys->addAsyncCacheWrite(1);
  sys->addDistGetAttr(1);
  sys->addDistListDir(1);
  for (int i = 0; i < Sys::kCounterCount; ++i) EXPECT_EQ(sys->counterValue(i), before[i]) << i;
  // Empty text means collection is off, while "{}" means it is on with nothing new to tell. Both
  // calls are needed to keep the two apart.
  EXPECT_EQ(*sys->heartbeatReport(), "");
  EXPECT_TRUE(sys->initMetrics(true));
  EXPECT_EQ(*sys->heartbeatReport(), "{}");
  EXPECT_EQ(sys->reportMetrics(), nullptr);
}

TEST(ClientMetrics, FourteenNamesExposedOnce) {
  auto sys = baseline();
  EXPECT_TRUE(sys->initMetrics(true));
  auto exposed = [] {
    std::vector<std::string> names;
    // rfind with position 0 can match just at the start of the name, so a variable that holds the
    // prefix further in is not counted.
    for (const auto& n : qvrt::metric::Variable::list_exposed()) {
      if (n.rfind("zidarizivi_client_report_", 0) == 0) names.push_back(n);
    }
    return names;
  };
  const auto names = exposed();
  // The size check catches surplus or doubled names, which the loop below would let pass since it
  // looks just for the expected ones.
  ASSERT_EQ(names.size(), 14u);
  for (int i = 0; i < Sys::kExposedCount; ++i) {
    EXPECT_NE(std::find(names.begin(), names.end(), std::string("zidarizivi_client_report_") + Sys::kCounterNames[i]),
              names.end())
        << Sys::kCounterNames[i];
  }
  // baseline() zeroed this counter, so the exposed text must be exactly the 300 added here.
  sys->addCacheWrite(300);
  std::string v;
  ASSERT_TRUE(qvrt::metric::Variable::describe_exposed("zidarizivi_client_report_cache_write_bytes", v));
  EXPECT_EQ(v, "300");
  EXPECT_FALSE(sys->initMetrics(false));
  EXPECT_EQ(exposed(), names) << "switching off keeps the names";
  EXPECT_TRUE(sys->initMetrics(true));
}

TEST(ClientMetrics, ReportsRepeatUntilConfirmed) {
  auto sys = baseline();
  // One call feeds three counters: 4096 bytes, 350 of time and one operation. The two equal
  // reports below show that building a report leaves the base where it was.
  sys->addLocalRead(4096, 350);
  const std::string expected =
      R"({"vozedevo_node_client_local_read_bytes":4096,"vozedevo_node_client_local_read_time":350,)"
      R"("vozedevo_node_client_local_read_op_num":1})";
  EXPECT_EQ(*sys->reportJsonIncrementMetricsDuringHeartBeatCall(), expected);
  EXPECT_EQ(*sys->reportJsonIncrementMetricsDuringHeartBeatCall(), expected);
  sys->updateLastReportMetricsMapAfterSuccessHeartBeatToNsOperation();
  EXPECT_EQ(*sys->reportJsonIncrementMetricsDuringHeartBeatCall(), "{}");
}

TEST(ClientMetrics, OnlyNonZeroMembersInTableOrder) {
  auto sys = baseline();
  sys->addCacheWrite(10);
  sys->addAsyncCacheWrite(20);
  EXPECT_EQ(*sys->reportJsonIncrementMetricsDuringHeartBeatCall(), "{}") << "write counters are not reported";
  EXPECT_EQ(sys->counterValue(Sys::kCacheWriteBytes), 10);
  EXPECT_EQ(sys->counterValue(Sys::kAsyncCacheWriteBytes), 20);

  // The calls are made in another order than the expected text, so the order of the members must
  // come from the counter table. A zero argument drops its own member but the operation still
  // counts: the backend read of (0, 0) leaves just its op_num of 1.
  sys->addDistListDir(7);
  sys->addDistGetAttr(120);
  sys->addSliceletRead(5, 6);
  sys->addRemoteRead(1, 0);
  sys->addBackendRead(0, 0);
  EXPECT_EQ(*sys->reportJsonIncrementMetricsDuringHeartBeatCall(),
            R"({"vozedevo_node_client_remote_read_bytes":1,"vozedevo_node_client_remote_read_op_num":1,)"
            R"("vozedevo_node_client_backend_read_op_num":1,)"
            R"("vozedevo_node_client_slicelet_read_bytes":5,"vozedevo_node_client_slicelet_read_time":6,)"
            R"("vozedevo_node_client_slicelet_read_op_num":1,)"
            R"("vozedevo_node_client_dist_get_attr_op_num":1,"vozedevo_node_client_dist_get_attr_time":120,)"
            R"("vozedevo_node_client_dist_list_dir_op_num":1,"vozedevo_node_client_dist_list_dir_time":7})");
}

TEST(ClientMetrics, ResetThenReportHasNoNegativeIncrement) {
  auto sys = baseline();
  sys->addLocalRead(100, 10);
  sys->addDistGetAttr(5);
  sys->reportJsonIncrementMetricsDuringHeartBeatCall();
  sys->updateLastReportMetricsMapAfterSuccessHeartBeatToNsOperation();
  sys->addLocalRead(50, 5);
  // The confirmed base is 100 bytes and this report captures 150. If the later confirmation took
  // 150 as the base after the reset, the next 10 bytes would be reported as 10 - 150 = -140
  // instead of 10.
  sys->reportJsonIncrementMetricsDuringHeartBeatCall();  // pending: the values before the reset
  sys->reset();
  for (int i = 0; i < Sys::kExposedCount; ++i) EXPECT_EQ(sys->counterValue(i), 0) << i;
  sys->updateLastReportMetricsMapAfterSuccessHeartBeatToNsOperation();  // the heartbeat of that report
  sys->addLocalRead(10, 1);
  const auto report = parseReport(*sys->reportJsonIncrementMetricsDuringHeartBeatCall());
  for (const auto& [k, v] : report) EXPECT_GT(v, 0) << k;
  EXPECT_EQ(report.at(key("local_read_bytes")), 10);
  EXPECT_EQ(report.at(key("local_read_time")), 1);
  EXPECT_EQ(report.at(key("local_read_op_num")), 1);
  EXPECT_FALSE(report.count(key("remote_read_bytes")));
  // The namespace call counters are not reset: with the bases forgotten their whole values go.
  EXPECT_EQ(report.at(key("dist_get_attr_op_num")), sys->counterValue(Sys::kDistGetAttrOpNum));
}

// The heartbeat timer builds and confirms reports (some heartbeats unconfirmed) while eight
// reading threads add: the confirmed increments add up to the counters.
TEST(ClientMetrics, ConfirmedIncrementsAddUpUnderConcurrentAdds) {
  auto sys = baseline();
  std::map<std::string, int64_t> start;
  const std::vector<std::pair<int, std::string>> watched = {
      {0, key("local_read_bytes")}, {2, key("local_read_op_num")}, {15, key("dist_get_attr_time")},
      {14, key("dist_get_attr_op_num")}};
  // Starting values are needed because the dist_get_attr counters are not zeroed between tests.
  for (const auto& [i, k] : watched) start[k] = sys->counterValue(i);

  std::atomic<bool> stop{false};
  std::map<std::string, int64_t> confirmed;
  std::thread heartbeat([&] {
    int beat = 0;
    while (!stop.load()) {
      const auto report = parseReport(*sys->reportJsonIncrementMetricsDuringHeartBeatCall());
      // Beats 3, 6, 9 and so on skip both the confirmation and the local sum. Their increments
      // return in the following report, so they are neither lost nor counted twice.
      if (++beat % 3 == 0) continue;  // a heartbeat that did not complete in time
      sys->updateLastReportMetricsMapAfterSuccessHeartBeatToNsOperation();
      for (const auto& [k, v] : report) confirmed[k] += v;
    }
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        sys->addLocalRead(t + 1, 2);
        if (i % 10 == 0) sys->addDistGetAttr(3);
      }
    });
  }
  for (auto& r : readers) r.join();
  stop = true;
  // The confirmed map has no lock, so the main thread may touch it just after this join.
  heartbeat.join();
  // Picks up what was added after the last confirmed beat, including a final beat that was
  // skipped.
  const auto last = parseReport(*sys->reportJsonIncrementMetricsDuringHeartBeatCall());
  sys->updateLastReportMetricsMapAfterSuccessHeartBeatToNsOperation();
  for (const auto& [k, v] : last) confirmed[k] += v;

  // Thread t adds t + 1 bytes 3000 times, which gives 3000 * 36 = 108000 bytes in total.
  EXPECT_EQ(sys->counterValue(0) - start[key("local_read_bytes")], 3000 * (1 + 2 + 3 + 4 + 5 + 6 + 7 + 8));
  for (const auto& [i, k] : watched) {
    EXPECT_EQ(confirmed[k], sys->counterValue(i) - start[k]) << k;
  }
  EXPECT_EQ(*sys->reportJsonIncrementMetricsDuringHeartBeatCall(), "{}");
}

}  // namespace
