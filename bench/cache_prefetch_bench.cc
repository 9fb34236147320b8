// Reads of one file (1 GiB by default, QVO_BENCH_PREFETCH_MIB to change) through the blocklet-mode
// reader of a runtime connected to a fake cache cluster, in one run:
// - sequentially in 1 MiB reads, every blocklet cached on a remote fake node and fetched by the
//   read-ahead controller's prefetch tasks, beside the same bytes read in 1 MiB ranges through the
//   object-store file store from the fake object store (goal: at least 1.5x its bytes_per_second);
// - in 4 KiB positional reads at scattered offsets, cached (each a download from the node) and
//   uncached (each a ranged read of the object store through the read context); compare their
//   items_per_second.
// The fakes hold the file in memory; the node's containers take its size once more under /tmp. The
// node serves its connections on 8 I/O threads, so that the fake's sending does not bound the
// downloads the client runs at once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_cache_objects.h"
#include "ccapi/common/qvfsx_store_system.h"
#include "client/qvfsx_cache_engine.h"
#include "client/qvfsx_client_call_base.h"
#include "client/qvfsx_client_main.h"
#include "client/qvfsx_client_ns_connector.h"
#include "client/qvfsx_store_config.h"
#include "common/qvfsx_blocklet_conf.h"
#include "common/qvfsx_cache_set_manager.h"
#include "common/qvfsx_client.h"
#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_storage_volume.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_login_user.h"
#include "core/qvo_store_config.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "p2p/qvfsx_p2p_start.h"
#include "readwrite/qvfsx_legacy_reader.h"
#include "readwrite/qvfsx_read_context.h"
#include "testing/fake_cache_cluster.h"

namespace {

constexpr int64_t kRange = 1 << 20;
constexpr int64_t kSmall = 4096;
constexpr int kSmallReads = 2000;
const char kCachedId[] = "prefetch-bench";
const char kUncachedId[] = "prefetch-bench-cold";
const char kUrl[] = "vos://bench/file";
using StrPtr = std::shared_ptr<std::string>;

StrPtr str(const std::string& s) { return std::make_shared<std::string>(s); }
int64_t blockletSize() { return cacheBenchBlockletSize(); }

int64_t totalBytes() { return cacheBenchTotalBytes("QVO_BENCH_PREFETCH_MIB"); }
int64_t blocklets() { return totalBytes() / blockletSize(); }

std::string blockletBytes(int64_t index) { return cacheBenchBlockletBytes(index, 29); }

CacheBenchObjects& objects() {
  static auto* o = [] {
    std::string all;
    all.reserve(static_cast<std::size_t>(totalBytes()));
    for (int64_t i = 0; i < blocklets(); ++i) all += blockletBytes(i);
    return makeCacheBenchObjects(std::move(all));
  }();
  return *o;
}

// Node 0 is the client's own storage node, node 1 the remote one holding every blocklet; the
// cache set over vos://bench/ is distributed and hit-only (no write-back). A runtime connected to
// it reads the backend from the fake object store.
struct Side {
  std::unique_ptr<qvtest::FakeCacheCluster> cluster;
  std::shared_ptr<QvfsxStoreSystem> store;
  std::shared_ptr<QvfsxClientNsConnector> connector;
  std::shared_ptr<QvfsxClientMain> runtime;
  std::string why;
};

Side& side() {
  static auto* s = [] {
    auto* out = new Side;
    const std::string port = std::to_string(objects().fake->server().port());
    out->cluster = std::make_unique<qvtest::FakeCacheCluster>(qvtest::FakeCacheCluster::Options{
        .namespace_nodes = 1, .storage_nodes = 2, .answer_on_io_thread = true, .io_threads = 8});
    auto& cluster = *out->cluster;
    for (int64_t i = 0; i < blocklets(); ++i) {
      cluster.putBlocklet({kCachedId, static_cast<int32_t>(i), blockletBytes(i), {{1, 1}}});
    }
    static const std::string root = std::filesystem::path(cluster.dataDir(0)).parent_path().string();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    });
    qvtest::CacheSetEntry set;
    set.name = "bench";
    set.path = "/bench";
    set.real_path = "vos://bench/";
    set.read_policy = 3;  // hit-only
    set.read_cache_replica = 1;
    set.write_cache_replica = 1;
    qvtest::CacheClusterView view;
    view.cache_sets = std::vector<qvtest::CacheSetEntry>{set};
    view.storage_nodes = std::vector<std::string>{cluster.address(qvtest::CacheService::kStorage, 0),
                                                  cluster.address(qvtest::CacheService::kStorage, 1)};
    view.mount_version = 1;
    cluster.setView(view);
    const std::string sts = cluster.address(qvtest::CacheService::kStorage, 0);
    const std::string host = sts.substr(0, sts.rfind(':'));
    const std::string stsPort = sts.substr(sts.rfind(':') + 1);

