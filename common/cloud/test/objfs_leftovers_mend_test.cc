// A writing stream of the object store leaves nothing in its staging directory: a failed close
// removes what the stream staged at once, a stream dropped without close when it goes; in both
// dialects.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/io/qvdc_common_writer.h"
#include "core/io/qvdc_upload_task.h"
#include "helpers/objfs_test_support.h"

namespace {

using objfs_test::ObjfsTest;
using qvo::testing::FakeFault;

class MendObjfsLeftoversTest : public ObjfsTest {
 protected:
  MendObjfsLeftoversTest() {
    char pattern[] = "/tmp/qvdc_left_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    staging_ = made != nullptr ? made : "";
  }
  ~MendObjfsLeftoversTest() override {
    std::error_code ec;
    if (!staging_.empty()) std::filesystem::remove_all(staging_, ec);
  }
  std::map<std::string, std::string> storeSettings() const override {
    return {{"tmp.data.dirs", staging_}, {"blocklet.size.mb", "1"}};
  }
  // Regular files anywhere below the staging directory.
  std::vector<std::string> staged() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(staging_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec)) out.push_back(it->path().filename().string());
    }
    return out;
  }
  void refuseEveryPut() {
    fake().server().addFaults("PUT", "/", std::vector<FakeFault>(64, fake().errorFault(500, "InternalError", "down")));
  }
  // Every request that stores bytes: puts, parts, appends and the upload's steps.
  void refuseEveryUpload() {
    refuseEveryPut();
    fake().server().addFaults("POST", "/", std::vector<FakeFault>(64, fake().errorFault(500, "InternalError", "down")));
  }

  // Writes 100 bytes to `key` opened with `openOptions`, then, with every upload refused, 100 more
  // and the close (synchronous or queued); expects tell to answer -1 with the close's status, also
  // when asked again.
  void expectNoPositionAfterAFailedClose(const std::string& key, const std::map<std::string, std::string>& openOptions,
                                         bool closeAsync = false) {
    const std::string data(100, 'x');
    auto w = open(key, QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY, openOptions);
    ASSERT_TRUE(*w) << status().message;
    ASSERT_EQ(qvo_write(w->ctx(), data.data(), static_cast<int64_t>(data.size()), nullptr),
              static_cast<int64_t>(data.size()))
        << w->status().message;
    EXPECT_EQ(qvo_tell(w->ctx(), nullptr), 100) << w->status().message;
    refuseEveryUpload();
    EXPECT_EQ(qvo_write(w->ctx(), data.data(), static_cast<int64_t>(data.size()), nullptr),
              static_cast<int64_t>(data.size()))
        << "kept for the close: " << w->status().message;
    // The close's result and status: the callback's for a queued close.
    const objfs_test::Closed closed = objfs_test::closeStream(w->ctx(), closeAsync);
    EXPECT_FALSE(closed.result);
    EXPECT_NE(closed.code, 0);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(qvo_tell(w->ctx(), nullptr), -1) << "the object is not stored";
      EXPECT_EQ(w->status().code, closed.code) << w->status().message;
    }
    fake().server().clearFaults();
  }

  std::string staging_;
};

