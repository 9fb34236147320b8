// A cache store connected to the fake cache cluster with its file-system namespace: cache sets of
// every strategy and write policy (invalid 5 and 7, disabled ones), mounts, backend endpoints and
// credentials for the object-store buckets, shared by the cachefs tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ccapi/common/qvfsx_store_system.h"
#include "client/qvfsx_client_main.h"
#include "common/qvfsx_cache_set_manager.h"
#include "context/qvfsx_context.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvo_login_user.h"
#include "core/qvo_store_config.h"
#include "testing/fake_cache_cluster.h"
#include "testing/fake_cache_namespace.h"

namespace cachefs {

using Settings = std::map<std::string, std::string>;
using StrPtr = std::shared_ptr<std::string>;

// Provides the fake cluster, the standard cache sets and mounts, and stores connected to them.
// Constructing CacheFsCluster publishes the view; store() then turns settings() into a config and
// initialises a store whose namespace address is that of the fake. A test that depends on the
// cache-set table calls waitForSets(), which polls the store through waitFor(). The cluster must
// outlive the stores connected to it.
inline StrPtr str(const std::string& s) { return std::make_shared<std::string>(s); }

// Polls every 2 milliseconds and returns false once the limit has passed. The condition is tested
// before the clock, so it is evaluated at least once even with a limit of zero, and a condition
// met during the last sleep still counts.
inline bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The set's path is its name under the root, so "dist" gets "/dist", while the real path may point
// anywhere.
inline qvtest::CacheSetEntry cacheSet(const std::string& name, const std::string& realPath, int strategy,
                                      int writePolicy, bool disabled = false) {
  qvtest::CacheSetEntry e;
  e.name = name;
  e.path = "/" + name;
  e.real_path = realPath;
  e.disabled = disabled;
  e.cache_strategy = strategy;
  e.write_policy = writePolicy;
  e.read_cache_replica = 1;
  e.write_cache_replica = 1;
  return e;
}

// Strategies 0 DISTRIBUTED, 1 DHT, 2 local, 5 and 7 invalid; write policies 0 WRITE_AROUND,
// 1 WRITE_THROUGH, 2 WRITE_ASYNC, 3 CACHE_ONLY.
inline std::vector<qvtest::CacheSetEntry> standardSets() {
  return {
      cacheSet("dist", "vos://bkt/dist", 0, 0),
      cacheSet("dist-through", "vos://bkt/dist-through", 0, 1),
      cacheSet("dht-around", "vos://bkt/dht-around", 1, 0),
      cacheSet("dht-through", "vos://bkt/dht-through", 1, 1),
      cacheSet("dht-async", "vos://bkt/dht-async", 1, 2),
      cacheSet("dht-only", "vos://bkt/dht-only", 1, 3),
      cacheSet("local", "vos://bkt/local", 2, 0),
      cacheSet("bad5", "vos://bkt/bad5", 5, 0),
      cacheSet("bad7", "vos://bkt/bad7", 7, 0),
      cacheSet("off", "vos://bkt/off", 0, 0, true),
      cacheSet("off-only", "vos://bkt/off-only", 0, 3, true),
      cacheSet("under-only", "vos://bkt/tree/deep/only", 0, 3),
      cacheSet("hdfs", "hdfs://nn:8020/warm", 0, 0),
      cacheSet("lake", "local:///tmp/qvfsx-cachefs/lake", 0, 0),
  };
}

inline std::vector<qvtest::CacheMount> standardMounts() {
  // The first two mounts point at the real paths of the sets "dist" and "lake"; "/ftp" points at a
  // target that no standard set covers.
  return {{"/data", "vos://bkt/dist"}, {"/lake", "local:///tmp/qvfsx-cachefs/lake"}, {"/ftp", "ftp://host/x"}};
}

class CacheFsCluster {
 public:
  // The view is published in the constructor, before store() can be called, so a store finds the
  // sets and mounts in place when it connects.
  CacheFsCluster() : cluster(options()), ns(cluster) {
    qvtest::CacheClusterView view;
    view.cache_sets = standardSets();
    view.mounts = standardMounts();
    view.mount_version = 1;
    cluster.setView(view);
  }

