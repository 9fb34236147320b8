// The stream open and close counters of the file-system store at metrics levels 0 and 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "core/qvo_metrics_service.h"
#include "core/qvo_store_core.h"
#include "front_stream_fixture.h"

namespace nsfront {
namespace {

// The open and close counters, in a process of their own since the metrics level is set once per
// process: at level 0 nothing is counted; at level 1 each open and close of a stream counts once
// by kind, and a close ends the stream's "uuid" series whatever became of the stream.
class NsFrontMetrics : public FrontWriteFixture {
 protected:
  static std::map<std::string, int64_t> streamCounters() {
    std::map<std::string, int64_t> out;
    std::istringstream in(QvoStoreCore::getInstance().getMetricsService()->dumpPrometheus(QvoMetricsDumperType::STATIC));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("tarvosdk_", 0) != 0 || line.find("_stream_") == std::string::npos) continue;
      const size_t space = line.find(' ');
      out[line.substr(0, space)] = std::stoll(line.substr(space + 1));
    }
    return out;
  }
  static bool seriesOf(const std::string& uuid) {
    return QvoStoreCore::getInstance().getMetricsService()->dumpPrometheus(QvoMetricsDumperType::DYNAMIC).find(
               "\"" + uuid + "\"") != std::string::npos;
  }
};

TEST_F(NsFrontMetrics, OpenAndCloseCountersByLevel) {
  const auto& metrics = QvoStoreCore::getInstance().getMetricsService();
  ASSERT_EQ(metrics->getMetricsLevel(), 0);
  writeFile("/d/m0", kWriteCreate, "level zero");
  EXPECT_EQ(readBack("/d/m0"), "level zero");
  metrics->init(1, false, 60, staging.path(), staging.path(), 1 << 20, 10000, false, 1, false, false, false, 60000,
                false);
  ASSERT_EQ(metrics->getMetricsLevel(), 1);
  EXPECT_EQ(streamCounters(), (std::map<std::string, int64_t>{})) << "counted at level 0";

  qvo_handle_ctx_t w = openWith("/d/m1", kWriteCreate, {{"QVO_OPEN_OPTS_READ_WRITE_UUID", "metrics-writer"}});
  ASSERT_NE(w, nullptr) << message();
  metrics->incCounter(QvoMetricsType::DYNAMIC, "tarvosdk_stream_putObject_count", {"metrics-writer"}, 1);
  ASSERT_TRUE(seriesOf("metrics-writer"));
  EXPECT_EQ(qvo_write(w, "level one", 9, nullptr), 9);
  EXPECT_TRUE(qvo_close(w, nullptr)) << text(w);
  EXPECT_FALSE(seriesOf("metrics-writer"));
  // A failed open counts nothing.
  EXPECT_EQ(openWith("/d/m1", kWriteCreate), nullptr);
  EXPECT_EQ(readBack("/d/m1"), "level one");
  EXPECT_EQ(streamCounters(), (std::map<std::string, int64_t>{{"tarvosdk_read_stream_close_count", 1},
                                                             {"tarvosdk_read_stream_open_count", 1},
                                                             {"tarvosdk_write_stream_close_count", 1},
                                                             {"tarvosdk_write_stream_open_count", 1}}));
}

}  // namespace
}  // namespace nsfront
