// The call logic's path check of an object URL against a table of 64 cache sets (connection,
// endpoint completion, request header, backend context and cache-set rule) beside the cache-set
// manager's lookup of the same URL alone, on 1 and 8 threads, in one run against the fake cache
// cluster (goal: the check at least 0.7x the lookup's rate).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "call/qvfsx_call_common.h"
#include "ccapi/common/qvfsx_store_system.h"
#include "client/qvfsx_client_main.h"
#include "common/qvfsx_cache_set_manager.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvo_login_user.h"
#include "core/qvo_store_config.h"
#include "testing/fake_cache_cluster.h"

namespace {

constexpr int kSets = 64;
// Lies under the last set the constructor below adds (set63), so lowering kSets below 64 leaves it
// without a match and both benches report an error.
const auto kUrl = std::make_shared<std::string>("vos://bkt/set63/part/file.parquet");

// The cluster is declared before the store, so it is started first and destroyed last.
struct PathsBench {
  qvtest::FakeCacheCluster cluster{qvtest::FakeCacheCluster::Options{.namespace_nodes = 1}};
  std::shared_ptr<QvfsxStoreSystem> store;

  PathsBench() {
    qvtest::CacheClusterView view;
    // Gives the view a list, empty at first, for the push_back below to fill through the pointer
    // syntax.
    view.cache_sets = std::vector<qvtest::CacheSetEntry>{};
    for (int i = 0; i < kSets; ++i) {
      qvtest::CacheSetEntry e;
      e.name = "set" + std::to_string(i);
      e.path = "/" + e.name;
      e.real_path = "vos://bkt/" + e.name;
      view.cache_sets->push_back(e);
    }
    // The full table is in place before the store is initialised against this cluster.
    cluster.setView(view);
    auto config = std::make_shared<QvoStoreConfig>();
    // The bucket keys carry the name bkt, the bucket of kUrl, and supply its endpoint and
    // credentials.
    for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"vozedevo.namespace.rpc.address", cluster.address(qvtest::CacheService::kNamespace)},
             {"vozedevo.tmp.data.cleaner.enable", "false"},
             {"vozedevo.vos.bucket.bkt.endpoint", "vos.example:9000"},
             {"vozedevo.vos.bucket.bkt.accessKeyId", "AK"},
             {"vozedevo.vos.bucket.bkt.accessKeySecret", "SK"}}) {
      config->setString(k, v);
    }
    config->setUri(std::make_shared<std::string>("tarvo://ns/"));
    store = std::make_shared<QvfsxStoreSystem>(config, config->getUri());
    store->init(store->createStoreHandleCtx(nullptr),
                std::make_shared<QvoLoginUser>(std::make_shared<std::string>("bench")));
  }
};

// The eight-thread rows call this at the same moment; the static's initialisation lets one thread
// build while the others wait. Both benches call it before their timed loops, so set-up is not
// measured, and the object is never deleted.
PathsBench& bench() {
  static auto* b = new PathsBench();
  return *b;
}

void BM_CacheSetLookupAlone(benchmark::State& state) {
  auto manager = bench().store->getInternalSystem()->getCacheSetManager();
  for (auto _ : state) {
    auto set = manager->getCacheSet(kUrl);
    // A miss would time different work from a match, so it counts as an error.
    if (!set) state.SkipWithError("no cache set");
    benchmark::DoNotOptimize(set);
  }
}
BENCHMARK(BM_CacheSetLookupAlone)->Threads(1)->Threads(8)->UseRealTime();

void BM_CheckAndConvertPath(benchmark::State& state) {
  auto store = bench().store;
  for (auto _ : state) {
    // A new context for each call, since the check leaves its status and matched cache set in it;
    // creating it is part of the measured time.
    auto ctx = std::static_pointer_cast<QvfsxStoreHandleCtx>(store->createStoreHandleCtx(nullptr));
    std::shared_ptr<std::string> converted;
    QvfsxCallCommon2::checkAndConvertPath(ctx, kUrl, converted);
    // An ok status alone is not enough: the cache set must also have been found, or the row could
    // not stand beside the plain lookup.
    if (!ctx->isOk() || !ctx->getCacheSet()) state.SkipWithError("path check failed");
    benchmark::DoNotOptimize(converted);
  }
}
BENCHMARK(BM_CheckAndConvertPath)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
