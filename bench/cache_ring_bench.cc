// Small-file reads from the hash ring beside the object store: 10,000 files of 64 KiB read whole,
// one after another, as slicelet reads from a three-node fake cache ring (each read goes to the
// node the ring names for its key, and the reader copies the reply's data into its buffer), and
// the same files read through the vendor object-store file store from the fake object store.
// Compare bytes_per_second of the two rows of one run (goal: the ring at least 1.0x the store).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/qvfsx_cache_engine.h"
#include "client/qvfsx_store_config.h"
#include "common/qvfsx_inode_info.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_store_handle_ctx.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "filestore/qvfsx_file_store_conf.h"
#include "filestore/qvfsx_object_stores.h"
#include "format/qvfsx_path.h"
#include "testing/fake_cache_cluster.h"
#include "testing/fake_object_store.h"

namespace {

// Two benchmark functions read the same generated bytes under the same relative file names, one
// whole file per iteration, and both leave the data in a buffer owned by the benchmark. Each
// builds its fake service and client before its timing loop, so filling 10,000 entries costs
// start-up time but does not count in the result. The ring side keeps its cluster, inodes and
// engine in one struct, while the store side holds everything in local variables.
constexpr int kFiles = 10000;
constexpr int64_t kFileSize = 64 * 1024;

std::shared_ptr<std::string> sp(const std::string& s) { return std::make_shared<std::string>(s); }

std::string fileName(int i) { return "small/part-" + std::to_string(i) + ".orc"; }

// The bytes are built once, on the first call, and later calls share them. Values wrap modulo 256:
// indexes 0, 1 and 2 give 7, 138 and 13 (269 - 256), and the pattern repeats every 256 bytes.
std::shared_ptr<const std::string> content() {
  static const auto bytes = [] {
    auto s = std::make_shared<std::string>(kFileSize, '\0');
    for (int64_t i = 0; i < kFileSize; ++i) (*s)[static_cast<std::size_t>(i)] = static_cast<char>(i * 131 + 7);
    return s;
  }();
  return bytes;
}

// Three storage nodes holding every file; an engine whose ring has them.
struct RingSetup {
  // The cluster must exist first because its addresses go into the engine's configuration and node
  // list. The nodes are handed over only after the engine has been initialised and started.
  RingSetup() : cluster(options()) {
    for (int i = 0; i < kFiles; ++i) {
      // The same full name keys the stored slicelet and names the inode, which is what the read
      // later passes to the engine, so the two must stay identical.
      const std::string name = "tarvo://bench/" + fileName(i);
      cluster.putSlicelet(name, content());
      auto inode = std::make_shared<QvfsxInodeInfo>();
      inode->setName(sp(name));
      inode->setEtag(sp("etag"));
      inode->setSize(kFileSize);
      inodes.push_back(std::move(inode));
    }
    auto config = std::make_shared<QvfsxStoreConfig>();
    config->setString("vozedevo.namespace.rpc.address", cluster.address(qvtest::CacheService::kNamespace));
    engine = std::make_shared<QvfsxDistCacheEngine>();
    engine->init(std::make_shared<QvfsxCacheConnectorOptions>(config));
    engine->start();
    auto nodes = std::make_shared<QvfsxCacheEngine::NodeList>();
    // The bound must match storage_nodes in options().
    for (int i = 0; i < 3; ++i) nodes->push_back(sp(cluster.address(qvtest::CacheService::kStorage, i)));
    engine->updateNodes(nodes);
  }
  // Stopping happens in the destructor body, while the cluster is still alive; members are then
  // destroyed in reverse order, the engine pointer before the cluster.
  ~RingSetup() { engine->stop(); }
  // Static because the constructor's initialiser list calls it before any member exists.
  static qvtest::FakeCacheCluster::Options options() {
    qvtest::FakeCacheCluster::Options o;
    o.namespace_nodes = 1;
    o.storage_nodes = 3;
    o.answer_on_io_thread = true;
    return o;
  }
  qvtest::FakeCacheCluster cluster;
  std::vector<std::shared_ptr<QvfsxInodeInfo>> inodes;
  std::shared_ptr<QvfsxDistCacheEngine> engine;
};

void RingSliceletRead(benchmark::State& state) {
  RingSetup s;
  std::string buffer(kFileSize, '\0');
  int i = 0;
  for (auto _ : state) {
    auto call = std::make_shared<QvfsxBlockletReaderReadCall>(std::shared_ptr<QvfsxClientNsConnector>(),
                                                              std::make_shared<QvfsxSimpleRequest>());
    call->setOffset(0);
    call->setLength(kFileSize);
    // The null and size checks guard the memcpy below, which always copies kFileSize bytes and
    // would overrun a shorter reply.
    if (s.engine->sliceletRead(s.inodes[static_cast<std::size_t>(i)], call) != 0 || !call->getDhtData() ||
        call->getDhtData()->size() != static_cast<std::size_t>(kFileSize)) {
      return state.SkipWithError("slicelet read failed");
    }
    // This copy is inside the timed loop, so the row includes the cost of getting the data into
    // the caller's buffer, as the store's read does.
    std::memcpy(buffer.data(), call->getDhtData()->data(), static_cast<std::size_t>(kFileSize));
    // Wraps from 9999 to 0, so runs longer than kFiles iterations read the files again in the same
    // order.
    i = (i + 1) % kFiles;
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void VosStoreSmallFileRead(benchmark::State& state) {
  using qvo::testing::FakeObjectStore;
  FakeObjectStore fake(FakeObjectStore::Options{.dialect = qvo::testing::ObjectDialect::kVos,
                                                .credentials = {{"AK", "SK", "", false}}});
  fake.createBucket("bench");
  for (int i = 0; i < kFiles; ++i) fake.putObject("bench", fileName(i), *content());
  const std::string port = std::to_string(fake.server().port());
  QvoHttpTransportSettings::setConnectTo({"bench.localhost:" + port + ":127.0.0.1:"});
  auto conf = std::make_shared<QvfsxFileStoreConf>();
  conf->setKv({{"vozedevo.vos.endpoint", "localhost:" + port},
               {"vozedevo.vos.accessKeyId", "AK"},
               {"vozedevo.vos.accessKeySecret", "SK"},
               {"vozedevo.qvo.https.enable", "false"},
               {"vozedevo.qvo.tmp.data.cleaner.enable", "false"},
               {"vozedevo.qvo.metrics.level", "0"}});
  auto store = std::make_shared<QvfsxVosFileStore>(sp("vos://bench"));
  // Starts null and is dereferenced right after init, so the code relies on init filling it in;
  // readCtx in the loop works the same way.
  std::shared_ptr<QvoHandleCtx> ctx;
  store->init(ctx, conf);
  if (!ctx->isOk()) return state.SkipWithError("set-up failed");
  std::vector<std::shared_ptr<QvfsxPath>> paths;
  // Paths are built ahead so that string formatting stays out of the timed loop.
  for (int i = 0; i < kFiles; ++i) paths.push_back(std::make_shared<QvfsxPath>(sp("vos://bench/" + fileName(i))));
  std::string buffer(kFileSize, '\0');
  int i = 0;
  for (auto _ : state) {
    auto o = std::make_shared<ReadOptions>(0, kFileSize, buffer.data());
    std::shared_ptr<QvoHandleCtx> readCtx;
    store->read(readCtx, paths[static_cast<std::size_t>(i)], o);
    // A short read also ends the run, since the throughput figure counts a full 64 KiB for every
    // iteration.
    if (!readCtx->isOk() || o->bytesRead != static_cast<uint64_t>(kFileSize)) {
      return state.SkipWithError("read failed");
    }
    i = (i + 1) % kFiles;
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

}  // namespace

// Wall-clock time is used because a read waits on work done outside the calling thread, which that
// thread's CPU time would leave out.
BENCHMARK(RingSliceletRead)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(VosStoreSmallFileRead)->Unit(benchmark::kMicrosecond)->UseRealTime();
