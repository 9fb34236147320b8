// Listing a directory of 10,000 entries through the cache's directory-listing call, in one run:
// - under metadata policy ONCE, from the fake cache cluster's namespace (goal: at least 2x the
//   rate of the object-store file store's listing);
// - under ALWAYS, from the fake object store through the file store (goal: at least 0.9x);
// - beside listDirectory of the object-store file store itself, page after page to the end, on
//   each of the two directories (the same 10,000 keys).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "call/qvfsx_list_directory_call.h"
#include "ccapi/common/qvfsx_store_system.h"
#include "client/qvfsx_client_main.h"
#include "common/qvfsx_cache_set_manager.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_login_user.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_store_config.h"
#include "filestore/qvfsx_file_store_conf.h"
#include "filestore/qvfsx_object_stores.h"
#include "format/qvfsx_path.h"
#include "testing/fake_cache_cluster.h"
#include "testing/fake_cache_namespace.h"
#include "testing/fake_object_store.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
StrPtr str(const std::string& s) { return std::make_shared<std::string>(s); }

// The count fits the five digits of the file names, and both listing loops compare their result
// with it, so the fill and the checks change together.
constexpr int kEntries = 10000;
// The cache sets in makeWorld spell this bucket out again in their real paths, so a new name has
// to go there too.
constexpr const char* kBucket = "lst";
// An endpoint of the vendor's domain, so that "vos://lst.<endpoint>/k" reads as bucket and
// endpoint; its host leads to the fake.
constexpr const char* kDomain = "vos-bench.corvane-inc.com";

// Members are destroyed in reverse order of declaration: the two stores go first, then the
// namespace, which is built on the cluster, then the cluster and the object store. Keep the fakes
// declared above the stores that talk to them.
struct ListWorld {
  std::unique_ptr<qvo::testing::FakeObjectStore> objects;
  std::unique_ptr<qvtest::FakeCacheCluster> cluster;
  std::unique_ptr<qvtest::FakeCacheNamespace> ns;
  std::shared_ptr<QvfsxStoreSystem> cache;
  std::shared_ptr<QvfsxVosFileStore> fileStore;
  std::string endpoint;
  std::string why;  // why the world is not usable

  std::string dir(const char* policy) const { return std::string("vos://") + kBucket + "/" + policy + "/dir"; }
};

// The callers pass metaPolicy 1 for ONCE and 0 for ALWAYS.
qvtest::CacheSetEntry setOver(const std::string& name, const std::string& realPath, int metaPolicy) {
  qvtest::CacheSetEntry e;
  e.name = name;
  e.path = "/" + name;
  e.real_path = realPath;
  e.meta_policy = metaPolicy;
  e.read_cache_replica = 1;
  e.write_cache_replica = 1;
  return e;
}

