// N readers (1, 4, 16) of one object (256 MiB by default, QVO_BENCH_P2P_MIB to change) read it
// whole in blocklet-sized ranges, in one run: through peer-to-peer reading (the read facade,
// with the fake trackers naming fake peers that hold half of its blocklets, or, peers_hold 0, no
// peer holding any: a cold object), and as N plain reads of the backend. The figure is
// backend_bytes_per_object, the bytes fetched from the backend divided by the object's size
// (goal: at most 1.1 with peer-to-peer, 0.5 being the least with half on peers, against N
// without); wall time beside. The backend is an in-memory reader counting what it serves; the peers hold their
// half in memory, and each peer-to-peer run starts with an empty blocklet store.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/qvfsx_client_main.h"
#include "client/qvfsx_client_ns_connector.h"
#include "client/qvfsx_store_config.h"
#include "common/qvfsx_inode_info.h"
#include "core/qvfsx_rpc_base_client.h"
#include "core/qvo_handle_ctx.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "p2p/qvfsx_p2p_manager.h"
#include "p2p/qvfsx_p2p_reader_impl.h"
#include "p2p/qvfsx_p2p_start.h"
#include "readwrite/qvfsx_read_context.h"
#include "readwrite/qvfsx_reader_impl.h"
#include "testing/fake_cache_cluster.h"

namespace {

// Object size, read ranges and peer holdings are all multiples of this 8 MiB, so a reader's range
// covers exactly one blocklet and is either wholly held by a peer or not held at all.
constexpr int64_t kBlocklet = 8 << 20;
constexpr char kFile[] = "/bench/p2p-object";
constexpr int kPeers = 3;

// Rounds the wanted size down to whole blocklets, with one blocklet as the least: 20 MiB gives 2
// blocklets (16 MiB), 5 MiB gives 1 (8 MiB). An unset, zero, negative or non-numeric variable
// falls back to 256. Whole blocklets matter because readAll asks for a full kBlocklet at every
// step and the backend copies without a bounds check.
int64_t objectBytes() {
  const char* mib = std::getenv("QVO_BENCH_P2P_MIB");
  const int64_t want = (mib != nullptr && std::atoll(mib) > 0 ? std::atoll(mib) : 256) << 20;
  return std::max<int64_t>(1, want / kBlocklet) * kBlocklet;
}

const std::string& content() {
  static const std::string bytes = [] {
    std::string s(static_cast<std::size_t>(objectBytes()), '\0');
    // Marks the first byte of each 4096-byte page with its page number cut to a char, so the
    // pattern repeats every 256 pages (1 MiB).
    for (std::size_t i = 0; i < s.size(); i += 4096) s[i] = static_cast<char>(i >> 12);
    return s;
  }();
  return bytes;
}

std::shared_ptr<std::string> str(const std::string& s) { return std::make_shared<std::string>(s); }

std::shared_ptr<QvfsxInodeInfo> inode() {
  auto i = std::make_shared<QvfsxInodeInfo>();
  i->setName(str(kFile));
  i->setId(str("bench-p2p"));
  i->setSize(objectBytes());
  return i;
}

// The backend: the object's bytes, counting what it serves.
class CountingBackend : public QvfsxReaderImpl {
 public:
  // The counter is borrowed: it must outlive the reader, which adds to it on every pread.
  explicit CountingBackend(std::atomic<int64_t>* served)
      : _served(served),
        _context(std::make_shared<QvfsxReadContext>(nullptr, str(kFile), inode(), false, true, nullptr,
                                                    QvfsxWritePolicy::WRITE_AROUND, 1, false)) {}
  // Runs on several reader threads at once, hence the atomic counter. The range must lie inside
  // the object. The bytes are copied and counted before processReply completes the call, so a
  // caller back from waitFinish finds both done.
  void pread(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) override {
    std::copy_n(content().data() + call->getOffset(), call->getLength(), call->getBuffer());
    _served->fetch_add(call->getLength());
    call->processReply(nullptr);
  }
  std::shared_ptr<QvfsxReadContext> getReadContext() override { return _context; }

