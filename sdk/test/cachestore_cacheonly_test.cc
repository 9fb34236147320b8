// Writes through the C interface on a tarvo:// mount under a DISTRIBUTED, CACHE_ONLY cache set
// whose namespace names no storage node for them: the bytes can go nowhere, so the write that
// hands over a whole blocklet, or the close that hands over the last one, fails with a status
// that says the cache write failed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "qvo_api.h"
#include "testing/cache_mount_world.h"

namespace cachestore_cacheonly_test {

// The cache set's value of the CACHE_ONLY write policy.
constexpr int kCacheOnly = 3;

std::string statusText(qvo_handle_ctx_t ctx) {
  const char* m = qvo_getHandleCtxErrorMsg(ctx);
  return "code " + std::to_string(qvo_getHandleCtxErrorCode(ctx)) + " message " + (m ? m : "<null>");
}

class MendCacheOnlyWithoutNodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_ = qvo_createOptions();
    for (const auto& [k, v] : world_.storeOptions()) qvo_setOption(options_, k.c_str(), v.c_str());
    store_ = qvo_createStore(options_, world_.storeUri().c_str());
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store_);
    qvo_init(ctx, "writer");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << statusText(ctx);
    qvo_freeHandleCtx(ctx);
    ASSERT_TRUE(world_.ready(store_));
  }

  void TearDown() override {
    qvo_freeStore(store_);
    qvo_freeOptions(options_);
  }

  qvtest::CacheMountWorld world_{{.write_policy = kCacheOnly}};
  qvo_options_t options_ = nullptr;
  qvo_store_t store_ = nullptr;
};

TEST_F(MendCacheOnlyWithoutNodesTest, AWriteOrCloseWhoseBlockletsGoNowhereFails) {
  struct Case {
    const char* name;
    std::string nodes;  // the proxy-nodes reply's node text
    int64_t size;       // bytes written in one call
    bool writeFails;    // a whole blocklet is handed over by the write itself
  };
  const int64_t blocklet = 8LL << 20;
  const std::vector<Case> cases = {
      {"a separator, less than a blocklet", ";", 1000, false},
      {"separators, less than a blocklet", ";;", 1000, false},
      {"separators, more than a blocklet", ";;", blocklet + 10, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world_.cluster().setProxyNodes(c.nodes);
    const std::string leaf = "nowhere-" + std::to_string(n++);
    const std::string data(static_cast<std::size_t>(c.size), 'z');
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store_);
    qvo_io_context_t io = qvo_open(ctx, world_.product(leaf).c_str(),
                                   QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY, 0644, nullptr);
    ASSERT_NE(io, nullptr) << statusText(ctx);
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << statusText(ctx);
    qvo_handle_ctx_t s = qvo_createHandleCtx2(store_, io);
    qvo_freeIOContext(io);
    const int64_t written = qvo_write(s, data.data(), c.size, nullptr);
    if (c.writeFails) {
      EXPECT_LE(written, 0) << "no byte is reported written";
      EXPECT_NE(qvo_getHandleCtxErrorCode(s), 0);
    } else {
      EXPECT_EQ(written, c.size) << statusText(s);
    }
    EXPECT_FALSE(qvo_close(s, nullptr)) << "the bytes are nowhere";
    EXPECT_NE(qvo_getHandleCtxErrorCode(s), 0);
    const char* m = qvo_getHandleCtxErrorMsg(s);
    EXPECT_NE(std::string(m ? m : "").find("write cache failed"), std::string::npos) << statusText(s);
    qvo_freeHandleCtx(s);
    qvo_freeHandleCtx(ctx);
  }
  EXPECT_TRUE(world_.cluster().transmits().empty());
  EXPECT_TRUE(world_.cluster().addBlocklets().empty());
}

}  // namespace cachestore_cacheonly_test
