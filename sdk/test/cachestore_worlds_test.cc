// Object-store worlds side by side, their buckets named alike and served on different ports: each
// store reaches its own fake object store, the world made first as well as the one made last.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "qvo_api.h"
#include "runtime/http/client.h"
#include "testing/cache_mount_world.h"
#include "testing/fake_object_store.h"
#include "testing/loopback_name.h"

namespace cachestore_worlds_test {

using qvtest::CacheMountWorld;

std::string worldStatus(qvo_handle_ctx_t ctx) {
  const char* m = qvo_getHandleCtxErrorMsg(ctx);
  return "code " + std::to_string(qvo_getHandleCtxErrorCode(ctx)) + " message " + (m ? m : "<null>");
}

// A store on `world`'s mount writes `data` to `leaf` through the C interface.
void writeThrough(CacheMountWorld& world, const std::string& leaf, const std::string& data) {
  qvo_options_t options = qvo_createOptions();
  for (const auto& [k, v] : world.storeOptions()) qvo_setOption(options, k.c_str(), v.c_str());
  qvo_store_t store = qvo_createStore(options, world.storeUri().c_str());
  qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
  qvo_init(ctx, "worlds");
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << worldStatus(ctx);
  EXPECT_TRUE(world.ready(store, std::chrono::seconds(2))) << "the store never reached the mount's root";
  qvo_io_context_t io = qvo_open(ctx, world.product(leaf).c_str(),
                                 QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY, 0644, nullptr);
  EXPECT_NE(io, nullptr) << worldStatus(ctx);
  if (io != nullptr) {
    qvo_handle_ctx_t s = qvo_createHandleCtx2(store, io);
    qvo_freeIOContext(io);
    EXPECT_EQ(qvo_write(s, data.data(), static_cast<int64_t>(data.size()), nullptr), static_cast<int64_t>(data.size()))
        << worldStatus(s);
    EXPECT_TRUE(qvo_close(s, nullptr)) << worldStatus(s);
    qvo_freeHandleCtx(s);
  }
  qvo_freeHandleCtx(ctx);
  qvo_freeStore(store);
  qvo_freeOptions(options);
}

TEST(CacheStoreWorlds, EachObjectStoreWorldReachesItsOwnStore) {
  const qvtest::CacheMountWorldOptions options{.backend = qvtest::CacheMountBackend::kObjectStore, .cache_set = false};
  auto first = std::make_unique<CacheMountWorld>(options);
  auto second = std::make_unique<CacheMountWorld>(options);
  ASSERT_NE(first->objectStore()->server().port(), second->objectStore()->server().port());
  // The first world is used only once the second exists: its store opens fresh connections then.
  const std::string key = options.prefix + "/leaf";
  for (auto* world : {first.get(), second.get()}) {
    const std::string data = world == first.get() ? "of the first world" : "of the second world";
    writeThrough(*world, "leaf", data);
    EXPECT_EQ(world->objectStore()->objectData(options.bucket, key).value_or("<none>"), data);
  }

  // A world that goes takes its own name only.
  const std::uint16_t firstPort = first->objectStore()->server().port();
  first.reset();
  for (const auto& rule : qvrt::http::connectTo()) {
    EXPECT_FALSE(rule.host == options.bucket + ".localhost" && rule.port == firstPort)
        << "the rule of a world that went stays";
  }
  const auto third = std::make_unique<CacheMountWorld>(options);
  for (auto* world : {second.get(), third.get()}) {
    const std::string data = world == third.get() ? "of the third world" : "again of the second world";
    writeThrough(*world, "leaf", data);
    EXPECT_EQ(world->objectStore()->objectData(options.bucket, key).value_or("<none>"), data);
  }
}

// A name set beside rules the process holds keeps them, before and after it goes.
TEST(CacheStoreWorlds, LoopbackNameKeepsTheRulesBesideIt) {
  qvrt::http::setConnectTo({{"earlier.localhost", 0, "127.0.0.2", 0}});
  {
    qvtest::LoopbackName one("bucket.localhost", 1001);
    qvtest::LoopbackName two("bucket.localhost", 1002);
    EXPECT_EQ(qvrt::http::connectTo().size(), 3u);
  }
  const auto rules = qvrt::http::connectTo();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].host, "earlier.localhost");
  qvrt::http::setConnectTo({});
}

}  // namespace cachestore_worlds_test
