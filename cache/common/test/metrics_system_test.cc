#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <thread>

#include "common/qvfsx_metrics_system.h"

namespace {

using Map = QvfsxMetricsSystem::PlainMap;

class PlainMetricsSystem : public QvfsxMetricsSystem {
 public:
  bool initMetrics(bool enable) override { return enable; }
  StrPtr reportMetrics() override { return nullptr; }
};

std::shared_ptr<std::string> txt(const std::string& s) { return std::make_shared<std::string>(s); }

TEST(MetricsSystemReport, GenericWalkReportsIncrementsOfMatchingIntegers) {
  PlainMetricsSystem sys;
  EXPECT_EQ(*sys.reportJsonIncrementMetricsDuringHeartBeatCall(), "{}") << "nothing exposed matches";

  qvrt::metric::Adder counter, otherName;
  qvrt::metric::StringStatus text;
  qvrt::metric::IntStatus status;
  ASSERT_EQ(counter.expose("vozedevo_node_gen_count"), 0);
  ASSERT_EQ(otherName.expose("zidarizivi_gen_count"), 0);
  ASSERT_EQ(text.expose("vozedevo_node_gen_text"), 0);
  ASSERT_EQ(status.expose("vozedevo_node_gen_status", qvrt::metric::DISPLAY_ON_HTML), 0);
  text.set_value("12");
  status.set_value(3);
  otherName << 99;
  counter << 10;
  EXPECT_EQ(*sys.reportJsonIncrementMetricsDuringHeartBeatCall(), R"({"vozedevo_node_gen_count":10})")
      << "strings and other names left out; every display is walked";
  EXPECT_EQ(*sys.reportJsonIncrementMetricsDuringHeartBeatCall(), R"({"vozedevo_node_gen_count":10})")
      << "unconfirmed: the same increment again";
  Map last;
  sys.getLastReportedMetrics(last);
  EXPECT_TRUE(last.empty()) << "a name not yet confirmed is not entered";
  sys.updateLastReportMetricsMapAfterSuccessHeartBeatToNsOperation();
  counter << 5;
  EXPECT_EQ(*sys.reportJsonIncrementMetricsDuringHeartBeatCall(), R"({"vozedevo_node_gen_count":5})");
  sys.updateLastReportMetricsMapAfterSuccessHeartBeatToNsOperation();
  EXPECT_EQ(*sys.reportJsonIncrementMetricsDuringHeartBeatCall(), "{}");
  sys.updateLastReportMetricsMapAfterSuccessHeartBeatToNsOperation();
  counter << 1;
  sys.reportJsonIncrementMetricsDuringHeartBeatCall();
  counter << 2;
  EXPECT_EQ(*sys.reportJsonIncrementMetricsDuringHeartBeatCall(), R"({"vozedevo_node_gen_count":3})");
  sys.updateLastReportMetricsMapAfterSuccessHeartBeatToNsOperation();
  counter << 4;
  EXPECT_EQ(*sys.reportJsonIncrementMetricsDuringHeartBeatCall(), R"({"vozedevo_node_gen_count":4})")
      << "after confirming the second, only newer growth";
  sys.getLastReportedMetrics(last);
  EXPECT_EQ(last, (Map{{"vozedevo_node_gen_count", 18}}));
}

TEST(MetricsSystemReceive, HandlersSumIncrementsPerName) {
  PlainMetricsSystem sys;
  EXPECT_TRUE(sys.handleReportMetricsWithNSHeartBeatCall(txt(R"({"a":3})")));
  EXPECT_TRUE(sys.handleReportMetricsWithNSHeartBeatCall(txt(R"({"a":4,"b":1})")));
  Map last{{"stale", 1}}, delta{{"stale", 1}};
  sys.getLastReportedMetrics(last);
  sys.getLastReportedMetricsDelta(delta);
  EXPECT_EQ(last, (Map{{"a", 7}, {"b", 1}})) << "the caller's map is replaced";
  EXPECT_EQ(delta, (Map{{"a", 7}, {"b", 1}}));
  sys.clearLastReportedMetricsDelta();
  sys.getLastReportedMetricsDelta(delta);
  EXPECT_TRUE(delta.empty());
  sys.getLastReportedMetrics(last);
  EXPECT_EQ(last, (Map{{"a", 7}, {"b", 1}}));

  EXPECT_TRUE(sys.handleReportMetricsWithSTSHeartBeatCall(txt(R"({"a":3,"c":-2})")));
  sys.getLastReportedMetrics(last);
  sys.getLastReportedMetricsDelta(delta);
  EXPECT_EQ(last, (Map{{"a", 7}, {"b", 1}})) << "the storage form touches only the deltas";
  EXPECT_EQ(delta, (Map{{"a", 3}, {"c", -2}}));

  for (const char* bad : {"not json", "{\"a\":", "", "[1,2]", "7", R"({"a":"5"})", R"({"a":1.5})",
                          R"({"a":18446744073709551615})"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(sys.handleReportMetricsWithNSHeartBeatCall(txt(bad)));
    EXPECT_TRUE(sys.handleReportMetricsWithSTSHeartBeatCall(txt(bad)));
    Map l, d;
    sys.getLastReportedMetrics(l);
    sys.getLastReportedMetricsDelta(d);
    EXPECT_EQ(l, last);
    EXPECT_EQ(d, delta);
  }
  EXPECT_TRUE(sys.handleReportMetricsWithNSHeartBeatCall(nullptr));
  EXPECT_TRUE(sys.handleReportMetricsWithNSHeartBeatCall(txt(R"({"a":"x","b":2})")));
  sys.getLastReportedMetrics(last);
  EXPECT_EQ(last.at("b"), 3) << "an integer member beside a bad one still counts";
  EXPECT_TRUE(sys.addDelta());
}

TEST(MetricsSystemReceive, ConcurrentReportsAreAllCounted) {
  PlainMetricsSystem sys;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        if (t % 2) {
          sys.handleReportMetricsWithNSHeartBeatCall(txt(R"({"n":1,"s":2})"));
        } else {
          sys.handleReportMetricsWithSTSHeartBeatCall(txt(R"({"n":1})"));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  Map last, delta;
  sys.getLastReportedMetrics(last);
  sys.getLastReportedMetricsDelta(delta);
  EXPECT_EQ(last, (Map{{"n", 2000}, {"s", 4000}}));
  EXPECT_EQ(delta, (Map{{"n", 4000}, {"s", 4000}}));
}

}  // namespace
