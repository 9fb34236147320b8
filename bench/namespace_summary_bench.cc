// Client-side content summary of a 10,000-entry tree (100 directories of 99 files) against the
// fake namespace service answering every listing after 1 ms: one worker against the library's
// default parallelism.
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/http/qvfs_http_options.h"
#include "core/meta/call/qvfs_content_summary_call.h"
#include "testing/fake_namespace_service.h"

namespace {

using qvo::testing::FakeFault;
using qvo::testing::FakeNamespaceService;

std::shared_ptr<std::string> text(const std::string& s) { return std::make_shared<std::string>(s); }

constexpr int kDirectories = 100;
constexpr int kFilesPerDirectory = 99;

FakeNamespaceService& service() {
  static FakeNamespaceService ns{[] {
    FakeNamespaceService::Options o;
    o.keys = {{"AK", "SK", "", std::nullopt}};
    return o;
  }()};
  static const bool filled = [] {
    for (int d = 0; d < kDirectories; ++d) {
      const std::string dir = "/t/d" + std::to_string(d);
      ns.putDirectory("bucket", dir);
      for (int f = 0; f < kFilesPerDirectory; ++f) ns.putFile("bucket", dir + "/f" + std::to_string(f), 10);
    }
    return true;
  }();
  (void)filled;
  return ns;
}

std::shared_ptr<QvfsHttpOptions> options(const FakeNamespaceService& ns) {
  auto o = std::make_shared<QvfsHttpOptions>(
      text("ns.invalid"), std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(text("AK"), text("SK")));
  o->setHttpAddress(text(ns.addressList()));
  o->setBucket(text("bucket"));
  o->setService(text("vos"));
  o->setRetryCount(0);
  o->setTimeout(60000);
  return o;
}

// Argument: the arena's thread count (0: the library's default).
void BM_ClientSideSummary(benchmark::State& state) {
  auto& ns = service();
  auto o = options(ns);
  tbb::task_arena arena(state.range(0) == 0 ? tbb::task_arena::automatic : static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    ns.addTransportFaults("getListing", std::vector<FakeFault>(kDirectories + 1, FakeFault::delayed(std::chrono::milliseconds(1))));
    state.ResumeTiming();
    auto ctx = std::make_shared<QvfsStoreHandleCtx>();
    QvfsGetContentSummaryInnerCall call(o);
    call.setPath(text("/t"));
    arena.execute([&] { call.execute(ctx); });
    if (!ctx->isOk() || call.getResponse()->getFileCount() != kDirectories * kFilesPerDirectory) {
      state.SkipWithError("summary failed");
      break;
    }
  }
  state.counters["entries"] = kDirectories * (kFilesPerDirectory + 1);
}
BENCHMARK(BM_ClientSideSummary)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