  // Static because it runs in the constructor's initialiser list, before the members exist.
  static qvtest::FakeCacheCluster::Options options() {
    qvtest::FakeCacheCluster::Options o;
    o.namespace_nodes = 1;
    return o;
  }

  Settings settings(const Settings& extra = {}) const {
    Settings s = {{"vozedevo.namespace.rpc.address", cluster.address(qvtest::CacheService::kNamespace)},
                  {"vozedevo.namespace.heartbeat.interval", "20"},
                  {"vozedevo.rpc.timeout", "5000"},
                  {"vozedevo.tmp.data.cleaner.enable", "false"},
                  {"vozedevo.tmp.data.dirs", "/tmp/qvfsx-cachefs/"},
                  {"vozedevo.vos.bucket.bkt.endpoint", "vos.example:9000"},
                  {"vozedevo.vos.bucket.bkt.accessKeyId", "AK"},
                  {"vozedevo.vos.bucket.bkt.accessKeySecret", "SK"},
                  {"vozedevo.vos.bucket.other.endpoint", "vos.example:9000"},
                  {"vozedevo.vos.bucket.other.accessKeyId", "AK"},
                  {"vozedevo.vos.bucket.other.accessKeySecret", "SK"}};
    // Applied last, so an entry in extra replaces the default with the same key.
    for (const auto& [k, v] : extra) s[k] = v;
    return s;
  }

  // An initialised store for `user` (empty: no login user name) on these settings; without
  // `connected`, on `extra` alone (no namespace address: the runtime has no connection).
  std::shared_ptr<QvfsxStoreSystem> store(const Settings& extra = {}, const std::string& user = "alice",
                                          bool connected = true) const {
    auto config = std::make_shared<QvoStoreConfig>();
    Settings s = connected ? settings(extra) : Settings{{"vozedevo.tmp.data.cleaner.enable", "false"}};
    if (!connected) {
      for (const auto& [k, v] : extra) s[k] = v;
    }
    for (const auto& [k, v] : s) config->setString(k, v);
    config->setUri(str("tarvo://ns/"));
    auto store = std::make_shared<QvfsxStoreSystem>(config, config->getUri());
    auto ctx = store->createStoreHandleCtx(nullptr);
    // An empty user becomes a null name, not an empty one.
    store->init(ctx, std::make_shared<QvoLoginUser>(user.empty() ? nullptr : str(user)));
    // Not fatal: a failed initialisation marks the test as failed, but the store is still
    // returned.
    EXPECT_TRUE(ctx->isOk()) << (ctx->getErrMsg() ? *ctx->getErrMsg() : "");
    return store;
  }

  static std::shared_ptr<QvfsxStoreHandleCtx> handle(const std::shared_ptr<QvfsxStoreSystem>& store) {
    return std::dynamic_pointer_cast<QvfsxStoreHandleCtx>(store->createStoreHandleCtx(nullptr));
  }

  // Waits until the store's cache-set table holds `count` sets.
  static bool waitForSets(const std::shared_ptr<QvfsxStoreSystem>& store, std::size_t count) {
    // A missing manager or list counts as not ready yet. The count must match exactly, so a table
    // that stays larger also ends in false after the 30 seconds.
    return waitFor([&] {
      auto manager = store->getInternalSystem()->getCacheSetManager();
      auto sets = manager ? manager->listCacheSet() : nullptr;
      return sets && sets->size() == count;
    });
  }

  // Declared before ns, which is constructed from it; members are destroyed in reverse, so the
  // namespace goes first.
  qvtest::FakeCacheCluster cluster;
  qvtest::FakeCacheNamespace ns;
};

}  // namespace cachefs
