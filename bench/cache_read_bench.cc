// Cached reads of one file (1 GiB by default, QVO_BENCH_CACHE_READ_MIB to change) in 1 MiB
// positional ranges, in one run:
// - through the short-circuit road (the random replica reader opening the local container through
//   the volume layer) beside pread of the same container files (goal: at least 0.9x);
// - from a remote fake node through the random replica reader beside the object-store file store
//   reading the same bytes from the fake object store (goal: at least 1.2x);
// - from the fake object store through the cache client reader with write-back on (every blocklet
//   gathered and sent to a fake node on the flush thread) beside the same read with it off
//   (goal: at most 1.15x the time), each range landing in an I/O buffer as the read-ahead's pieces
//   do; the same pair on a local backend file in the page cache read into the caller's memory,
//   where the copy into the blocklets' buffers shows in full, is reported.
// The fakes (the cache cluster, the object store) run as processes of their own
// (qvo_bench_cache_read_world), so that what is measured is the client; fake_cpu_s is their CPU
// seconds per iteration. They hold the file in memory; the cache nodes' containers take twice its
// size under /tmp and the backend file once more.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_cache_objects.h"
#include "bench_process.h"
#include "ccapi/common/qvfsx_store_system.h"
#include "client/qvfsx_store_config.h"
#include "common/qvfsx_blocklet_conf.h"
#include "common/qvfsx_client.h"
#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_read_cache_context.h"
#include "common/qvfsx_reading_slot.h"
#include "common/qvfsx_storage_volume.h"
#include "common/qvfsx_write_cache_context.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_login_user.h"
#include "core/qvo_options.h"
#include "core/qvo_page.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "filestore/qvfsx_file_store_conf.h"
#include "filestore/qvfsx_object_stores.h"
#include "format/qvfsx_path.h"
#include "readwrite/qvfsx_cache_client_reader.h"
#include "readwrite/qvfsx_read_context.h"
#include "replica/qvfsx_blocklet_location_fetcher.h"
#include "replica/qvfsx_blocklet_location_info.h"
#include "replica/qvfsx_cache_read_request.h"
#include "replica/qvfsx_on_read_cache_writer.h"
#include "replica/qvfsx_random_replica_reader.h"

namespace {

constexpr int64_t kRange = 1 << 20;
const char kBlob[] = "read-bench";
constexpr int64_t kSeed = 31;
using StrPtr = std::shared_ptr<std::string>;

StrPtr str(const std::string& s) { return std::make_shared<std::string>(s); }
int64_t blockletSize() { return cacheBenchBlockletSize(); }

// Whole blocklets, at least one.
int64_t totalBytes() { return cacheBenchTotalBytes("QVO_BENCH_CACHE_READ_MIB"); }
int64_t blocklets() { return totalBytes() / blockletSize(); }

std::string blockletBytes(int64_t index) { return cacheBenchBlockletBytes(index, kSeed); }

// The fakes in processes of their own (qvo_bench_cache_read_world), so that their work is not
// the client's and the cache nodes' receiving of write-back does not slow the object store: the
// cache cluster, node 0 the client's own (its containers readable by short circuit) and node 1 a
// remote one, and the object store. Left to the end of this process, whose exit ends each world's
// input: the cluster then removes its containers.
const qvo_bench::ServiceProcess& worldOf(const char* part) {
  return *new qvo_bench::ServiceProcess(
      {qvo_bench::program("QVO_BENCH_CACHE_READ_WORLD", QVO_BENCH_CACHE_READ_WORLD_PATH), part, "--bytes",
       std::to_string(totalBytes()), "--blob", kBlob, "--seed", std::to_string(kSeed)},
      {}, true);
}

const qvo_bench::ServiceProcess& clusterWorld() {
  static const auto& w = []() -> const qvo_bench::ServiceProcess& {
    const auto& p = worldOf("--cluster");
    if (!p.field("datadir0").empty()) QvfsxLocalDataDirs::set(p.field("datadir0"));
    return p;
  }();
  return w;
}

const qvo_bench::ServiceProcess& objectWorld() {
  static const auto& w = worldOf("--objects");
  return w;
}

// Why the worlds cannot serve ("" when they can).
std::string worldMissing() {
  if (clusterWorld().field("namespace").empty()) return "qvo_bench_cache_read_world --cluster did not start";
  if (objectWorld().field("port").empty()) return "qvo_bench_cache_read_world --objects did not start";
  return "";
}

// The fakes' CPU seconds over a benchmark's run, per iteration, as a counter.
class FakeCpu {
 public:
  FakeCpu() : start_(cpu()) {}
  void report(benchmark::State& state) const {
    if (state.iterations() > 0)
      state.counters["fake_cpu_s"] = (cpu() - start_) / static_cast<double>(state.iterations());
  }