    auto config = std::make_shared<QvoStoreConfig>();
    for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"vozedevo.tmp.data.cleaner.enable", "false"},
             {QvfsxLocalDataDirs::kSettingKey, cluster.dataDir(0)},
             {"vozedevo.storage.host", host},
             {"vozedevo.storage.port", stsPort},
             {"vozedevo.vos.bucket.bench.endpoint", "localhost:" + port},
             {"vozedevo.vos.bucket.bench.accessKeyId", "AK"},
             {"vozedevo.vos.bucket.bench.accessKeySecret", "SK"},
             {"vozedevo.filestore.https.enable", "false"},
             {"vozedevo.qvo.https.enable", "false"}}) {
      config->setString(k, v);
    }
    config->setUri(str("tarvo://ns/"));
    out->store = std::make_shared<QvfsxStoreSystem>(config, config->getUri());
    auto ctx = out->store->createStoreHandleCtx(nullptr);
    out->store->init(ctx, std::make_shared<QvoLoginUser>(str("bench")));
    out->runtime = out->store->getInternalSystem();

    auto c = std::make_shared<QvfsxStoreConfig>();
    c->setString("vozedevo.namespace.rpc.address", cluster.address(qvtest::CacheService::kNamespace));
    c->setString("vozedevo.storage.host", host);
    c->setString("vozedevo.storage.port", stsPort);
    c->setString("vozedevo.storage.connect.enable", "true");
    c->setString("vozedevo.namespace.heartbeat.interval", "60000");
    out->connector = std::make_shared<QvfsxClientNsConnector>(c, QvfsxP2PStart::engineMaker());
    out->connector->start();
    out->runtime->attachNsConnector(out->connector);
    for (int i = 0; i < 5000; ++i) {
      const auto sets = out->runtime->getCacheSetManager() ? out->runtime->getCacheSetManager()->listCacheSet()
                                                           : nullptr;
      const auto engine = out->runtime->getDistCacheConnector();
      const auto client = out->runtime->getClient();
      if (sets && !sets->empty() && engine && engine->getNodes() && client && client->getStorageTransferAddress()) {
        return out;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    out->why = "the runtime did not connect to the fake cluster";
    return out;
  }();
  return *s;
}

std::shared_ptr<QvfsxLegacyReader> openReader(const std::string& id, std::string& why) {
  auto& s = side();
  if (!s.why.empty()) {
    why = s.why;
    return nullptr;
  }
  auto inode = std::make_shared<QvfsxInodeInfo>();
  inode->setId(str(id));
  inode->setName(str(kUrl));
  inode->setSize(totalBytes());
  auto header = std::make_shared<QvfsxRequestHeaderProto>();
  header->setUsername(str("bench"));
  auto context = std::make_shared<QvfsxReadContext>(s.runtime, inode->getName(), inode, false, true, header,
                                                    QvfsxWritePolicy::WRITE_AROUND, 1, false);
  auto reader = std::make_shared<QvfsxLegacyReader>(s.runtime, false);
  auto ctx = std::make_shared<QvoHandleCtx>();
  if (reader->init(context, ctx) != 0 || !reader->isCacheEnable()) {
    why = "the blocklet-mode reader did not start with the cache";
    return nullptr;
  }
  return reader;
}

// One read call; false when it failed.
bool readCall(QvfsxLegacyReader& reader, int64_t offset, int64_t length, char* buffer, bool positional) {
  auto request = std::make_shared<QvfsxSimpleRequest>();
  auto call = std::make_shared<QvfsxBlockletReaderReadCall>(side().runtime, request);
  call->setOffset(offset);
  call->setLength(length);
  call->setBuffer(buffer);
  call->setIsPread(positional);
  if (positional) {
    reader.pread(call);
  } else {
    reader.read(call);
  }
  call->waitFinish();
  return request->getErrorCode() == 0;
}

// Reads the whole file sequentially in 1 MiB calls through a new reader; false when a round
// failed or read the wrong bytes.
bool readAllSequentially(std::string& buf, std::string& why) {
  auto reader = openReader(kCachedId, why);
  if (!reader) return false;
  for (int64_t off = 0; off < totalBytes(); off += kRange) {
    if (!readCall(*reader, off, kRange, buf.data(), false) ||
        buf[0] != static_cast<char>((off / blockletSize()) * 29 + (off % blockletSize()) / 4096)) {
      why = "a round was not read, or read the wrong bytes";
      reader->close();
      return false;
    }
  }
  reader->close();
  return true;
}

void BM_CachedSequentialReadAhead(benchmark::State& state) {
  std::string buf(kRange, '\0');
  std::string why;
  // One pass before timing: the node's containers and the connections are warm for every row.
  if (!readAllSequentially(buf, why)) return state.SkipWithError(why.c_str());
  for (auto _ : state) {
    if (!readAllSequentially(buf, why)) return state.SkipWithError(why.c_str());
  }
  state.SetBytesProcessed(state.iterations() * totalBytes());
}
BENCHMARK(BM_CachedSequentialReadAhead)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ObjectStoreSequentialRanges(benchmark::State& state) {
  readCacheBenchObject(state, objects(), totalBytes(), kRange);
}
BENCHMARK(BM_ObjectStoreSequentialRanges)->UseRealTime()->Unit(benchmark::kMillisecond);

// 4 KiB positional reads at offsets spread over the file (the same ones each run).
void smallPreads(benchmark::State& state, const char* id) {
  std::string why;
  auto reader = openReader(id, why);
  if (!reader) return state.SkipWithError(why.c_str());
  std::string buf(kSmall, '\0');
  uint64_t x = 88172645463325252ull;
  std::vector<int64_t> offsets;
  for (int i = 0; i < kSmallReads; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    offsets.push_back(static_cast<int64_t>(x % static_cast<uint64_t>(totalBytes() / kSmall)) * kSmall);
  }
  for (auto _ : state) {
    for (int64_t off : offsets) {
      if (!readCall(*reader, off, kSmall, buf.data(), true)) return state.SkipWithError("a positional read failed");
    }
  }
  reader->close();
  objects().fake->server().clearJournal();
  state.SetItemsProcessed(state.iterations() * kSmallReads);
  state.SetBytesProcessed(state.iterations() * kSmallReads * kSmall);
}

void BM_CachedPositional4KiB(benchmark::State& state) { smallPreads(state, kCachedId); }
BENCHMARK(BM_CachedPositional4KiB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_UncachedPositional4KiB(benchmark::State& state) { smallPreads(state, kUncachedId); }
BENCHMARK(BM_UncachedPositional4KiB)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
