// Settings of a tarvo:// store as the host meets them through the C interface: the namespace
// address list takes every form of "host:port" list and refuses, at the start, a value that names
// no server; a start failure stays with the cache store and reaches the calls made after it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "qvo_api.h"
#include "testing/cache_mount_world.h"

namespace cachestore_settings_capi_test {

constexpr const char* kAddressKey = "fs.vozedevo.namespace.rpc.address";

struct Status {
  int32_t code;
  std::string message;
};

Status statusOf(qvo_handle_ctx_t ctx) {
  const char* m = qvo_getHandleCtxErrorMsg(ctx);
  return {qvo_getHandleCtxErrorCode(ctx), m ? m : ""};
}

// A store made and started through the C interface.
class CapiStore {
 public:
  CapiStore(const std::map<std::string, std::string>& options, const std::string& uri) {
    _options = qvo_createOptions();
    for (const auto& [k, v] : options) qvo_setOption(_options, k.c_str(), v.c_str());
    store = qvo_createStore(_options, uri.c_str());
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
    qvo_init(ctx, "settings");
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

  // The status of a status call on `path`; code 0 only when it answered a status.
  Status statusCall(const std::string& path) const {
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

  qvo_store_t store = nullptr;
  Status init{};

 private:
  qvo_options_t _options = nullptr;
};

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
    const Status later = store.statusCall(world.product(""));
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
  const Status later = store.statusCall(world.product(""));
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
      const Status s = store.statusCall(world.product(""));
      EXPECT_EQ(s.code, c.code) << s.message;
      for (const auto& text : c.named) EXPECT_TRUE(holds(s.message, text)) << s.message;
    }
  }
}

}  // namespace cachestore_settings_capi_test