 private:
  static double cpu() { return clusterWorld().cpuSeconds() + objectWorld().cpuSeconds(); }
  double start_;
};

std::shared_ptr<QvfsxDistCacheEngine> benchEngine() {
  static const auto e = [] {
    auto config = std::make_shared<QvfsxStoreConfig>();
    config->setString("vozedevo.namespace.rpc.address", clusterWorld().field("namespace"));
    const std::string sts = clusterWorld().field("storage0");
    config->setString("vozedevo.storage.host", sts.substr(0, sts.rfind(':')));
    config->setString("vozedevo.storage.port", sts.substr(sts.rfind(':') + 1));
    auto engine = std::make_shared<QvfsxDistCacheEngine>();
    engine->init(std::make_shared<QvfsxCacheConnectorOptions>(config));
    engine->start();
    return engine;
  }();
  return e;
}

std::shared_ptr<QvfsxInodeInfo> benchInode(const std::string& name) {
  auto inode = std::make_shared<QvfsxInodeInfo>();
  inode->setId(str(kBlob));
  inode->setName(str(name));
  inode->setSize(totalBytes());
  return inode;
}

std::shared_ptr<QvfsxRequestHeaderProto> benchHeader() {
  auto header = std::make_shared<QvfsxRequestHeaderProto>();
  header->setUsername(str("bench"));
  return header;
}

// The read cache context of a client registered with node 0 (or with none).
std::shared_ptr<QvfsxReadCacheContext> benchContext(bool local) {
  auto client = std::make_shared<QvfsxClient>();
  if (local) client->setStorageTransferAddress(str(clusterWorld().field("transfer0")));
  return std::make_shared<QvfsxReadCacheContext>(benchInode("/bench/file"), benchHeader(), true,
                                                 static_cast<int32_t>(kRange), client, true);
}

// The locations of every blocklet for a client on node 0: local, with their reading slots.
const std::vector<std::shared_ptr<QvfsxBlockletLocationInfo>>& localLocations() {
  static const auto all = [] {
    const auto fetcher = benchEngine()->createBlockletLocationFetcher(benchContext(true));
    std::vector<std::shared_ptr<QvfsxBlockletLocationInfo>> out;
    for (int64_t i = 0; i < blocklets(); ++i) out.push_back(fetcher->getBlockletLocation(i, false));
    return out;
  }();
  return all;
}

// A remote location on node 1 (made afresh: a failure would clear its mark).
std::shared_ptr<QvfsxBlockletLocationInfo> remoteLocation() {
  auto l = std::make_shared<QvfsxBlockletLocationInfo>();
  l->setLocations(std::make_shared<QvfsxBlockletLocationInfo::Locations>(
      QvfsxBlockletLocationInfo::Locations{str(clusterWorld().field("transfer1") + "#1")}));
  l->setIsRemote(true);
  return l;
}

// Reads the whole file in 1 MiB ranges through the random replica reader; false on a failure.
bool readAll(QvfsxRandomReplicaReader& reader, bool local, std::string& buf) {
  for (int64_t i = 0; i < blocklets(); ++i) {
    const auto location = local ? localLocations()[static_cast<std::size_t>(i)] : remoteLocation();
    if (local && !location->getIsLocal()) return false;
    for (int64_t off = 0; off < blockletSize(); off += kRange) {
      auto request = std::make_shared<QvfsxCacheReadRequest>();
      request->blockletId = str(std::string(kBlob) + "-" + std::to_string(i));
      request->blockletIndex = i;
      request->offset = off;
      request->length = kRange;
      request->buffer = buf.data();
      if (reader.read(location, request) != 0 || request->readSource != (local ? 0 : 1)) return false;
    }
  }
  return true;
}

void BM_ShortCircuitRandomReads(benchmark::State& state) {
  if (const auto why = worldMissing(); !why.empty()) return state.SkipWithError(why.c_str());
  const FakeCpu fakeCpu;
  QvfsxRandomReplicaReader reader(benchEngine(), benchContext(true));
  std::string buf(kRange, '\0');
  // The locations are fetched before the clock runs, as for the pread of the containers.
  if (localLocations().empty()) return state.SkipWithError("no locations");
  for (auto _ : state) {
    if (!readAll(reader, true, buf)) return state.SkipWithError("a range was not read from its container");
  }
  state.SetBytesProcessed(state.iterations() * totalBytes());
  fakeCpu.report(state);
}
BENCHMARK(BM_ShortCircuitRandomReads)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PreadOfTheContainers(benchmark::State& state) {
  if (const auto why = worldMissing(); !why.empty()) return state.SkipWithError(why.c_str());
  const FakeCpu fakeCpu;
  std::vector<int> fds;
  for (const auto& l : localLocations()) {
    if (!l->getReadingSlot()) return state.SkipWithError("a blocklet has no local replica");
    fds.push_back(::open(l->getReadingSlot()->getContainerPath()->c_str(), O_RDONLY));
  }
  std::string buf(kRange, '\0');
  for (auto _ : state) {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      const int64_t base = localLocations()[i]->getReadingSlot()->getOffset();
      for (int64_t off = 0; off < blockletSize(); off += kRange) {
        if (::pread(fds[i], buf.data(), kRange, base + off) != kRange) return state.SkipWithError("short pread");
      }
    }
  }
  for (int fd : fds) ::close(fd);
  state.SetBytesProcessed(state.iterations() * totalBytes());
  fakeCpu.report(state);
}
BENCHMARK(BM_PreadOfTheContainers)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RemoteRandomReads(benchmark::State& state) {
  if (const auto why = worldMissing(); !why.empty()) return state.SkipWithError(why.c_str());
  const FakeCpu fakeCpu;
  QvfsxRandomReplicaReader reader(benchEngine(), benchContext(false));
  std::string buf(kRange, '\0');
  for (auto _ : state) {
    if (!readAll(reader, false, buf)) return state.SkipWithError("a range was not read from the remote node");
  }
  state.SetBytesProcessed(state.iterations() * totalBytes());
  fakeCpu.report(state);
}
BENCHMARK(BM_RemoteRandomReads)->UseRealTime()->Unit(benchmark::kMillisecond);

