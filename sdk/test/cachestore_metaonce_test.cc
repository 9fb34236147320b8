// The status of a file on a tarvo:// mount of a local directory, through the C interface, under a
// cache set whose metadata policy is ALWAYS or ONCE: a change made in the back end shows at once
// under ALWAYS; under ONCE the namespace keeps the status it first took from the back end until
// the file is written again through the cache.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "cachestore_capi_io.h"
#include "helpers/run_program.h"
#include "qvo_api.h"
#include "testing/cache_mount_world.h"

namespace cachestore_metaonce_test {

using cachestore_capi_io::statusText;

struct Status {
  std::int64_t size = -1;
  std::int64_t mtime = -1;
};

Status statusOf(qvo_store_t store, const std::string& path) {
  qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
  qvo_file_status_t s = qvo_getFileStatus(ctx, path.c_str(), nullptr);
  Status out;
  if (s != nullptr) {
    out = {qvo_getFileStatusSize(s), qvo_getFileStatusMtime(s)};
    qvo_freeFileStatus(s);
  } else {
    ADD_FAILURE() << path << ": " << statusText(ctx);
  }
  qvo_freeHandleCtx(ctx);
  return out;
}

TEST(ErrorsCacheMetaOnce, StatusTakenOnceIsKeptUntilTheFileIsWrittenThroughTheCache) {
  enum class Change { kInBackEnd, kThroughCache };
  struct Case {
    const char* name;
    int meta_policy;
    Change change;
    bool showsNewSize;
  };
  const Case cases[] = {
      {"ALWAYS, changed in the back end", qvtest::kCacheMetaAlways, Change::kInBackEnd, true},
      {"ALWAYS, written through the cache", qvtest::kCacheMetaAlways, Change::kThroughCache, true},
      {"ONCE, changed in the back end", qvtest::kCacheMetaOnce, Change::kInBackEnd, false},
      {"ONCE, written through the cache", qvtest::kCacheMetaOnce, Change::kThroughCache, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::CacheMountWorld world({.write_policy = qvtest::kCacheWriteThrough, .meta_policy = c.meta_policy});
    const std::string file = world.directory() + "/f";
    qvo::testing::writeFile(file, "first");
    // The first status is a second older than anything written later.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::seconds(10));

    qvo_options_t options = qvo_createOptions();
    for (const auto& [k, v] : world.storeOptions()) qvo_setOption(options, k.c_str(), v.c_str());
    qvo_store_t store = qvo_createStore(options, world.storeUri().c_str());
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
    qvo_init(ctx, "reader");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << statusText(ctx);
    qvo_freeHandleCtx(ctx);
    ASSERT_TRUE(world.ready(store));

    const Status first = statusOf(store, world.product("f"));
    EXPECT_EQ(first.size, 5);
    const std::string later = "written again, longer";
    if (c.change == Change::kInBackEnd) {
      qvo::testing::writeFile(file, later);
    } else {
      ASSERT_NO_FATAL_FAILURE(cachestore_capi_io::writeFile(store, world.product("f"), later));
    }
    const Status now = statusOf(store, world.product("f"));
    if (c.showsNewSize) {
      EXPECT_EQ(now.size, static_cast<std::int64_t>(later.size()));
      EXPECT_GT(now.mtime, first.mtime);
    } else {
      EXPECT_EQ(now.size, first.size) << "the namespace has not learned of the change";
      EXPECT_EQ(now.mtime, first.mtime);
    }
    qvo_freeStore(store);
    qvo_freeOptions(options);
  }
}

}  // namespace cachestore_metaonce_test
