// Reads through the C interface on a tarvo:// mount of the fake object store under a DISTRIBUTED,
// WRITE_THROUGH cache set: a file written through the cache lands in the object store and is read
// back from the storage node alone; a file the back end alone holds is read from the back end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cachestore_capi_io.h"
#include "qvo_api.h"
#include "testing/cache_mount_world.h"
#include "testing/fake_object_store.h"

namespace cachestore_cachedread_test {

using cachestore_capi_io::statusText;

// Bytes that differ at every offset a blocklet boundary or a buffer could fall on.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return s;
}

class CachedReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_ = qvo_createOptions();
    for (const auto& [k, v] : world_.storeOptions()) qvo_setOption(options_, k.c_str(), v.c_str());
    store_ = qvo_createStore(options_, world_.storeUri().c_str());
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store_);
    qvo_init(ctx, "reader");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << statusText(ctx);
    qvo_freeHandleCtx(ctx);
    ASSERT_TRUE(world_.ready(store_));
  }

  void TearDown() override {
    qvo_freeStore(store_);
    qvo_freeOptions(options_);
  }

  void write(const std::string& leaf, const std::string& data) {
    cachestore_capi_io::writeFile(store_, world_.product(leaf), data);
  }

  std::string read(const std::string& leaf) { return cachestore_capi_io::readFile(store_, world_.product(leaf)); }

  qvtest::CacheMountWorld world_{{.backend = qvtest::CacheMountBackend::kObjectStore,
                                  .write_policy = qvtest::kCacheWriteThrough,
                                  .meta_policy = qvtest::kCacheMetaOnce}};
  qvo_options_t options_ = nullptr;
  qvo_store_t store_ = nullptr;
};

TEST_F(CachedReadTest, FileWrittenThroughTheCacheIsReadFromTheStorageNodeAlone) {
  const std::string data = pattern(3 * 1024 * 1024 + 17);
  ASSERT_NO_FATAL_FAILURE(write("through", data));
  const auto stored = world_.objectStore()->objectData(world_.options().bucket, world_.options().prefix + "/through");
  ASSERT_TRUE(stored) << "write-through reaches the back end";
  EXPECT_EQ(*stored, data);
  ASSERT_FALSE(world_.cluster().addBlocklets().empty()) << "the written blocklets were reported";

  world_.resetCounters();
  EXPECT_EQ(read("through"), data);
  EXPECT_GE(world_.storageBytesServed(), data.size());
  ASSERT_TRUE(world_.backendBytesRead());
  EXPECT_EQ(*world_.backendBytesRead(), 0u) << "a cached read reads nothing from the back end";
}

// The counters tell the two roads apart: what only the back end holds is read from it.
TEST_F(CachedReadTest, FileOnlyTheBackEndHoldsIsReadFromTheBackEnd) {
  const std::string data = pattern(200 * 1024);
  world_.objectStore()->putObject(world_.options().bucket, world_.options().prefix + "/cold", data);
  world_.resetCounters();
  EXPECT_EQ(read("cold"), data);
  ASSERT_TRUE(world_.backendBytesRead());
  EXPECT_GE(*world_.backendBytesRead(), data.size());
  EXPECT_EQ(world_.storageBytesServed(), 0u);
}

}  // namespace cachestore_cachedread_test
