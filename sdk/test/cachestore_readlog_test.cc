// The log of normal reads through the C interface on a tarvo:// mount of a local directory: a read
// under the ALWAYS metadata policy (the back end's status, then the back end's file), and reads
// beside the client's own storage node (by short circuit from its containers, or from the back
// end) log no warning.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cachestore_capi_io.h"
#include "qvo_api.h"
#include "testing/cache_mount_world.h"
#include "testing/log_capture.h"

namespace cachestore_readlog_test {

using cachestore_capi_io::pattern;
using cachestore_capi_io::statusText;

// The captured lines of WARNING severity or worse.
std::vector<std::string> warnings(const qvo::testing::LogCapture& log) {
  std::vector<std::string> found;
  std::istringstream in(log.text());
  std::string line;
  while (std::getline(in, line)) {
    for (const char* level : {"warning ", "error ", "critical "}) {
      if (line.rfind(level, 0) == 0) found.push_back(line);
    }
  }
  return found;
}

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

class ErrorsReadLogTest : public ::testing::Test {
 protected:
  void open(qvtest::CacheMountWorldOptions options, bool shortCircuit) {
    world_ = std::make_unique<qvtest::CacheMountWorld>(std::move(options));
    options_ = qvo_createOptions();
    for (const auto& [k, v] : world_->storeOptions()) qvo_setOption(options_, k.c_str(), v.c_str());
    if (shortCircuit) {
      // The cluster's storage node is the client's own, its data directory one the client may read.
      const std::string sts = world_->cluster().address(qvtest::CacheService::kStorage, 0);
      qvo_setOption(options_, "fs.vozedevo.storage.host", sts.substr(0, sts.rfind(':')).c_str());
      qvo_setOption(options_, "fs.vozedevo.storage.port", sts.substr(sts.rfind(':') + 1).c_str());
      qvo_setOption(options_, "fs.vozedevo.storage.connect.enable", "true");
      qvo_setOption(options_, "fs.vozedevo.client.shortcircuit.data.dirs", world_->cluster().dataDir(0).c_str());
    }
    store_ = qvo_createStore(options_, world_->storeUri().c_str());
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store_);
    qvo_init(ctx, "reader");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << statusText(ctx);
    qvo_freeHandleCtx(ctx);
    ASSERT_TRUE(world_->ready(store_));
  }

  void TearDown() override {
    if (store_) qvo_freeStore(store_);
    if (options_) qvo_freeOptions(options_);
    world_.reset();
  }

  std::unique_ptr<qvtest::CacheMountWorld> world_;
  qvo_options_t options_ = nullptr;
  qvo_store_t store_ = nullptr;
};

TEST_F(ErrorsReadLogTest, AReadUnderTheAlwaysPolicyLogsNoWarning) {
  ASSERT_NO_FATAL_FAILURE(open({.meta_policy = qvtest::kCacheMetaAlways}, false));
  const std::string data = pattern(300 * 1024);
  std::ofstream(world_->directory() + "/always.bin", std::ios::binary) << data;

  qvo::testing::LogCapture log;
  EXPECT_EQ(cachestore_capi_io::readFile(store_, world_->product("always.bin")), data);
  EXPECT_TRUE(log.contains("Receive open object call")) << "the read went through the cache client";
  EXPECT_EQ(warnings(log), std::vector<std::string>{}) << joinedLines(warnings(log));
}

// With the cluster's storage node the client's own: a file written through the cache is read from
// that node's containers by short circuit, one the back end alone holds from the back end.
TEST_F(ErrorsReadLogTest, ReadsBesideTheLocalStorageNodeLogNoWarning) {
  ASSERT_NO_FATAL_FAILURE(open({.write_policy = qvtest::kCacheWriteThrough}, true));
  const std::string near = pattern(2 * 1024 * 1024 + 5);
  ASSERT_NO_FATAL_FAILURE(cachestore_capi_io::writeFile(store_, world_->product("near.bin"), near));
  const std::string cold = pattern(200 * 1024 + 3);
  std::ofstream(world_->directory() + "/cold.bin", std::ios::binary) << cold;

  qvo::testing::LogCapture log;
  const std::size_t locks = world_->cluster().grantedLocks().size();
  EXPECT_EQ(cachestore_capi_io::readFile(store_, world_->product("near.bin")), near);
  EXPECT_GT(world_->cluster().grantedLocks().size(), locks) << "the blocklets were read by short circuit";
  world_->resetCounters();
  EXPECT_EQ(cachestore_capi_io::readFile(store_, world_->product("cold.bin")), cold);
  EXPECT_EQ(world_->storageBytesServed(), 0u) << "the back end alone holds it";
  EXPECT_EQ(warnings(log), std::vector<std::string>{}) << joinedLines(warnings(log));
}

}  // namespace cachestore_readlog_test
