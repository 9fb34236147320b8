// Requests per second through one highly available namespace client from many threads, and the
// time a request takes to find a leader that moved, against the fake namespace service.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>

#include "bench_namespace.h"
#include "core/http/qvfs_http_client.h"
#include "core/meta/qvfs_namespace_messages.h"
#include "core/qvo_handle_ctx.h"

namespace {

using qvo::testing::FakeNamespaceService;
using qvo::testing::LeaderHintMode;

FakeNamespaceService::Options serviceOptions() {
  FakeNamespaceService::Options o;
  o.nodes = 3;
  o.keys = {{"AK", "SK", "", std::nullopt}};
  return o;
}

std::shared_ptr<QvfsHttpClient> makeClient(const FakeNamespaceService& ns, const std::string& group) {
  auto o = fakeServiceOptions(ns);
  o->setRetryCount(3);
  o->setRetryInterval(0);
  o->setConnectionGroup(text(group));
  return std::dynamic_pointer_cast<QvfsHttpClient>(QvfsHttpClient::create(std::make_shared<QvoHandleCtx>(), o));
}

bool getFileInfo(QvfsHttpClient& client) {
  auto r = std::make_shared<QvfsGetFileInfoRequest>();
  r->setBucket(text("bucket"));
  r->setPath(text("/"));
  r->setSignerVersion(4);
  r->setService(text("vos"));
  r->setHeader("x-vos-hdfs-extend-field", r->getRequestType());
  r->prepareRequest();
  auto rsp = std::make_shared<QvfsGetFileInfoResponse>();
  client.sendRequest(r, rsp);
  return rsp->getQvfsStatus()->isOk();
}

struct Shared {
  std::unique_ptr<FakeNamespaceService> ns;
  std::shared_ptr<QvfsHttpClient> client;
};

Shared& shared() {
  static Shared s = [] {
    Shared out;
    out.ns = std::make_unique<FakeNamespaceService>(serviceOptions());
    out.ns->setLeader(1);
    out.ns->setHint(LeaderHintMode::kRaw);
    out.client = makeClient(*out.ns, "bench-shared");
    return out;
  }();
  return s;
}

// Many threads, one client, one address book (the leader found once, then kept).
void requestsThroughOneClient(benchmark::State& state) {
  auto& s = shared();
  int64_t failed = 0;
  for (auto _ : state) {
    if (!getFileInfo(*s.client)) ++failed;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(requestsThroughOneClient)->Threads(1)->Threads(4)->Threads(16)->Threads(64)->UseRealTime();

// One request after the leader moved: with a hint (standby, then the leader) or walking the book.
void failover(benchmark::State& state) {
  const bool hint = state.range(0) != 0;
  FakeNamespaceService ns(serviceOptions());
  ns.setHint(hint ? LeaderHintMode::kRaw : LeaderHintMode::kNone);
  auto client = makeClient(ns, hint ? "bench-failover-hint" : "bench-failover-walk");
  getFileInfo(*client);
  size_t leader = 0;
  for (auto _ : state) {
    state.PauseTiming();
    leader = (leader + 1) % 3;
    ns.setLeader(leader);
    state.ResumeTiming();
    if (!getFileInfo(*client)) state.SkipWithError("no leader found");
  }
}
BENCHMARK(failover)->Arg(1)->Arg(0)->UseRealTime();

// An unreachable address first: connection refused, then the next address.
void failoverPastRefusedNode(benchmark::State& state) {
  FakeNamespaceService ns(serviceOptions());
  ns.setLeader(1);
  ns.stopNode(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto client = makeClient(ns, "bench-refused-" + std::to_string(state.iterations()));
    state.ResumeTiming();
    if (!getFileInfo(*client)) state.SkipWithError("no leader found");
  }
}
BENCHMARK(failoverPastRefusedNode)->UseRealTime();

}  // namespace
