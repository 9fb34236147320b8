// The object-store file stores beside the object client they run on, against the in-process fake
// object store on loopback:
// - ranged reads of 1 MiB through the vendor store's read, and the same ranges through the object
//   client's own GetObject into the same buffer (goal: the store at least 0.95x the client);
// - status calls per second through the S3 store's getStatus (one thread start per call), and the
//   object client's HEAD of the same object on the calling thread (goal: at least 0.8x), the
//   same HEAD through the store's executor, a bare thread start and join, and the same empty task
//   started and joined on the runtime's worker pool.
// Compare the two rows of each pair in one run: bytes_per_second, and items_per_second;
// sleeps_per_call counts the threads that went to sleep per call (the hand-offs it costs).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <thread>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_system.h"
#include "common/qvfsx_inode_info.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_object_operation.h"
#include "core/qvo_store_handle_ctx.h"
#include "filestore/qvfsx_file_store_conf.h"
#include "filestore/qvfsx_object_stores.h"
#include "format/qvfsx_path.h"
#include "runtime/fiber.h"
#include "testing/fake_object_store.h"

namespace {

using qvo::testing::FakeObjectStore;
using qvo::testing::ObjectDialect;

constexpr int64_t kRange = 1 << 20;
constexpr int64_t kObject = 64 * kRange;

std::shared_ptr<std::string> sp(const std::string& s) { return std::make_shared<std::string>(s); }

// Voluntary context switches of the whole process (caller, workers, I/O threads and the fake):
// how often a thread went to sleep, counted per call beside the times, which the machine's load
// blurs more than it blurs this count.
class SleepsPerCall {
 public:
  explicit SleepsPerCall(benchmark::State& state) : state_(state), start_(count()) {}
  ~SleepsPerCall() {
    if (state_.iterations() > 0) {
      state_.counters["sleeps_per_call"] =
          static_cast<double>(count() - start_) / static_cast<double>(state_.iterations());
    }
  }

 private:
  static long count() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
  }
  benchmark::State& state_;
  long start_;
};

// One fake per dialect, the object "obj" in bucket "bench", and a store of each kind on it.
struct Setup {
  explicit Setup(ObjectDialect dialect) : scheme(dialect == ObjectDialect::kVos ? "vos" : "s3") {
    fake = std::make_unique<FakeObjectStore>(
        FakeObjectStore::Options{.dialect = dialect, .credentials = {{"AK", "SK", "", false}}});
    fake->createBucket("bench");
    fake->putObject("bench", "obj", std::string(kObject, 'o'));
    port = std::to_string(fake->server().port());
    QvoHttpTransportSettings::setConnectTo({"bench.localhost:" + port + ":127.0.0.1:"});
    auto conf = std::make_shared<QvfsxFileStoreConf>();
    conf->setKv({{"vozedevo." + scheme + ".endpoint", "localhost:" + port},
                 {"vozedevo." + scheme + ".accessKeyId", "AK"},
                 {"vozedevo." + scheme + ".accessKeySecret", "SK"},
                 {"vozedevo.qvo.https.enable", "false"},
                 {"vozedevo.qvo.tmp.data.cleaner.enable", "false"},
                 {"vozedevo.qvo.metrics.level", "0"}});
    auto root = sp(scheme + "://bench");
    if (dialect == ObjectDialect::kVos) {
      store = std::make_shared<QvfsxVosFileStore>(root);
    } else {
      store = std::make_shared<QvfsxS3FileStore>(root);
    }
    std::shared_ptr<QvoHandleCtx> ctx;
    store->init(ctx, conf);
    ok = ctx->isOk();

    auto cfg = std::make_shared<QvdcStoreConfig>();
    cfg->setUri(root);
    cfg->setString("fs." + scheme + ".endpoint", "localhost:" + port);
    cfg->setString("fs." + scheme + ".accessKeyId", "AK");
    cfg->setString("fs." + scheme + ".accessKeySecret", "SK");
    cfg->setString("fs.qvo.https.enable", "false");
    cfg->setString("fs.qvo.tmp.data.cleaner.enable", "false");
    cfg->setString("fs.qvo.metrics.level", "0");
    auto plain = std::make_shared<QvoHandleCtx>();
    client = QvdcStoreSystem::create(plain, cfg);
    ok = ok && client != nullptr;
    if (client) ops = std::dynamic_pointer_cast<QvoObjectOperation>(client->getStoreOperation(3));
  }

  std::string scheme;
  std::unique_ptr<FakeObjectStore> fake;
  std::string port;
  std::shared_ptr<QvfsxObjectFileStore> store;
  std::shared_ptr<QvoStore> client;
  std::shared_ptr<QvoObjectOperation> ops;
  bool ok = false;
};

