// Failures of product-scheme stores and streams reach the host as failures through the C
// interface: a failure value (false, -1) with the code and message, on the product path and on
// the mounted back end alike; and a cache store that cannot start makes qvo_init fail with its
// reason (a namespace address list naming no server, a namespace that does not answer), or,
// started for a later call, fails that call and every one after it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

constexpr const char* kAddressKey = "fs.vozedevo.namespace.rpc.address";

// The status of a status call on `path`; code 0 only when it answered a status.
Status statusCall(qvo_store_t store, const std::string& path) {
  qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
  qvo_file_status_t st = qvo_getFileStatus(ctx, path.c_str(), nullptr);
  Status s = statusOf(ctx);
  if (st != nullptr) {
    qvo_freeFileStatus(st);
  } else if (s.code == 0) {
    s = {-1, "null status with code 0"};
  }
  qvo_freeHandleCtx(ctx);
  return s;
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A loopback port that nothing listens on (bound, then released).
int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof(a);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), n) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    if (fd >= 0) ::close(fd);
    return 0;
  }
  const int port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// A namespace address list that names no host:port is refused at the start with 1008 naming the
// setting and its value; the store then answers nothing.
TEST(MendCacheStoreStart, NamespaceAddressNamingNoServerFailsTheStart) {
  qvtest::CacheMountWorld world;
  const std::string good = world.cluster().address(qvtest::CacheService::kNamespace);
  const std::vector<std::string> refused = {"127.0.0.1:6x1",   ";",     "not-an-address",  " ",
                                            " , ,",            "127.0.0.1:0", "127.0.0.1:65536", ":8000",
                                            good + ";" + good, good + ",not-an-address"};
  for (const std::string& value : refused) {
    SCOPED_TRACE("address '" + value + "'");
    auto options = world.storeOptions();
    options[kAddressKey] = value;
    CapiStore store(options, world.storeUri());
    EXPECT_EQ(store.init.code, 1008) << store.init.message;
    EXPECT_TRUE(holds(store.init.message, kAddressKey)) << store.init.message;
    EXPECT_TRUE(holds(store.init.message, "value: " + value + ",")) << store.init.message;
    const Status later = statusCall(store.store, world.product(""));
    EXPECT_NE(later.code, 0) << later.message;
  }
}

// Every form of the list reaches the namespace: spaces and empty pieces around the addresses, a
// host name, several addresses.
TEST(MendCacheStoreStart, NamespaceAddressListFormsReachTheNamespace) {
  qvtest::CacheMountWorld world;
  const std::string good = world.cluster().address(qvtest::CacheService::kNamespace);
  const std::string port = good.substr(good.rfind(':') + 1);
  const std::vector<std::string> accepted = {good, " " + good + " ,", "\t" + good + "\n", ",," + good,
                                             "localhost:" + port, good + ",localhost:" + port};
  for (const std::string& value : accepted) {
    SCOPED_TRACE("address '" + value + "'");
    auto options = world.storeOptions();
    options[kAddressKey] = value;
    CapiStore store(options, world.storeUri());
    ASSERT_EQ(store.init.code, 0) << store.init.message;
    EXPECT_TRUE(world.ready(store.store)) << "the store never reached the mount's root";
  }
}

// A namespace where nothing listens: the start fails with a status that names the address.
TEST(MendCacheStoreStart, NamespaceWhereNothingListensFailsTheStartNamingIt) {
  qvtest::CacheMountWorld world;
  const int port = closedPort();
  ASSERT_NE(port, 0);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  auto options = world.storeOptions();
  options[kAddressKey] = address;
  options["fs.vozedevo.rpc.timeout"] = "2000";
  CapiStore store(options, world.storeUri());
  EXPECT_NE(store.init.code, 0) << store.init.message;
  EXPECT_TRUE(holds(store.init.message, address)) << store.init.message;
  const Status later = statusCall(store.store, world.product(""));
  EXPECT_NE(later.code, 0) << later.message;
}

// A store on another back end starts; the cache store made for the first tarvo:// call cannot
// start, and that call and every later one fail with the start's reason.
TEST(MendCacheStoreStart, CacheStoreStartFailureReachesLaterCalls) {
  qvtest::CacheMountWorld world;
  const int port = closedPort();
  ASSERT_NE(port, 0);
  const std::string closed = "127.0.0.1:" + std::to_string(port);
  const struct {
    std::string address;
    int32_t code;
    std::vector<std::string> named;
  } cases[] = {
      {"not-an-address", 1008, {kAddressKey, "not-an-address"}},
      {closed, 11007, {closed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("address " + c.address);
    auto options = world.storeOptions();
    options[kAddressKey] = c.address;
    options["fs.vozedevo.rpc.timeout"] = "2000";
    CapiStore store(options, "local:///tmp/");
    ASSERT_EQ(store.init.code, 0) << store.init.message;
    for (int call = 0; call < 2; ++call) {
      SCOPED_TRACE("call " + std::to_string(call));
      const Status s = statusCall(store.store, world.product(""));
      EXPECT_EQ(s.code, c.code) << s.message;
      for (const auto& text : c.named) EXPECT_TRUE(holds(s.message, text)) << s.message;
    }
  }
}

}  // namespace cachestore_failurecodes_capi_test
