// Product-scheme paths through the C interface stay below their mount: under the root mount of a
// local directory a name that begins like the directory's own names a file inside it, and a path
// that climbs out of a mount opens nothing beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "qvo_api.h"
#include "testing/cache_mount_world.h"

namespace cachestore_mountpaths_capi_test {

namespace fs = std::filesystem;

std::string statusText(qvo_handle_ctx_t ctx) {
  const char* m = qvo_getHandleCtxErrorMsg(ctx);
  return "code " + std::to_string(qvo_getHandleCtxErrorCode(ctx)) + " message " + (m ? m : "<null>");
}

void writeFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The bytes of `path` read through the store, or "<not opened: status>".
std::string readThrough(qvo_store_t store, const std::string& path) {
  qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
  qvo_io_context_t io = qvo_open(ctx, path.c_str(), QVO_OPEN_READ_ONLY, 0, nullptr);
  if (io == nullptr) {
    const std::string out = "<not opened: " + statusText(ctx) + ">";
    qvo_freeHandleCtx(ctx);
    return out;
  }
  qvo_handle_ctx_t s = qvo_createHandleCtx2(store, io);
  qvo_freeIOContext(io);
  char buf[64] = {};
  const int64_t n = qvo_read(s, buf, sizeof buf, nullptr);
  qvo_close(s, nullptr);
  qvo_freeHandleCtx(s);
  qvo_freeHandleCtx(ctx);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "<read " + std::to_string(n) + ">";
}

TEST(MendMountPathsCapi, OpenStaysBelowTheMountedDirectory) {
  qvtest::CacheMountWorld world({.cache_set = false});
  const std::string dir = world.directory();
  ASSERT_FALSE(dir.empty());
  // Beside the mounted directory, what no product path may reach; inside it, what they name.
  const fs::path outside = dir + "-secret";
  writeFile(outside / "x", "outside");
  writeFile(fs::path(dir) / "-secret" / "x", "inside");
  // The root mount over the same directory, beside the world's "/lake".
  qvtest::CacheClusterView view = world.cluster().view();
  view.mounts->push_back({"/", "local://" + dir});
  view.mount_version = 2;
  world.cluster().setView(view);

  qvo_options_t options = qvo_createOptions();
  for (const auto& [k, v] : world.storeOptions()) qvo_setOption(options, k.c_str(), v.c_str());
  qvo_store_t store = qvo_createStore(options, world.storeUri().c_str());
  qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
  qvo_init(ctx, "mountpaths");
  ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << statusText(ctx);
  ASSERT_TRUE(world.ready(store)) << "the store never reached the mount's root";
  // The root mount has arrived once a path only it serves is known.
  const std::string underRoot = "tarvo://ns/-secret/x";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  qvo_file_status_t status = nullptr;
  while (status == nullptr && std::chrono::steady_clock::now() < until) {
    status = qvo_getFileStatus(ctx, underRoot.c_str(), nullptr);
    if (status == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(status, nullptr) << statusText(ctx);
  qvo_freeFileStatus(status);

  EXPECT_EQ(readThrough(store, underRoot), "inside");
  EXPECT_EQ(readThrough(store, "tarvo://ns/lake/-secret/x"), "inside");
  // Climbing out of "/lake" and out of the root mount reaches nothing beside the directory.
  const std::string beside = outside.filename().string() + "/x";
  for (const std::string& path : {"tarvo://ns/lake/../" + beside, "tarvo://ns/../" + beside}) {
    const std::string got = readThrough(store, path);
    EXPECT_EQ(got.rfind("<not opened: ", 0), 0u) << path << " read " << got;
  }

  qvo_freeHandleCtx(ctx);
  qvo_freeStore(store);
  qvo_freeOptions(options);
  std::error_code ignored;
  fs::remove_all(outside, ignored);
}

}  // namespace cachestore_mountpaths_capi_test
