// Client-side content summary of a 10,000-entry tree (100 directories of 99 files) against the
// fake namespace service answering every listing after 1 ms: one worker against the library's
// default parallelism.
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench_namespace.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "core/meta/call/qvfs_content_summary_call.h"

namespace {

using qvo::testing::FakeFault;
using qvo::testing::FakeNamespaceService;

constexpr int kDirectories = 100;
constexpr int kFilesPerDirectory = 99;

// Function-local statics build and fill the service on the first call; later calls return the same
// instance, so both benchmark rows summarise one tree.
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

// Argument: the arena's thread count (0: the library's default).
void BM_ClientSideSummary(benchmark::State& state) {
  auto& ns = service();
  auto o = fakeServiceCallOptions(ns);
  tbb::task_arena arena(state.range(0) == 0 ? tbb::task_arena::automatic : static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    // One delay for the listing of /t and one for each directory: 100 + 1 = 101, about 101 ms of
    // waiting if the listings run one after another. The faults are queued anew each iteration,
    // with the clock paused.
    ns.addTransportFaults("getListing", std::vector<FakeFault>(kDirectories + 1, FakeFault::delayed(std::chrono::milliseconds(1))));
    state.ResumeTiming();
    auto ctx = std::make_shared<QvfsStoreHandleCtx>();
    QvfsGetContentSummaryInnerCall call(o);
    call.setPath(text("/t"));
    // Running the call inside the arena bounds the TBB parallelism it can use; with an argument of
    // 1 only the calling thread works.
    arena.execute([&] { call.execute(ctx); });
    // Expects 100 * 99 = 9,900 files, so a summary that misses part of the tree fails instead of
    // passing as a fast run.
    if (!ctx->isOk() || call.getResponse()->getFileCount() != kDirectories * kFilesPerDirectory) {
      state.SkipWithError("summary failed");
      // SkipWithError does not leave the loop by itself.
      break;
    }
  }
  // Files plus their directories, 100 * (99 + 1) = 10,000; the root /t is left out.
  state.counters["entries"] = kDirectories * (kFilesPerDirectory + 1);
}
// Real time is needed because waiting for delayed replies uses hardly any CPU time.
BENCHMARK(BM_ClientSideSummary)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
