// The positional-read cache on the real local store, through the C interface: a namespace change
// made through the same store is never hidden by a block cached before it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qvo_api.h"

namespace {

class LocalPreadCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/qvo-pread-cache-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    options_ = qvo_createOptions();
    // Set before the store is created from these options, so that the cache is on from the start.
    qvo_setOption(options_, "fs.local.pread.cache.enable", "true");
    store_ = qvo_createStore(options_, "local:///");
    ctx_ = qvo_createHandleCtx1(store_);
    qvo_init(ctx_, "root");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0);
  }
  void TearDown() override {
    qvo_freeHandleCtx(ctx_);
    qvo_freeStore(store_);
    qvo_freeOptions(options_);
    std::filesystem::remove_all(dir_);
  }
  std::string uri(const std::string& name) const { return "local://" + dir_ + "/" + name; }

  std::string dir_;
  qvo_options_t options_ = nullptr;
  qvo_store_t store_ = nullptr;
  qvo_handle_ctx_t ctx_ = nullptr;
};

TEST_F(LocalPreadCacheTest, TruncateThroughTheStoreIsSeenByCachedReads) {
  std::ofstream(dir_ + "/f") << "0123456789";
  qvo_io_context_t io = qvo_open(ctx_, uri("f").c_str(), 0x10000, 0644, options_);
  ASSERT_NE(io, nullptr);
  // Reads need a handle bound to the open stream; ctx_ has none and serves the truncate by path.
  qvo_handle_ctx_t sctx = qvo_createHandleCtx2(store_, io);
  char buf[8] = {};
  ASSERT_EQ(qvo_pread(sctx, buf, 4, 0, options_), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");

  ASSERT_TRUE(qvo_truncate(ctx_, uri("f").c_str(), 2, options_)) << qvo_getHandleCtxErrorCode(ctx_);
  // A stale block would return 4 bytes, "0123"; the count of 2 shows that the truncate reached the
  // reader.
  EXPECT_EQ(qvo_pread(sctx, buf, 4, 0, options_), 2);
  EXPECT_EQ(std::string(buf, 2), "01");

  EXPECT_TRUE(qvo_close(sctx, options_));
  qvo_freeHandleCtx(sctx);
  qvo_freeIOContext(io);
}

}  // namespace