CacheBenchObjects& objects() {
  static auto* o = connectCacheBenchObjects(std::atoi(objectWorld().field("port").c_str()));
  return *o;
}

void BM_ObjectStorePositionalReads(benchmark::State& state) {
  if (const auto why = worldMissing(); !why.empty()) return state.SkipWithError(why.c_str());
  const FakeCpu fakeCpu;
  readCacheBenchObject(state, objects(), totalBytes(), kRange);
  fakeCpu.report(state);
}
BENCHMARK(BM_ObjectStorePositionalReads)->UseRealTime()->Unit(benchmark::kMillisecond);

// A cache store without a namespace connection (its runtime reads the backend) and the backend
// file: under /tmp, or vos://bench/file on the fake object store.
struct BackendSide {
  std::shared_ptr<QvfsxStoreSystem> store;
  std::string url;
  std::string why;  // why `store` is null
};

BackendSide* makeBackendSide(bool object) {
  auto* side = new BackendSide;
  auto config = std::make_shared<QvoStoreConfig>();
  config->setString("vozedevo.tmp.data.cleaner.enable", "false");
  if (object) {
    if (!objects().store) {
      side->why = objects().why;
      return side;
    }
    const std::string endpoint = "localhost:" + objectWorld().field("port");
    for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"vozedevo.vos.bucket.bench.endpoint", endpoint},
             {"vozedevo.vos.bucket.bench.accessKeyId", "AK"},
             {"vozedevo.vos.bucket.bench.accessKeySecret", "SK"},
             {"vozedevo.filestore.https.enable", "false"},
             {"vozedevo.qvo.https.enable", "false"}}) {
      config->setString(k, v);
    }
    side->url = "vos://bench/file";
  } else {
    const std::string path = "/tmp/qvfsx-read-bench-" + std::to_string(::getpid());
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      for (int64_t i = 0; i < blocklets(); ++i) out << blockletBytes(i);
    }
    std::atexit([] { std::remove(("/tmp/qvfsx-read-bench-" + std::to_string(::getpid())).c_str()); });
    side->url = "local://" + path;
  }
  config->setUri(str("tarvo://ns/"));
  side->store = std::make_shared<QvfsxStoreSystem>(config, config->getUri());
  auto ctx = side->store->createStoreHandleCtx(nullptr);
  side->store->init(ctx, std::make_shared<QvoLoginUser>(str("bench")));
  return side;
}

