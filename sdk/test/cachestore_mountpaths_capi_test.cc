// Product-scheme paths through the C interface stay below their mount: under the root mount of a
// local directory a name that begins like the directory's own names a file inside it, a path
// that climbs out of a mount opens nothing beside it, and doubled slashes do not move a path from
// its mount to the root mount.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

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

// A store on the world's "tarvo://ns/", once it knows the mount table the world's cluster sends:
// a status of `probe`, a path that only the mount added last serves, succeeds.
class WorldStore {
 public:
  ~WorldStore() {
    if (ctx) qvo_freeHandleCtx(ctx);
    if (store) qvo_freeStore(store);
    if (options) qvo_freeOptions(options);
  }

  void open(qvtest::CacheMountWorld& world, const std::string& probe) {
    options = qvo_createOptions();
    for (const auto& [k, v] : world.storeOptions()) qvo_setOption(options, k.c_str(), v.c_str());
    store = qvo_createStore(options, world.storeUri().c_str());
    ctx = qvo_createHandleCtx1(store);
    qvo_init(ctx, "mountpaths");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << statusText(ctx);
    ASSERT_TRUE(world.ready(store)) << "the store never reached the mount's root";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    qvo_file_status_t status = nullptr;
    while (status == nullptr && std::chrono::steady_clock::now() < until) {
      status = qvo_getFileStatus(ctx, probe.c_str(), nullptr);
      if (status == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(status, nullptr) << statusText(ctx);
    qvo_freeFileStatus(status);
  }

  qvo_options_t options = nullptr;
  qvo_store_t store = nullptr;
  qvo_handle_ctx_t ctx = nullptr;
};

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

  // The root mount has arrived once a path only it serves is known.
  const std::string underRoot = "tarvo://ns/-secret/x";
  WorldStore w;
  ASSERT_NO_FATAL_FAILURE(w.open(world, underRoot));

  EXPECT_EQ(readThrough(w.store, underRoot), "inside");
  EXPECT_EQ(readThrough(w.store, "tarvo://ns/lake/-secret/x"), "inside");
  // Climbing out of "/lake" and out of the root mount reaches nothing beside the directory.
  const std::string beside = outside.filename().string() + "/x";
  for (const std::string& path : {"tarvo://ns/lake/../" + beside, "tarvo://ns/../" + beside}) {
    const std::string got = readThrough(w.store, path);
    EXPECT_EQ(got.rfind("<not opened: ", 0), 0u) << path << " read " << got;
  }

  std::error_code ignored;
  fs::remove_all(outside, ignored);
}

// With a root mount of another directory beside "/lake", a doubled "/" in a path under "/lake"
// still reads the file of "/lake", never the root mount's file of the same names.
TEST(MendMountPathsCapi, DoubledSlashesReadTheFileOfTheMountTheNamesLieUnder) {
  qvtest::CacheMountWorld world({.cache_set = false});
  const std::string dir = world.directory();
  ASSERT_FALSE(dir.empty());
  const fs::path root = dir + "-root";
  writeFile(fs::path(dir) / "x", "lake x");
  writeFile(fs::path(dir) / "d" / "y", "lake d/y");
  writeFile(root / "lake" / "x", "root lake/x");
  writeFile(root / "lake" / "d" / "y", "root lake/d/y");
  writeFile(root / "lakeside" / "x", "root lakeside/x");
  qvtest::CacheClusterView view = world.cluster().view();
  view.mounts->push_back({"/", "local://" + root.string()});
  view.mount_version = 2;
  world.cluster().setView(view);

  WorldStore w;
  ASSERT_NO_FATAL_FAILURE(w.open(world, "tarvo://ns/lakeside/x"));
  const std::pair<const char*, const char*> cases[] = {
      {"tarvo://ns/lake/x", "lake x"},
      {"tarvo://ns//lake/x", "lake x"},
      {"tarvo://ns/lake//x", "lake x"},
      {"tarvo://ns///lake//d///y", "lake d/y"},
      {"tarvo://ns/lakeside/x", "root lakeside/x"},
      {"tarvo://ns//lakeside//x", "root lakeside/x"},
  };
  for (const auto& [path, bytes] : cases) {
    EXPECT_EQ(readThrough(w.store, path), bytes) << path;
  }

  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace cachestore_mountpaths_capi_test
