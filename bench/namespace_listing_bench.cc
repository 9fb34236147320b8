// Directory listing and file status against the fake namespace service on loopback: all pages of a
// 100,000-entry directory at 1,000 entries a page (entries per second), and file-status calls per
// second on 1 and 8 threads.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_namespace.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "core/meta/call/qvfs_file_info_listing_calls.h"
#include "core/meta/call/qvfs_list_directory_call.h"

namespace {

using qvo::testing::FakeNamespaceService;

// Measures listing and status calls made directly through the inner call classes, with no store in
// between. Both benchmarks share a service that is built and filled on first use, before any
// timing. They make their options once per thread and a new context for each call, so a status
// belongs to one call only.
constexpr int kEntries = 100000;

FakeNamespaceService& service() {
  static FakeNamespaceService ns{[] {
    FakeNamespaceService::Options o;
    o.keys = {{"AK", "SK", "", std::nullopt}};
    // 100000 entries at this size make 100 pages per listing.
    o.settings.listingPageSize = 1000;
    return o;
  }()};
  // Runs once even when several threads call in together, as later callers wait for the static to
  // be initialised.
  static const bool filled = [] {
    ns.putDirectory("bucket", "/big");
    for (int f = 0; f < kEntries; ++f) ns.putFile("bucket", "/big/f" + std::to_string(f), 10);
    return true;
  }();
  (void)filled;
  return ns;
}

void BM_ListAllPages(benchmark::State& state) {
  auto& ns = service();
  auto o = fakeServiceCallOptions(ns);
  for (auto _ : state) {
    auto ctx = std::make_shared<QvfsStoreHandleCtx>();
    QvfsListDirectoryInnerCall call(o);
    call.setPath(text("/big"));
    call.execute(ctx);
    // The count check catches a listing that ended early without reporting an error.
    if (!ctx->isOk() || call.getListResult()->size() != static_cast<size_t>(kEntries)) {
      state.SkipWithError("listing failed");
      break;
    }
  }
  // One item per entry, not per page or call.
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ListAllPages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetFileInfo(benchmark::State& state) {
  auto& ns = service();
  auto o = fakeServiceCallOptions(ns);
  for (auto _ : state) {
    auto ctx = std::make_shared<QvfsStoreHandleCtx>();
    QvfsGetFileInfoCall call(o);
    call.setPath(text("/big/f" + std::to_string(state.iterations() % kEntries)));
    call.execute(ctx);
    if (!ctx->isOk()) {
      state.SkipWithError("getFileInfo failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetFileInfo)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