BackendSide& backend(bool object) {
  if (object) {
    static auto* remote = makeBackendSide(true);
    return *remote;
  }
  static auto* local = makeBackendSide(false);
  return *local;
}

// Minor page faults of the calling thread so far.
int64_t threadFaults() {
  struct rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Reads the backend file in 1 MiB ranges; with write-back every blocklet goes to node 1. With
// `pieces` each range lands in an I/O buffer of its own, as the read-ahead's pieces do on the road
// that writes back, otherwise in the caller's memory. Reports the reading thread's minor page
// faults per iteration (read_faults).
void readBackend(benchmark::State& state, bool object, bool writeBack, bool pieces) {
  if (const auto why = worldMissing(); !why.empty()) return state.SkipWithError(why.c_str());
  const FakeCpu fakeCpu;
  int64_t faults = 0;
  auto& side = backend(object);
  if (!side.store) return state.SkipWithError(side.why.c_str());
  const auto runtime = side.store->getInternalSystem();
  std::string buf(kRange, '\0');
  const auto pieceOptions = std::make_shared<QvoOptions>();
  pieceOptions->setBool(QVO_IO_BUFFER_OVERWRITTEN_WHOLE, true);
  for (auto _ : state) {
    const auto inode = benchInode(side.url);
    auto context = std::make_shared<QvfsxReadContext>(runtime, inode->getName(), inode, false, false, benchHeader(),
                                                      QvfsxWritePolicy::WRITE_AROUND, 1, false);
    const auto writer = benchEngine()->createOnReadCacheWriter(std::make_shared<QvfsxWriteCacheContext>(
        inode, benchHeader(), std::make_shared<QvfsxClient>(), 1, false, nullptr, inode->getName(), 10, 1, false));
    QvfsxCacheClientReader reader(context);
    reader.init(inode, writeBack, static_cast<int32_t>(context->getBufferSize()), writer);
    const int64_t faultsBefore = threadFaults();
    for (int64_t i = 0; i < blocklets(); ++i) {
      for (int64_t off = 0; off < blockletSize(); off += kRange) {
        auto ctx = std::make_shared<QvoHandleCtx>();
        std::shared_ptr<QvoIOBuffer> piece;
        char* into = buf.data();
        if (pieces) {
          piece = QvoStoreCore::getInstance().getIOBufferService()->acquire(ctx, kRange, pieceOptions);
          const auto page = piece ? piece->getPageData(ctx) : nullptr;
          if (!page) return state.SkipWithError("no I/O buffer for a range");
          into = page->data();
        }
        reader.read(ctx, static_cast<int32_t>(i), static_cast<uint64_t>(off), kRange, true, into, piece);
        if (!ctx->isOk()) {
          const std::string why = "a backend range was not read: " + QvoStrUtil::toStrAllowingEmtpy(ctx->getErrMsg());
          return state.SkipWithError(why.c_str());
        }
      }
    }
    faults += threadFaults() - faultsBefore;
    state.PauseTiming();
    reader.close();
    writer->close();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * totalBytes());
  fakeCpu.report(state);
  if (state.iterations() > 0) state.counters["read_faults"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
}

// The backend where write-back is meant to pay: a remote object store, read in I/O buffers as the
// read-ahead does (the goal's pair).
void BM_ObjectBackendReadWriteBackOff(benchmark::State& state) { readBackend(state, true, false, true); }
BENCHMARK(BM_ObjectBackendReadWriteBackOff)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ObjectBackendReadWriteBackOn(benchmark::State& state) { readBackend(state, true, true, true); }
BENCHMARK(BM_ObjectBackendReadWriteBackOn)->UseRealTime()->Unit(benchmark::kMillisecond);

// A local file in the page cache read into the caller's memory: the copy into each blocklet's
// buffers shows in full (reported).
void BM_BackendReadWriteBackOff(benchmark::State& state) { readBackend(state, false, false, false); }
BENCHMARK(BM_BackendReadWriteBackOff)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BackendReadWriteBackOn(benchmark::State& state) { readBackend(state, false, true, false); }
BENCHMARK(BM_BackendReadWriteBackOn)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
