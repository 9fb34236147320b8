// Failures of product-scheme stores and streams reach the host as failures through the C
// interface: a failure value (false, -1) with the code and message, on the product path and on
// the mounted back end alike; and a cache store that cannot start makes qvo_init fail with its
// reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qvo_api.h"
#include "testing/cache_mount_world.h"
#include "testing/fake_object_store.h"

namespace cachestore_failurecodes_capi_test {

struct Status {
  int32_t code;
  std::string message;
};

Status statusOf(qvo_handle_ctx_t ctx) {
  const char* m = qvo_getHandleCtxErrorMsg(ctx);
  return {qvo_getHandleCtxErrorCode(ctx), m ? m : ""};
}

std::string shown(qvo_handle_ctx_t ctx) {
  const Status s = statusOf(ctx);
  return "code " + std::to_string(s.code) + " message " + s.message;
}

constexpr const char* kBytes = "0123456789abcdefghij";

// A store made and started through the C interface on `uri` with `options`.
class CapiStore {
 public:
  CapiStore(const std::map<std::string, std::string>& options, const std::string& uri) {
    _options = qvo_createOptions();
    for (const auto& [k, v] : options) qvo_setOption(_options, k.c_str(), v.c_str());
    store = qvo_createStore(_options, uri.c_str());
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
    qvo_init(ctx, "failurecodes");
    init = statusOf(ctx);
    qvo_freeHandleCtx(ctx);
  }
  ~CapiStore() {
    qvo_destroyStore(store);
    qvo_freeStore(store);
    qvo_freeOptions(_options);
  }
  CapiStore(const CapiStore&) = delete;
  CapiStore& operator=(const CapiStore&) = delete;

  qvo_store_t store = nullptr;
  Status init{};

 private:
  qvo_options_t _options = nullptr;
};

// An open stream and its handle context.
struct CapiStream {
  CapiStream(qvo_store_t store, const std::string& path, int flags) {
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
    qvo_io_context_t io = qvo_open(ctx, path.c_str(), flags, 0644, nullptr);
    opened = shown(ctx);
    qvo_freeHandleCtx(ctx);
    if (io != nullptr) {
      h = qvo_createHandleCtx2(store, io);
      qvo_freeIOContext(io);
    }
  }
  ~CapiStream() {
    if (h != nullptr) qvo_freeHandleCtx(h);
  }
  CapiStream(const CapiStream&) = delete;
  CapiStream& operator=(const CapiStream&) = delete;

  qvo_handle_ctx_t h = nullptr;
  std::string opened;
};

// A mount world with its cache set, the tarvo:// store on it and a plain store of its back end,
// the file "f" holding kBytes on the back end.
struct Sides {
  explicit Sides(qvtest::CacheMountBackend backend)
      : world({.backend = backend}),
        product(world.storeOptions(), world.storeUri()),
        plain(backendOptions(world), world.objectStore() ? "vos://" + world.options().bucket + "/" : "local:///") {
    if (world.objectStore() != nullptr) {
      world.objectStore()->putObject(world.options().bucket, world.options().prefix + "/f", kBytes);
    } else {
      std::ofstream(std::filesystem::path(world.directory()) / "f", std::ios::binary) << kBytes;
    }
  }

  static std::map<std::string, std::string> backendOptions(const qvtest::CacheMountWorld& w) {
    auto o = w.storeOptions();
    o.erase("fs.xengine");
    return o;
  }

  // (store, path of "f") of each side.
  std::vector<std::pair<std::string, std::pair<qvo_store_t, std::string>>> files() const {
    return {{"product", {product.store, world.product("f")}}, {"back end", {plain.store, world.backend("f")}}};
  }

