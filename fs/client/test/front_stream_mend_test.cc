// Writing streams that must not report what they did not store: a failed close or flush fails
// the stream for good.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/qvo_metrics_service.h"
#include "core/qvo_store_core.h"
#include "front_stream_fixture.h"

namespace nsfront {
namespace {

// The process-wide stream close counter of writers; metrics are turned on at level 1 the first
// time (the level is set once per process).
int64_t mendWriteCloses(const std::string& dir) {
  const auto& metrics = QvoStoreCore::getInstance().getMetricsService();
  if (metrics->getMetricsLevel() == 0) {
    metrics->init(1, false, 60, dir, dir, 1 << 20, 10000, false, 1, false, false, false, 60000, false);
  }
  std::istringstream in(metrics->dumpPrometheus(QvoMetricsDumperType::STATIC));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("tarvosdk_write_stream_close_count ", 0) == 0) return std::stoll(line.substr(line.find(' ') + 1));
  }
  return 0;
}

// The normal stream (false) and the delta stream of a store that forces random writes (true).
class MendWykeFailedWrite : public FrontWriteFixture, public ::testing::WithParamInterface<bool> {
 protected:
  Settings settings() const override {
    Settings s = FrontWriteFixture::settings();
    if (GetParam()) s["fs.wyke.delta.enable"] = "true";
    return s;
  }
};

// A refused completion, a completion answered false and a refused flush each fail the stream for
// good: the second close, a write, a flush and a tell report the first failure, the close counter
// counts the stream once, and (where the service applied nothing) the file stays under
// construction.
TEST_P(MendWykeFailedWrite, AFailedCloseOrFlushFailsTheStreamForGood) {
  const bool delta = GetParam();
  struct Way {
    const char* name;
    const char* request;
    NamespaceReplyFault fault;
    bool flushFirst;
    bool applied;  // the service did complete the file
  } ways[] = {
      {"completion refused", delta ? "deltaCompleteFile" : "completeFile",
       NamespaceReplyFault::errCode(30005, "complete+refused"), false, false},
      {"completion answered false", delta ? "deltaCompleteFile" : "completeFile",
       NamespaceReplyFault::replaceElement("result", "false"), false, true},
      {"flush refused", delta ? "deltaAddBlock" : "fsyncFile", NamespaceReplyFault::errCode(30005, "sync+refused"),
       true, false},
  };
  int n = 0;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const std::string path = "/d/failed" + std::to_string(n++);
    qvo_handle_ctx_t w = openWith(path, kWriteCreate);
    ASSERT_NE(w, nullptr) << message();
    ASSERT_EQ(qvo_write(w, "abc", 3, nullptr), 3) << text(w);
    const int64_t closes = mendWriteCloses(staging.path());
    ns.addReplyFaults(way.request, {way.fault});
    if (way.flushFirst) {
      EXPECT_FALSE(qvo_flush(w, nullptr));
    }
    EXPECT_FALSE(qvo_close(w, nullptr));
    const int first = code(w);
    const std::string why = text(w);
    ASSERT_NE(first, 0);
    EXPECT_EQ(mendWriteCloses(staging.path()), closes + 1);

    EXPECT_FALSE(qvo_close(w, nullptr)) << "a second close reported the file as stored";
    EXPECT_EQ(code(w), first);
    EXPECT_EQ(text(w), why);
    EXPECT_LE(qvo_write(w, "def", 3, nullptr), 0);
    EXPECT_EQ(code(w), first);
    EXPECT_FALSE(qvo_flush(w, nullptr));
    EXPECT_EQ(code(w), first);
    qvo_tell(w, nullptr);
    EXPECT_EQ(code(w), first);
    EXPECT_EQ(mendWriteCloses(staging.path()), closes + 1) << "the stream was counted as closed twice";
    if (!way.applied) {
      EXPECT_NE(ns.leaseHolder(kBucket, path), "") << "file completed after a failure";
    }
  }
  // A good stream still closes once and counts once; its second close does nothing.
  qvo_handle_ctx_t w = openWith("/d/good", kWriteCreate);
  ASSERT_NE(w, nullptr) << message();
  ASSERT_EQ(qvo_write(w, "abc", 3, nullptr), 3) << text(w);
  const int64_t closes = mendWriteCloses(staging.path());
  EXPECT_TRUE(qvo_close(w, nullptr)) << text(w);
  EXPECT_TRUE(qvo_close(w, nullptr)) << text(w);
  EXPECT_EQ(mendWriteCloses(staging.path()), closes + 1);
  EXPECT_EQ(readBack("/d/good"), "abc");
}

INSTANTIATE_TEST_SUITE_P(MendWykeStreams, MendWykeFailedWrite, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Delta" : "Normal"; });

}  // namespace
}  // namespace nsfront