// Starts the fakes, fills them, then starts the cache store and finally the file store. A failed
// step sets `why` and returns the half-built world, in which fileStore is still null, so callers
// must look at `why` before using it. The caller owns the result.
ListWorld* makeWorld() {
  auto* w = new ListWorld;
  qvo::testing::FakeObjectStore::Options o;
  o.dialect = qvo::testing::ObjectDialect::kVos;
  o.credentials = {{"AK", "SK", "", false}};
  o.endpoint = kDomain;
  w->objects = std::make_unique<qvo::testing::FakeObjectStore>(o);
  w->objects->createBucket(kBucket);
  // The port is known only once the fake server exists, so the endpoint is put together here and
  // not as a constant.
  w->endpoint = std::string(kDomain) + ":" + std::to_string(w->objects->server().port());
  // The entry reads host, port, target host, target port; the empty last field keeps the original
  // port. Only the host name that starts with the bucket is redirected to loopback, and this is
  // set before either store is created.
  QvoHttpTransportSettings::setConnectTo({std::string(kBucket) + "." + w->endpoint + ":127.0.0.1:"});

  qvtest::FakeCacheCluster::Options co;
  co.namespace_nodes = 1;
  co.answer_on_io_thread = true;
  w->cluster = std::make_unique<qvtest::FakeCacheCluster>(co);
  w->ns = std::make_unique<qvtest::FakeCacheNamespace>(*w->cluster);
  qvtest::CacheClusterView view;
  view.cache_sets = std::vector<qvtest::CacheSetEntry>{setOver("once", "vos://lst/once", 1),
                                                       setOver("always", "vos://lst/always", 0)};
  view.mount_version = 1;
  w->cluster->setView(view);

  const std::string converted = std::string("vos://") + kBucket + "." + w->endpoint + "/once/dir/";
  for (int i = 0; i < kEntries; ++i) {
    char name[32];
    // Names run from part-00000.parquet to part-09999.parquet; the zero padding makes name order
    // equal number order.
    std::snprintf(name, sizeof name, "part-%05d.parquet", i);
    for (const char* policy : {"once", "always"}) {
      w->objects->putObject(kBucket, std::string(policy) + "/dir/" + name, "x");
    }
    w->ns->putFile(converted + name, 1);
  }

  auto config = std::make_shared<QvoStoreConfig>();
  // The endpoint and key pair must match those of the fake object store. They are given both in
  // general and for the bucket by name.
  for (const auto& [k, v] : std::map<std::string, std::string>{
           {"vozedevo.namespace.rpc.address", w->cluster->address(qvtest::CacheService::kNamespace)},
           {"vozedevo.namespace.heartbeat.interval", "1000"},
           {"vozedevo.tmp.data.cleaner.enable", "false"},
           {"vozedevo.tmp.data.dirs", "/tmp/qvfsx-list-bench/"},
           {"vozedevo.vos.endpoint", w->endpoint},
           {"vozedevo.vos.accessKeyId", "AK"},
           {"vozedevo.vos.accessKeySecret", "SK"},
           {std::string("vozedevo.vos.bucket.") + kBucket + ".endpoint", w->endpoint},
           {std::string("vozedevo.vos.bucket.") + kBucket + ".accessKeyId", "AK"},
           {std::string("vozedevo.vos.bucket.") + kBucket + ".accessKeySecret", "SK"},
           {"vozedevo.filestore.https.enable", "false"},
           {"vozedevo.qvo.https.enable", "false"},
           {"vozedevo.qvo.metrics.level", "0"}}) {
    config->setString(k, v);
  }
  config->setUri(str("tarvo://ns/"));
  w->cache = std::make_shared<QvfsxStoreSystem>(config, config->getUri());
  auto ctx = w->cache->createStoreHandleCtx(nullptr);
  w->cache->init(ctx, std::make_shared<QvoLoginUser>(str("bench")));
  if (!ctx->isOk()) {
    w->why = "the cache store did not start";
    return w;
  }
  // The cache sets may arrive only after init has returned, so this polls every 5 ms for up to 30
  // s. A missing manager or list counts as not there yet, and only both sets together end the
  // wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    auto manager = w->cache->getInternalSystem()->getCacheSetManager();
    auto sets = manager ? manager->listCacheSet() : nullptr;
    if (sets && sets->size() == 2) break;
    if (std::chrono::steady_clock::now() > until) {
      w->why = "the cache sets did not arrive";
      return w;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  auto conf = std::make_shared<QvfsxFileStoreConf>();
  conf->setKv({{"vozedevo.vos.endpoint", w->endpoint},
               {"vozedevo.vos.accessKeyId", "AK"},
               {"vozedevo.vos.accessKeySecret", "SK"},
               {"vozedevo.qvo.https.enable", "false"},
               {"vozedevo.qvo.tmp.data.cleaner.enable", "false"},
               {"vozedevo.qvo.metrics.level", "0"}});
  auto store = std::make_shared<QvfsxVosFileStore>(str(std::string("vos://") + kBucket));
  // The context starts out null and init is expected to fill it in, so a null one afterwards
  // counts as a failure.
  std::shared_ptr<QvoHandleCtx> storeCtx;
  store->init(storeCtx, conf);
  if (storeCtx == nullptr || !storeCtx->isOk()) {
    w->why = "the object-store file store did not start";
    return w;
  }
  // Assigned last, so a non-null fileStore means that every earlier step succeeded.
  w->fileStore = std::move(store);
  return w;
}

// Made on first use; released by main once the benchmarks ran (its stores' threads stop and the
// fakes remove their files before the process's statics go).
ListWorld*& worldSlot() {
  static ListWorld* w = nullptr;
  return w;
}

// Benchmarks call this ahead of their timed loop, which keeps the set-up out of the figures. A
// failed world is kept, so later benchmarks report the same reason instead of trying again.
ListWorld& world() {
  if (worldSlot() == nullptr) worldSlot() = makeWorld();
  return *worldSlot();
}

// The directory through the cache's listing call; `policy` names the cache set.
void listThroughCache(benchmark::State& state, const char* policy) {
  auto& w = world();
  if (!w.why.empty()) return state.SkipWithError(w.why.c_str());
  const StrPtr dir = str(w.dir(policy));
  for (auto _ : state) {
    // Context and call are made anew in each pass, and their cost is part of the measured time.
    auto ctx = std::dynamic_pointer_cast<QvfsxStoreHandleCtx>(w.cache->createStoreHandleCtx(nullptr));
    auto call = std::make_shared<QvfsxListDirectoryCall>();
    call->setPath(dir);
    call->execute(ctx);
    if (!ctx->isOk() || !call->getResult() || !call->getResult()->getFileStatuses()) {
      return state.SkipWithError(ctx->getErrMsg() ? ctx->getErrMsg()->c_str() : "the listing failed");
    }
    // A listing cut short would look faster than it is, so a wrong count ends the benchmark with
    // an error.
    if (call->getResult()->getFileStatuses()->size() != static_cast<std::size_t>(kEntries)) {
      return state.SkipWithError("the listing is not whole");
    }
    // Drops what the fakes recorded in this pass, so that the records do not pile up over the
    // iterations.
    w.objects->clearOperations();
    w.ns->clearRequests();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_CacheListOnce(benchmark::State& state) { listThroughCache(state, "once"); }
void BM_CacheListAlways(benchmark::State& state) { listThroughCache(state, "always"); }

// The object-store file store's listing of the same directory, page after page to its end.
void fileStoreListing(benchmark::State& state, const char* policy) {
  auto& w = world();
  if (!w.why.empty()) return state.SkipWithError(w.why.c_str());
  const auto path = std::make_shared<QvfsxPath>(str(w.dir(policy)));
  for (auto _ : state) {
    // Gathers the entries of all pages; the size check after the loop relies on each page adding
    // to this one list.
    QvfsxInodeList entries;
    StrPtr marker;
    std::shared_ptr<QvoHandleCtx> ctx;
    // The first round sends a null marker, and each later one sends the nextMarker of the page
    // before. A null or empty marker ends the listing: with pages of 1,000 names, for instance, 10
    // rounds would cover the directory.
    do {
      auto options = std::make_shared<ListDirOptions>(false, entries);
      options->marker = marker;
      w.fileStore->listDirectory(ctx, path, options);
      if (ctx == nullptr || !ctx->isOk()) return state.SkipWithError("the store's listing failed");
      marker = options->nextMarker;
    } while (marker != nullptr && !marker->empty());
    if (entries.size() != static_cast<std::size_t>(kEntries)) return state.SkipWithError("the listing is not whole");
    w.objects->clearOperations();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_FileStoreListOnceDir(benchmark::State& state) { fileStoreListing(state, "once"); }
void BM_FileStoreListAlwaysDir(benchmark::State& state) { fileStoreListing(state, "always"); }

}  // namespace

// Each file store run comes just before the cache run on the same directory. Real time is used
// because work done on other threads would not show in the CPU time of the benchmark thread.
BENCHMARK(BM_FileStoreListOnceDir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheListOnce)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileStoreListAlwaysDir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheListAlways)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The slot is still null when no benchmark asked for the world, and deleting null does nothing.
  delete worldSlot();
  worldSlot() = nullptr;
  return 0;
}