  qvtest::CacheMountWorld world;
  CapiStore product;
  CapiStore plain;
};

class MendCacheStreamFailures : public ::testing::TestWithParam<qvtest::CacheMountBackend> {};

INSTANTIATE_TEST_SUITE_P(MendBackends, MendCacheStreamFailures,
                         ::testing::Values(qvtest::CacheMountBackend::kLocalDirectory,
                                           qvtest::CacheMountBackend::kObjectStore),
                         [](const auto& info) {
                           return info.param == qvtest::CacheMountBackend::kObjectStore ? "objects" : "local";
                         });

// A read fully that the file's end cuts short after a seek, and a vectored read the cache's
// streams refuse, are failures: -1 with the code.
TEST_P(MendCacheStreamFailures, ShortReadFullyAndRefusedVectoredReadReturnMinusOne) {
  Sides sides(GetParam());
  ASSERT_EQ(sides.product.init.code, 0) << sides.product.init.message;
  ASSERT_EQ(sides.plain.init.code, 0) << sides.plain.init.message;
  ASSERT_TRUE(sides.world.ready(sides.product.store)) << "the store never reached the mount's root";
  for (const auto& [side, file] : sides.files()) {
    SCOPED_TRACE(side);
    CapiStream st(file.first, file.second, QVO_OPEN_READ_ONLY);
    ASSERT_NE(st.h, nullptr) << st.opened;
    EXPECT_EQ(qvo_seek(st.h, 15, nullptr), 15) << shown(st.h);
    char buf[16] = {};
    EXPECT_EQ(qvo_readFully(st.h, buf, 10, nullptr), -1);
    EXPECT_EQ(statusOf(st.h).code, 4126) << shown(st.h);
    EXPECT_TRUE(qvo_close(st.h, nullptr)) << shown(st.h);
  }
  CapiStream st(sides.product.store, sides.world.product("f"), QVO_OPEN_READ_ONLY);
  ASSERT_NE(st.h, nullptr) << st.opened;
  char a[3] = {};
  qvo_file_buffers_t bufs = qvo_createFileBuffers();
  qvo_appendFileBuffer(bufs, a);
  qvo_longs_t lengths = qvo_createLongs();
  qvo_longs_t offsets = qvo_createLongs();
  qvo_appendLong(lengths, 3);
  qvo_appendLong(offsets, 0);
  EXPECT_EQ(qvo_preadv(st.h, bufs, lengths, offsets, nullptr), -1);
  EXPECT_EQ(statusOf(st.h).code, 4001) << shown(st.h);
  qvo_freeFileBuffers(bufs);
  qvo_freeLongs(lengths);
  qvo_freeLongs(offsets);
  EXPECT_TRUE(qvo_close(st.h, nullptr)) << shown(st.h);
}

// After close a stream refuses writes and flushes with 1000, whether or not its writer flushes
// (the object store's writer does not).
TEST_P(MendCacheStreamFailures, ClosedWriteStreamRefusesWriteAndFlush) {
  Sides sides(GetParam());
  ASSERT_EQ(sides.product.init.code, 0) << sides.product.init.message;
  ASSERT_TRUE(sides.world.ready(sides.product.store)) << "the store never reached the mount's root";
  CapiStream st(sides.product.store, sides.world.product("w"),
                QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY);
  ASSERT_NE(st.h, nullptr) << st.opened;
  EXPECT_EQ(qvo_write(st.h, "abc", 3, nullptr), 3) << shown(st.h);
  ASSERT_TRUE(qvo_close(st.h, nullptr)) << shown(st.h);
  EXPECT_FALSE(qvo_flush(st.h, nullptr));
  EXPECT_EQ(statusOf(st.h).code, 1000) << shown(st.h);
  EXPECT_EQ(statusOf(st.h).message, "Stream is closed.");
  EXPECT_EQ(qvo_write(st.h, "d", 1, nullptr), -1);
  EXPECT_EQ(statusOf(st.h).code, 1000) << shown(st.h);
}

// A cache store whose settings do not parse, or that lacks its namespace's address, makes the
// start of a tarvo:// store fail with its code and reason; nothing later runs on it.
TEST(MendCacheStoreStart, SettingsTheCacheStoreCannotUseFailTheStart) {
  qvtest::CacheMountWorld world;
  struct Case {
    const char* key;
    const char* value;  // null: the key left out
    int32_t code;
    std::vector<std::string> named;  // texts the message holds
  };
  const Case cases[] = {
      {"fs.vozedevo.storage.port", "6x1", 1008, {"vozedevo.storage.port", "6x1"}},
      {"fs.vozedevo.rpc.timeout", "abc", 1008, {"vozedevo.rpc.timeout", "abc"}},
      {"fs.vozedevo.namespace.rpc.address", nullptr, 1008, {"fs.vozedevo.namespace.rpc.address"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto options = world.storeOptions();
    if (c.value != nullptr) {
      options[c.key] = c.value;
    } else {
      options.erase(c.key);
    }
    CapiStore store(options, world.storeUri());
    EXPECT_EQ(store.init.code, c.code) << store.init.message;
    for (const auto& text : c.named) {
      EXPECT_NE(store.init.message.find(text), std::string::npos) << store.init.message;
    }
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store.store);
    EXPECT_EQ(qvo_getFileStatus(ctx, world.product("").c_str(), nullptr), nullptr);
    EXPECT_NE(qvo_getHandleCtxErrorCode(ctx), 0);
    qvo_freeHandleCtx(ctx);
  }
}

}  // namespace cachestore_failurecodes_capi_test
