// A sequential read of one file (1 GiB by default, QVO_BENCH_TRANSFER_MIB to change) in 1 MiB
// ranges, in one run: through the download call from a fake cache node, each range pre-read
// while the one before is handed out, and through the object-store file store (vendor dialect)
// from the fake object store, the same bytes. Goal: the cache road at least 1.2x the store's
// bytes per second. The fake node's own serving time per read is reported beside
// (fake_serving_ms). Both fakes hold the file in memory, and the cache node's container files
// take as much again under /tmp while the bench runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench_cache_objects.h"
#include "client/qvfsx_store_config.h"
#include "common/qvfsx_blocklet_conf.h"
#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_read_cache_context.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/qvo_handle_ctx.h"
#include "corecall/qvfsx_client_download_call.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "filestore/qvfsx_file_store_conf.h"
#include "filestore/qvfsx_object_stores.h"
#include "format/qvfsx_path.h"
#include "testing/fake_cache_cluster.h"

namespace {

constexpr int64_t kRange = 1 << 20;
const char kBlob[] = "bench-file";

int64_t blockletSize() { return cacheBenchBlockletSize(); }

// Whole blocklets, at least one.
int64_t totalBytes() { return cacheBenchTotalBytes("QVO_BENCH_TRANSFER_MIB"); }

std::string blockletBytes(int64_t index) { return cacheBenchBlockletBytes(index, 31); }

qvtest::FakeCacheCluster& cluster() {
  static auto* c = [] {
    auto* fake = new qvtest::FakeCacheCluster(qvtest::FakeCacheCluster::Options{.namespace_nodes = 1});
    for (int64_t i = 0; i < totalBytes() / blockletSize(); ++i) {
      fake->putBlocklet({kBlob, static_cast<int32_t>(i), blockletBytes(i), {{0, 1}}});
    }
    return fake;
  }();
  return *c;
}

CacheBenchObjects& objects() {
  static auto* o = [] {
    std::string all;
    all.reserve(static_cast<std::size_t>(totalBytes()));
    for (int64_t i = 0; i < totalBytes() / blockletSize(); ++i) all += blockletBytes(i);
    return makeCacheBenchObjects(std::move(all));
  }();
  return *o;
}

std::shared_ptr<QvfsxDistCacheEngine> benchEngine() {
  static const auto e = [] {
    auto config = std::make_shared<QvfsxStoreConfig>();
    config->setString("vozedevo.namespace.rpc.address", cluster().address(qvtest::CacheService::kNamespace));
    config->setString("vozedevo.storage.port", "0");
    auto engine = std::make_shared<QvfsxDistCacheEngine>();
    engine->init(std::make_shared<QvfsxCacheConnectorOptions>(config));
    engine->start();
    return engine;
  }();
  return e;
}

std::shared_ptr<QvfsxReadCacheContext> benchContext() {
  auto inode = std::make_shared<QvfsxInodeInfo>();
  inode->setId(std::make_shared<std::string>(kBlob));
  inode->setSize(totalBytes());
  auto header = std::make_shared<QvfsxRequestHeaderProto>();
  header->setUsername(std::make_shared<std::string>("bench"));
  return std::make_shared<QvfsxReadCacheContext>(inode, header, true, static_cast<int32_t>(kRange), nullptr, true);
}

void BM_CacheDownloadWithPreRead(benchmark::State& state) {
  const auto engine = benchEngine();
  const auto context = benchContext();
  const auto location = std::make_shared<std::string>(cluster().address(qvtest::CacheService::kTransfer) + "#1");
  const int64_t blocklets = totalBytes() / blockletSize();
  std::vector<std::shared_ptr<std::string>> ids;
  for (int64_t i = 0; i < blocklets; ++i)
    ids.push_back(std::make_shared<std::string>(std::string(kBlob) + "-" + std::to_string(i)));
  std::string buf(kRange, '\0');
  std::chrono::nanoseconds serving{0};
  for (auto _ : state) {
    const std::size_t seen = cluster().downloads().size();
    auto call = std::make_shared<QvfsxClientDownloadCall>(engine, location, context);
    for (int64_t i = 0; i < blocklets; ++i) {
      for (int64_t off = 0; off < blockletSize(); off += kRange) {
        if (call->getBuffer(static_cast<int32_t>(i), ids[i], off, kRange, buf.data()) != 0) {
          return state.SkipWithError("a range was not downloaded");
        }
        // The next range: later in this blocklet, or the start of the next one (same node).
        if (off + kRange < blockletSize()) {
          call->preRead(static_cast<int32_t>(i), ids[i], off + kRange, kRange);
        } else if (i + 1 < blocklets) {
          call->preRead(static_cast<int32_t>(i + 1), ids[i + 1], 0, kRange);
        }
      }
    }
    call->close();
    const auto all = cluster().downloads();
    for (std::size_t k = seen; k < all.size(); ++k) serving += all[k].serving;
  }
  state.SetBytesProcessed(state.iterations() * totalBytes());
  state.counters["fake_serving_ms"] =
      benchmark::Counter(std::chrono::duration<double, std::milli>(serving).count() / state.iterations());
}
BENCHMARK(BM_CacheDownloadWithPreRead)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ObjectStoreSequential(benchmark::State& state) {
  readCacheBenchObject(state, objects(), totalBytes(), kRange);
}
BENCHMARK(BM_ObjectStoreSequential)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
