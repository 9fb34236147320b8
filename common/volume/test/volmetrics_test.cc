// The stream counters at metrics level 1 (a process of its own: the level is set once per
// process): a volume open counts twice (the volume and the object store's reader), a close once,
// and close drops the stream's labelled series.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/qvo_metrics_service.h"
#include "core/qvo_store_core.h"
#include "helpers/volume_fixture.h"
#include "qvo_api.h"

namespace {

using volume_test::CStore;
using volume_test::VolumeWorld;

int64_t counter(const std::string& name) {
  const std::string text =
      QvoStoreCore::getInstance().getMetricsService()->dumpPrometheus(QvoMetricsDumperType::STATIC);
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("\n" + name + R"((\{\})? ([0-9]+))"))) return 0;
  return std::stoll(m[2].str());
}

TEST(VolumeMetrics, OpenCountsTwiceAndCloseOnce) {
  VolumeWorld world;
  world.seedFile("f", "data");
  auto settings = world.settings();
  settings["fs.vos.metrics.level"] = "1";
  settings["fs.vos.metrics.file.enable"] = "false";
  CStore store(settings);
  ASSERT_EQ(store.code(), 0) << store.message();
  // The first open starts the object store, and with it the metrics service.
  qvo_handle_ctx_t warm = store.open(VolumeWorld::uri("f"));
  ASSERT_NE(warm, nullptr) << store.message();
  qvo_close(warm, nullptr);
  qvo_freeHandleCtx(warm);
  ASSERT_EQ(QvoStoreCore::getInstance().getMetricsService()->getMetricsLevel(), 1);

  const int64_t opens = counter("tarvosdk_read_stream_open_count");
  const int64_t closes = counter("tarvosdk_read_stream_close_count");
  qvo_handle_ctx_t s = store.open(VolumeWorld::uri("f"));
  ASSERT_NE(s, nullptr) << store.message();
  EXPECT_EQ(counter("tarvosdk_read_stream_open_count"), opens + 2);
  EXPECT_TRUE(qvo_close(s, nullptr));
  EXPECT_EQ(counter("tarvosdk_read_stream_close_count"), closes + 1);
  qvo_freeHandleCtx(s);
}

}  // namespace