void VosStoreRangedRead(benchmark::State& state) {
  Setup s(ObjectDialect::kVos);
  if (!s.ok) return state.SkipWithError("set-up failed");
  std::string buffer(kRange, '\0');
  auto path = std::make_shared<QvfsxPath>(sp("vos://bench/obj"));
  int64_t offset = 0;
  for (auto _ : state) {
    auto o = std::make_shared<ReadOptions>(offset, kRange, buffer.data());
    std::shared_ptr<QvoHandleCtx> ctx;
    s.store->read(ctx, path, o);
    if (!ctx->isOk() || o->bytesRead != static_cast<uint64_t>(kRange)) return state.SkipWithError("read failed");
    offset = (offset + kRange) % kObject;
  }
  state.SetBytesProcessed(state.iterations() * kRange);
}

void VosClientRangedRead(benchmark::State& state) {
  Setup s(ObjectDialect::kVos);
  if (!s.ok) return state.SkipWithError("set-up failed");
  std::string buffer(kRange, '\0');
  int64_t offset = 0;
  for (auto _ : state) {
    auto ctx = s.client->createStoreHandleCtx(nullptr);
    auto o = s.ops->getObjectOptions(ctx);
    o->setBucket(sp("bench"));
    o->setObjectKey(sp("obj"));
    o->setRange(offset, kRange);
    o->setBufferView(QvoWritableByteSpan(buffer.data(), kRange));
    s.client->perform(ctx, s.ops->getObjectCall(ctx, o));
    if (!ctx->isOk()) return state.SkipWithError("read failed");
    offset = (offset + kRange) % kObject;
  }
  state.SetBytesProcessed(state.iterations() * kRange);
}

void S3StoreGetStatus(benchmark::State& state) {
  Setup s(ObjectDialect::kS3);
  if (!s.ok) return state.SkipWithError("set-up failed");
  SleepsPerCall sleeps(state);
  auto path = std::make_shared<QvfsxPath>(sp("s3://bench/obj"));
  for (auto _ : state) {
    QvfsxInodeInfo inode;
    auto o = std::make_shared<GetStatusOptions>(inode);
    o->statusKind = 1;
    std::shared_ptr<QvoHandleCtx> ctx;
    s.store->getStatus(ctx, path, o);
    if (!ctx->isOk()) return state.SkipWithError("status failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void S3ClientHead(benchmark::State& state) {
  Setup s(ObjectDialect::kS3);
  if (!s.ok) return state.SkipWithError("set-up failed");
  SleepsPerCall sleeps(state);
  for (auto _ : state) {
    auto ctx = s.client->createStoreHandleCtx(nullptr);
    auto o = s.ops->headObjectOptions(ctx);
    o->setBucket(sp("bench"));
    o->setObjectKey(sp("obj"));
    s.client->perform(ctx, s.ops->headObjectCall(ctx, o));
    if (!ctx->isOk()) return state.SkipWithError("head failed");
  }
  state.SetItemsProcessed(state.iterations());
}

// The client's HEAD run through the S3 store's executor: what one thread per call costs.
void S3ExecutorHead(benchmark::State& state) {
  Setup s(ObjectDialect::kS3);
  if (!s.ok) return state.SkipWithError("set-up failed");
  SleepsPerCall sleeps(state);
  auto s3 = std::dynamic_pointer_cast<QvfsxS3FileStore>(s.store);
  for (auto _ : state) {
    auto ctx = s.client->createStoreHandleCtx(nullptr);
    auto o = s.ops->headObjectOptions(ctx);
    o->setBucket(sp("bench"));
    o->setObjectKey(sp("obj"));
    s3->executeRemoteCall(10000, ctx, s.ops->headObjectCall(ctx, o));
    if (!ctx->isOk()) return state.SkipWithError("head failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["connections"] = static_cast<double>(s.fake->server().acceptedConnections());
}

// A thread started and joined, doing nothing: the executor's floor on this machine.
void ThreadStartJoin(benchmark::State& state) {
  SleepsPerCall sleeps(state);
  for (auto _ : state) {
    std::thread t([] {});
    t.join();
  }
  state.SetItemsProcessed(state.iterations());
}

// The same empty task on the runtime's worker pool (an idle worker reused), started and joined.
void FiberStartJoin(benchmark::State& state) {
  SleepsPerCall sleeps(state);
  for (auto _ : state) {
    qvrt::fiber::fiber_t id = 0;
    if (qvrt::fiber::start(&id, [] {}) != 0) return state.SkipWithError("no worker");
    qvrt::fiber::join(id);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(VosStoreRangedRead)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(VosClientRangedRead)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(S3StoreGetStatus)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(S3ClientHead)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(S3ExecutorHead)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(FiberStartJoin)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ThreadStartJoin)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
