// One group's placement and lock calls through the cache engine beside the runtime's raw
// baidu_std channel sending the same attachments to the same fake cache cluster, in one run: the
// ask-blocklets call for 16 blocklets (namespace 1005) and the short-circuit read call for them
// (storage 2010), checked and read. Goal: at least 0.8x the raw calls per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "client/qvfsx_store_config.h"
#include "corecall/qvfsx_cache_ask_blocklets_call.h"
#include "corecall/qvfsx_cache_short_circuit_read_call.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "fbproto/qvfsx_blocklet_calls_proto.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "proto/vozedevo_rpc_namespace.pb.h"
#include "proto/vozedevo_rpc_storage.pb.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"
#include "testing/fake_cache_cluster.h"

namespace {

// Times one pair of calls per iteration, an ask for the group's blocklets and a short-circuit read
// of them, once as bare stub calls and once through the engine. The helpers give both benchmarks
// the same fake cluster, request header and blocklet list, so that their rates can be compared.
// Cluster and engine are function statics made on first use, which comes before the timed loops.
constexpr int kGroup = 16;
const char kBlob[] = "bench-inode";

qvtest::FakeCacheCluster& cluster() {
  // Allocated and never deleted, so the fake still exists while other statics, such as the engine
  // that points at it, are torn down at exit.
  static auto* c = [] {
    auto* fake = new qvtest::FakeCacheCluster(qvtest::FakeCacheCluster::Options{.namespace_nodes = 1});
    // Indexes 0 to 15 of one blob. entries() asks for the same blocklets by name, "bench-inode-0"
    // to "bench-inode-15", so blob, count and naming must change together.
    for (int i = 0; i < kGroup; ++i) fake->putBlocklet({kBlob, i, std::string(4096, 'b'), {{0, 1}}});
    return fake;
  }();
  return *c;
}

// One header object is shared by the calls of both benchmarks, so it must not be changed once
// built.
std::shared_ptr<QvfsxRequestHeaderProto> header() {
  static const auto h = [] {
    auto p = std::make_shared<QvfsxRequestHeaderProto>();
    p->setUsername(std::make_shared<std::string>("bench"));
    return p;
  }();
  return h;
}

std::shared_ptr<QvfsxCacheShortCircuitReadCall::RequestList> entries() {
  auto out = std::make_shared<QvfsxCacheShortCircuitReadCall::RequestList>();
  for (int i = 0; i < kGroup; ++i) {
    auto e = std::make_shared<QvfsxShortCircuitReadBlockletRequestProto>();
    e->setBlockletId(std::make_shared<std::string>(std::string(kBlob) + "-" + std::to_string(i)));
    e->setPartitionId(1);
    out->push_back(e);
  }
  return out;
}

std::shared_ptr<QvfsxDistCacheEngine> benchEngine() {
  static const auto e = [] {
    auto config = std::make_shared<QvfsxStoreConfig>();
    config->setString("vozedevo.namespace.rpc.address", cluster().address(qvtest::CacheService::kNamespace));
    const std::string sts = cluster().address(qvtest::CacheService::kStorage);
    config->setString("vozedevo.storage.host", sts.substr(0, sts.rfind(':')));
    config->setString("vozedevo.storage.port", sts.substr(sts.rfind(':') + 1));
    auto engine = std::make_shared<QvfsxDistCacheEngine>();
    // The static is set only after init and start have returned, so no caller gets a half-prepared
    // engine.
    engine->init(std::make_shared<QvfsxCacheConnectorOptions>(config));
    engine->start();
    return engine;
  }();
  return e;
}

// On false the state is already marked as failed, and the caller must return without entering its
// loop.
bool channelTo(qvrt::net::Channel& channel, qvtest::CacheService s, benchmark::State& state) {
  qvrt::net::ChannelOptions opts;
  opts.timeout_ms = 30000;
  if (channel.Init(cluster().address(s), &opts) != 0) {
    state.SkipWithError("channel init failed");
    return false;
  }
  return true;
}

void BM_RawAskAndShortCircuit(benchmark::State& state) {
  qvrt::net::Channel ns, sts;
  if (!channelTo(ns, qvtest::CacheService::kNamespace, state) || !channelTo(sts, qvtest::CacheService::kStorage, state)) {
    return;
  }
  // The very attachments the calls send.
  const auto askBytes = QvfsxCacheAskBlockletsCall(nullptr, std::make_shared<std::string>(kBlob), 0, kGroup, header())
                            .getRequest();
  // Like the ask above, this call object has no engine and serves only to encode its request. That
  // happens once, outside the timed loop, while the engine benchmark makes new calls on each pass.
  const auto scBytes = QvfsxCacheShortCircuitReadCall(nullptr, entries(), true, header()).getRequest();
  const qvrt::net::IOBuf ask(*askBytes), sc(*scBytes);
  tarvofsxrpc::NamespaceService_Stub nsStub(&ns);
  tarvofsxrpc::StorageService_Stub stsStub(&sts);
  for (auto _ : state) {
    tarvofsxrpc::NamespaceRequest nreq;
    nreq.set_method(tarvofsxrpc::nssAskBlockletsRequestId);
    nreq.set_callid(0);
    tarvofsxrpc::NamespaceReply nrep;
    qvrt::net::Controller ncntl;
    ncntl.request_attachment().append(ask);
    // With a null completion closure the stub call returns once the call has ended, so the
    // controller can be read below and the storage call starts after this one.
    nsStub.namespaceRpcCall(&ncntl, &nreq, &nrep, nullptr);
    tarvofsxrpc::StorageRequest sreq;
    sreq.set_method(tarvofsxrpc::stsShortCircuitReadRequestId);
    sreq.set_callid(0);
    tarvofsxrpc::StorageReply srep;
    qvrt::net::Controller scntl;
    scntl.request_attachment().append(sc);
    stsStub.storageRpcCall(&scntl, &sreq, &srep, nullptr);
    // Replies are tested for being non-empty but not decoded, so the raw rate includes no parsing.
    if (ncntl.Failed() || scntl.Failed() || ncntl.response_attachment().empty() || scntl.response_attachment().empty()) {
      state.SkipWithError("raw calls failed");
      break;
    }
  }
  // One item is a pair of calls: 1000 iterations count as 1000 items, though 2000 calls were made.
  // The engine benchmark counts the same way.
  state.SetItemsProcessed(state.iterations());
}
// Rates go by wall time, because CPU time would leave out the waiting for replies.
BENCHMARK(BM_RawAskAndShortCircuit)->UseRealTime();

void BM_EngineAskAndShortCircuit(benchmark::State& state) {
  const auto e = benchEngine();
  const auto blob = std::make_shared<std::string>(kBlob);
  const auto list = entries();
  for (auto _ : state) {
    auto ask = std::make_shared<QvfsxCacheAskBlockletsCall>(e, blob, 0, kGroup, header());
    ask->execute();
    auto sc = std::make_shared<QvfsxCacheShortCircuitReadCall>(e, list, true, header());
    sc->execute();
    // A true result from waitFinish counts as a failure. The waits stand first in the condition,
    // so the results are looked at only after both; each must then hold 16 entries.
    if (ask->waitFinish(5) || sc->waitFinish(5) || !ask->getBlocklets() || ask->getBlocklets()->size() != kGroup ||
        !sc->getBlockletReplies() || sc->getBlockletReplies()->size() != kGroup) {
      // SkipWithError only marks the run as failed; the break is what leaves the loop.
      state.SkipWithError("engine calls failed");
      break;
    }
    benchmark::DoNotOptimize(sc->getBlockletReplies()->back()->getReadLock());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineAskAndShortCircuit)->UseRealTime();

}  // namespace