 private:
  std::atomic<int64_t>* _served;
  std::shared_ptr<QvfsxReadContext> _context;
};

using Dists = std::map<std::int64_t, std::vector<std::string>>;

// The fake cluster, its peers holding every other blocklet; `peerDists` names them.
qvtest::FakeCacheCluster& cluster(Dists* peerDists = nullptr) {
  // Filled once while the cluster is built, then copied out to each caller that passes a pointer.
  // Keys are byte offsets, not blocklet numbers.
  static Dists dists;
  // Built on first use and never deleted, so all runs share one cluster and its peers' blocklets;
  // what changes between runs is the tracker answer.
  static auto* c = [] {
    auto* fake = new qvtest::FakeCacheCluster(
        qvtest::FakeCacheCluster::Options{.namespace_nodes = 1, .storage_nodes = 3, .peer_nodes = kPeers});
    for (int64_t b = 0; b < objectBytes() / kBlocklet; b += 2) {
      // Deals the even blocklets round the peers: 0 to peer 0, 2 to peer 1, 4 to peer 2, 6 to peer
      // 0 again. At 256 MiB that is 16 of 32 blocklets.
      const int peer = static_cast<int>((b / 2) % kPeers);
      fake->putPeerBlocklet(peer, kFile, b * kBlocklet, content().substr(b * kBlocklet, kBlocklet));
      dists[b * kBlocklet] = {fake->address(qvtest::CacheService::kPeer, peer)};
    }
    return fake;
  }();
  if (peerDists) *peerDists = dists;
  return *c;
}

std::shared_ptr<QvfsxStoreConfig> config() {
  auto& fake = cluster();
  auto c = std::make_shared<QvfsxStoreConfig>();
  // The address is host:port; splitting at the last colon gives the two settings below.
  const std::string sts = fake.address(qvtest::CacheService::kStorage, 0);
  c->setString("vozedevo.namespace.rpc.address", fake.address(qvtest::CacheService::kNamespace));
  c->setString("vozedevo.storage.host", sts.substr(0, sts.rfind(':')));
  c->setString("vozedevo.storage.port", sts.substr(sts.rfind(':') + 1));
  c->setString("vozedevo.namespace.heartbeat.interval", "60000");
  c->setString("zidarizivi.p2p.object.max.length", std::to_string(objectBytes()));
  c->setString("vozedevo.p2p.cache.capacity.limit", std::to_string(5 * objectBytes()));
  return c;
}

// Each of `readers` threads reads the whole object in blocklet-sized ranges through `read`.
template <typename Read>
void readAll(int readers, Read read) {
  // The lambdas hold references to this function's locals and to `read`, which is valid because
  // every thread is joined before returning. Each thread has its own buffer, but `read` itself is
  // called concurrently and must allow that.
  std::vector<std::thread> threads;
  for (int r = 0; r < readers; ++r) {
    threads.emplace_back([&] {
      std::string buf(static_cast<std::size_t>(kBlocklet), '\0');
      for (int64_t at = 0; at < objectBytes(); at += kBlocklet) read(at, kBlocklet, buf.data());
    });
  }
  for (auto& t : threads) t.join();
}

void BM_P2PReaders(benchmark::State& state) {
  const int readers = static_cast<int>(state.range(0));
  Dists dists;
  cluster(&dists);
  // Set on every run because the cluster is shared: the empty map clears what an earlier run with
  // peers left in the trackers.
  cluster().setTrackerDists(state.range(1) != 0 ? dists : Dists());
  // Replaces the RPC client's sleeps with nothing for the whole process; the last line of this
  // function puts the default back.
  QvfsxRpcBaseClient::setSleeper([](int64_t) {});
  int64_t backend = 0;
  for (auto _ : state) {
    // Building the client, connector and facade, and tearing them down, stays outside the timing;
    // only readAll is measured.
    state.PauseTiming();
    auto c = config();
    auto connector = std::make_shared<QvfsxClientNsConnector>(c, QvfsxP2PStart::engineMaker());
    connector->start();
    auto main = std::make_shared<QvfsxClientMain>(c, QvfsxP2PStart::engineMaker());
    main->attachNsConnector(connector);
    main->setClientServiceForTests(true);
    auto engine = std::dynamic_pointer_cast<QvfsxDistCacheEngine>(connector->getDistCacheConnector());
    auto nodes = std::make_shared<QvfsxCacheEngine::NodeList>();
    // The configuration names storage node 0 alone, so the engine is handed all three here; the
    // count must match storage_nodes in cluster().
    for (int i = 0; i < 3; ++i) nodes->push_back(str(cluster().address(qvtest::CacheService::kStorage, i)));
    engine->updateNodes(nodes);
    // Declared before the facade, whose backend keeps a pointer to it, so that it is destroyed
    // after the facade.
    std::atomic<int64_t> served{0};
    auto facade = std::make_shared<QvfsxP2PReaderImpl>(
        main, str(kFile), nullptr, [&](const std::shared_ptr<QvfsxClientMain>&) {
          return std::make_shared<CountingBackend>(&served);
        });
    auto context = std::make_shared<QvfsxReadContext>(nullptr, str(kFile), inode(), false, true, nullptr,
                                                      QvfsxWritePolicy::WRITE_AROUND, 1, false);
    if (facade->init(context, std::make_shared<QvoHandleCtx>()) != 0) {
      state.SkipWithError("the peer-to-peer open failed");
      // Leaves by break rather than return, so that the sleeper is still restored below.
      break;
    }
    state.ResumeTiming();
    std::atomic<int> failures{0};
    readAll(readers, [&](int64_t at, int64_t length, char* buf) {
      auto request = std::make_shared<QvfsxSimpleRequest>();
      auto call = std::make_shared<QvfsxBlockletReaderReadCall>(std::shared_ptr<QvfsxClientMain>(), request);
      call->setOffset(at);
      call->setLength(length);
      call->setBuffer(buf);
      call->setIsPread(true);
      facade->pread(call);
      // The call may complete on another thread, so the buffer can be reused only after this wait.
      call->waitFinish();
      if (!call->isSuccess()) failures.fetch_add(1);
    });
    state.PauseTiming();
    // Failures are gathered in an atomic and reported here, on the benchmark's own thread, once
    // the readers have joined.
    if (failures.load() > 0) state.SkipWithError("a peer-to-peer read failed");
    backend += served.load();
    facade->close();
    connector->stop();
    state.ResumeTiming();
  }
  // Averaged over iterations. For 4 readers of 256 MiB with half on peers, fetching each missing
  // blocklet once gives 128 / 256 = 0.5.
  state.counters["backend_bytes_per_object"] =
      static_cast<double>(backend) / static_cast<double>(objectBytes()) / static_cast<double>(state.iterations());
  // Counts the bytes delivered to all readers, wherever they came from, so both benches'
  // throughput compares directly.
  state.SetBytesProcessed(state.iterations() * readers * objectBytes());
  QvfsxRpcBaseClient::setSleeper(nullptr);
}

// All threads share one backend reader with nothing between them to merge equal ranges, so the
// counter equals the number of readers: 16 readers give 16.0.
void BM_BackendReaders(benchmark::State& state) {
  const int readers = static_cast<int>(state.range(0));
  int64_t backend = 0;
  for (auto _ : state) {
    std::atomic<int64_t> served{0};
    auto reader = std::make_shared<CountingBackend>(&served);
    readAll(readers, [&](int64_t at, int64_t length, char* buf) {
      auto call = std::make_shared<QvfsxBlockletReaderReadCall>(std::shared_ptr<QvfsxClientMain>(),
                                                                std::make_shared<QvfsxSimpleRequest>());
      call->setOffset(at);
      call->setLength(length);
      call->setBuffer(buf);
      reader->pread(call);
      call->waitFinish();
    });
    backend += served.load();
  }
  state.counters["backend_bytes_per_object"] =
      static_cast<double>(backend) / static_cast<double>(objectBytes()) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * readers * objectBytes());
}

}  // namespace

// The product gives six rows, the names following range(0) and range(1). Real time is used because
// the reading happens on other threads while this one waits in join.
BENCHMARK(BM_P2PReaders)
    ->ArgNames({"readers", "peers_hold"})
    ->ArgsProduct({{1, 4, 16}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackendReaders)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