// A close that fails because the store refuses the object or its last part, a close after a part
// failed while writing, and a stream dropped without close, for an object below one blocklet and
// one of two blocklets.
TEST_P(MendObjfsLeftoversTest, AFailedOrDroppedStreamLeavesNoStagingFile) {
  enum class Way { kFailedClose, kPartFailedWhileWriting, kDropped };
  const struct {
    const char* name;
    size_t bytes;
    Way way;
  } cases[] = {
      {"small, failed close", 100, Way::kFailedClose},
      {"two blocklets, failed close", (size_t{1} << 20) + 100, Way::kFailedClose},
      {"two blocklets, a part failed while writing", (size_t{1} << 20) + 100, Way::kPartFailedWhileWriting},
      {"small, dropped", 100, Way::kDropped},
      {"two blocklets, dropped", (size_t{1} << 20) + 100, Way::kDropped},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = "left" + std::to_string(n++);
    const std::string data(c.bytes, 'x');
    {
      auto w = open(key, QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY);
      ASSERT_TRUE(*w) << status().message;
      if (c.way == Way::kPartFailedWhileWriting) refuseEveryPut();
      ASSERT_EQ(qvo_write(w->ctx(), data.data(), static_cast<int64_t>(data.size()), nullptr),
                static_cast<int64_t>(data.size()))
          << w->status().message;
      EXPECT_FALSE(staged().empty()) << "bytes are staged while the stream is open";
      if (c.way == Way::kPartFailedWhileWriting) {
        // The first part has failed: the next write hears of it and stages nothing.
        auto* common = dynamic_cast<QvdcCommonWriter*>(w->writer()->getWriter().get());
        ASSERT_NE(common, nullptr);
        common->getUploadTaskGroup()->drain();
        EXPECT_LE(qvo_write(w->ctx(), "y", 1, nullptr), 0);
      } else if (c.way == Way::kFailedClose) {
        refuseEveryPut();
      }
      if (c.way != Way::kDropped) {
        EXPECT_FALSE(qvo_close(w->ctx(), nullptr));
        EXPECT_NE(w->status().code, 0);
        EXPECT_EQ(staged(), std::vector<std::string>{}) << "after the failed close";
      }
    }
    fake().server().clearFaults();
    EXPECT_EQ(staged(), std::vector<std::string>{});
    EXPECT_FALSE(fake().objectData("alpha", key).has_value());
  }
}

// After a failed close no call answers as if the bytes were stored: tell and flush report the
// failure, and so does a second close.
TEST_P(MendObjfsLeftoversTest, AfterAFailedCloseTellAndFlushReportTheFailure) {
  const std::string data(100, 'x');
  auto w = open("told", QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY);
  ASSERT_TRUE(*w) << status().message;
  ASSERT_EQ(qvo_write(w->ctx(), data.data(), static_cast<int64_t>(data.size()), nullptr),
            static_cast<int64_t>(data.size()))
      << w->status().message;
  EXPECT_EQ(qvo_tell(w->ctx(), nullptr), 100);
  refuseEveryPut();
  EXPECT_FALSE(qvo_close(w->ctx(), nullptr));
  EXPECT_EQ(qvo_tell(w->ctx(), nullptr), -1);
  EXPECT_NE(w->status().code, 0);
  EXPECT_FALSE(qvo_flush(w->ctx(), nullptr));
  EXPECT_NE(w->status().code, 0);
  EXPECT_FALSE(qvo_close(w->ctx(), nullptr));
  EXPECT_NE(w->status().code, 0);
  fake().server().clearFaults();
  EXPECT_FALSE(fake().objectData("alpha", "told").has_value());
}

// Every writer kind of the object store: no position is answered after a failed close.
TEST_P(MendObjfsLeftoversTest, AfterAFailedCloseNoWriterKindAnswersAPosition) {
  const struct {
    const char* name;
    std::string key;
    std::map<std::string, std::string> openOptions;
    bool closeAsync;
  } cases[] = {
      {"default", "kinds/plain", {}, false},
      {"default, closed asynchronously", "kinds/plain-async", {}, true},
      {"flushable", "kinds/flushed", {{"QVO_CREATE_OPTS_IS_FLUSH_ENABLED", "true"}}, false},
      {"flushable, closed asynchronously", "kinds/flushed-async", {{"QVO_CREATE_OPTS_IS_FLUSH_ENABLED", "true"}}, true},
      {"magic commit", "kinds/job/__magic/task/part-0", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectNoPositionAfterAFailedClose(c.key, c.openOptions, c.closeAsync);
  }
}

// The flushable writer chosen by the store's setting rather than by the open.
class MendObjfsFlushSettingTest : public MendObjfsLeftoversTest {
 protected:
  std::map<std::string, std::string> storeSettings() const override {
    auto settings = MendObjfsLeftoversTest::storeSettings();
    settings["fuse.flush.enable"] = "true";
    return settings;
  }
};

TEST_P(MendObjfsFlushSettingTest, AfterAFailedCloseTheFlushableWriterAnswersNoPosition) {
  expectNoPositionAfterAFailedClose("flushed-by-setting", {});
}

INSTANTIATE_TEST_SUITE_P(Schemes, MendObjfsLeftoversTest, OBJFS_SCHEMES);
INSTANTIATE_TEST_SUITE_P(Schemes, MendObjfsFlushSettingTest, OBJFS_SCHEMES);

}  // namespace
