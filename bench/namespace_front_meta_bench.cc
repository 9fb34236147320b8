// Metadata calls of the file-system store through the C interface on wyke:// against the same
// namespace calls driven directly, on one fake namespace service on loopback in the same run: file
// status, mkdir then remove, and a 1,000-entry listing, on 1 and 8 threads (calls per second);
// and all pages of a 100,000-entry directory at 1,000 entries a page (entries per second).
#include <benchmark/benchmark.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "bench_namespace.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "core/meta/call/qvfs_delete_symlink_calls.h"
#include "core/meta/call/qvfs_file_info_listing_calls.h"
#include "core/meta/call/qvfs_list_directory_call.h"
#include "core/meta/call/qvfs_mkdirs_rename_truncate_calls.h"
#include "qvo_api.h"

namespace {

using qvo::testing::FakeNamespaceService;

// Runs paired metadata benchmarks, one through the C interface and one through the inner call
// classes, against a single fake service. service() builds and fills that service on first use.
// CStore holds the one C store on top of it, CThread gives a benchmark thread its own handle
// context, and directOptions prepares the options for the direct calls. The two sides of a pair
// use the same paths, flags and entry counts, so a change to one must be made to the other.
constexpr const char* kNamespace = "ns1";
constexpr int kSmall = 1000;
constexpr int kLarge = 100000;

// Returns the shared service, with its directories already filled. Initialisation of
// function-local statics is thread-safe, so when eight threads arrive together one does the work
// and the others wait for it.
FakeNamespaceService& service() {
  static FakeNamespaceService ns{[] {
    FakeNamespaceService::Options o;
    o.buckets = {kNamespace};
    o.keys = {{"AK", "SK", "", std::nullopt}};
    // At this page size /small fits in one page, while /large needs 100000 / 1000 = 100.
    o.settings.listingPageSize = 1000;
    return o;
  }()};
  // A second static, so the filling also happens once, after ns is constructed. The value is
  // unused; only the side effects of the lambda matter.
  static const bool filled = [] {
    qvo::testing::NamespaceAccessInfo info;
    // The benchmarks open no file and move no file data, so no object store is started behind this
    // endpoint.
    info.dataEndpoint = "127.0.0.1:1";
    info.dataUri = "vos://data-bucket/";
    info.uid = "";
    ns.setAccessInfo(info);
    ns.putDirectory(kNamespace, "/small");
    for (int f = 0; f < kSmall; ++f) ns.putFile(kNamespace, "/small/f" + std::to_string(f), 10);
    ns.putDirectory(kNamespace, "/large");
    for (int f = 0; f < kLarge; ++f) ns.putFile(kNamespace, "/large/f" + std::to_string(f), 10);
    // Parent of the directories made by the mkdir benchmarks, which do not ask for missing parents
    // to be created.
    ns.putDirectory(kNamespace, "/work");
    return true;
  }();
  (void)filled;
  return ns;
}

// One store through the C interface for the whole run; every thread has a handle context of its own.
struct CStore {
  qvo_options_t options = nullptr;
  qvo_store_t store = nullptr;

  // Created by the first caller and shared by all threads from then on.
  static CStore& get() {
    static CStore s;
    return s;
  }

 private:
  CStore() {
    // Asking for the service first makes sure it is running and filled before a store is pointed
    // at its address.
    auto& ns = service();
    const std::map<std::string, std::string> settings = {{"fs.wyke.endpoint", ns.address(0)},
                                                         {"fs.wyke.data.lake.storage.enable", "true"},
                                                         {"fs.wyke.second.level.domain.enable", "true"},
                                                         {"fs.wyke.https.enable", "false"},
                                                         {"fs.wyke.accessKeyId", "AK"},
                                                         {"fs.wyke.accessKeySecret", "SK"},
                                                         {"fs.wyke.retry.count", "0"},
                                                         {"fs.wyke.tmp.data.cleaner.enable", "false"},
                                                         {"fs.qvo.metrics.level", "0"}};
    options = qvo_createOptions();
    for (const auto& [k, v] : settings) qvo_setOption(options, k.c_str(), v.c_str());
    store = qvo_createStore(options, "wyke://ns1/");
    // This context serves the init call only; benchmark threads make their own in CThread.
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
    qvo_init(ctx, "bench");
    qvo_freeHandleCtx(ctx);
  }
};

// A handle context of the C store for one benchmark thread.
struct CThread {
  // Going through CStore::get() means the first CThread also brings up the store and the service.
  // Benchmarks create theirs before the loop, so that cost stays out of the timing.
  qvo_handle_ctx_t ctx = qvo_createHandleCtx1(CStore::get().store);
  ~CThread() { qvo_freeHandleCtx(ctx); }
  bool ok() const { return qvo_getHandleCtxErrorCode(ctx) == 0; }
};

std::shared_ptr<QvfsHttpOptions> directOptions() {
  auto o = fakeServiceCallOptions(service());
  o->setBucket(text(kNamespace));
  return o;
}

// A directory name no other thread or iteration uses.
std::string freshDir() {
  // One atomic counter serves both mkdir benchmarks and all their threads: d0, d1 and so on. It
  // never restarts, so a directory left behind by a failed remove cannot clash with a later mkdir.
  static std::atomic<long> next{0};
  return "/work/d" + std::to_string(next++);
}

void BM_CapiStatus(benchmark::State& state) {
  CThread t;
  for (auto _ : state) {
    const std::string path = "wyke://ns1/small/f" + std::to_string(state.iterations() % kSmall);
    qvo_file_status_t s = qvo_getFileStatus(t.ctx, path.c_str(), nullptr);
    if (s == nullptr) {
      state.SkipWithError("status failed");
      // SkipWithError does not end the loop by itself, so the break is required.
      break;
    }
    // The caller owns the returned status, so freeing it is part of the measured cost of the C
    // call.
    qvo_freeFileStatus(s);
  }
  // Counted per thread; the library adds up the threads, so the reported rate is for all of them
  // together.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CapiStatus)->Threads(1)->Threads(8)->UseRealTime();

void BM_DirectStatus(benchmark::State& state) {
  auto o = directOptions();
  for (auto _ : state) {
    // The context is new for each call, while the options are built once per thread and reused.
    auto ctx = std::make_shared<QvfsStoreHandleCtx>();
    QvfsGetFileInfoCall call(o);
    call.setPath(text("/small/f" + std::to_string(state.iterations() % kSmall)));
    call.execute(ctx);
    if (!ctx->isOk()) {
      state.SkipWithError("status failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectStatus)->Threads(1)->Threads(8)->UseRealTime();

// One item: a mkdir and the remove of the directory made.
void BM_CapiMkdirRemove(benchmark::State& state) {
  CThread t;
  for (auto _ : state) {
    const std::string path = "wyke://ns1" + freshDir();
    // The || stops at a failed mkdir, so the remove is tried only for a directory that was made.
    // Both false flags and mode 0755 match the settings of the direct version.
    if (!qvo_mkdir(t.ctx, path.c_str(), false, 0755, nullptr) || !qvo_remove(t.ctx, path.c_str(), false, nullptr)) {
      state.SkipWithError("mkdir or remove failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CapiMkdirRemove)->Threads(1)->Threads(8)->UseRealTime();

void BM_DirectMkdirRemove(benchmark::State& state) {
  auto o = directOptions();
  for (auto _ : state) {
    const auto path = text(freshDir());
    auto ctx = std::make_shared<QvfsStoreHandleCtx>();
    QvfsMkdirsInnerCall mkdir(o);
    mkdir.setPath(path);
    mkdir.setCreateParent(false);
    mkdir.setPermission(0755);
    mkdir.execute(ctx);
    QvfsDeleteInnerCall remove(o);
    remove.setPath(path);
    remove.setRecursive(false);
    // Both calls share one context. The remove runs only if the mkdir succeeded, and the check
    // after it then covers either failure.
    if (ctx->isOk()) remove.execute(ctx);
    if (!ctx->isOk()) {
      state.SkipWithError("mkdir or remove failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectMkdirRemove)->Threads(1)->Threads(8)->UseRealTime();

// A whole listing of `dir` holding `entries` entries; one item per entry.
void capiListing(benchmark::State& state, const char* dir, int entries) {
  CThread t;
  const std::string path = std::string("wyke://ns1") + dir;
  for (auto _ : state) {
    qvo_list_dir_result_t list = qvo_listDir(t.ctx, path.c_str(), false, nullptr);
    // The null test comes first, so the size is asked only of a real result. A listing with
    // missing or extra entries counts as a failure too.
    const bool whole = list != nullptr && qvo_getListDirResultSize(list) == entries;
    // Freed before the check, so that a listing of the wrong size is released as well.
    qvo_freeListDirResult(list);
    if (!whole) {
      state.SkipWithError("listing failed");
      break;
    }
  }
  // With 1000 entries, 50 iterations count as 50000 items, so the rate reads as entries per
  // second.
  state.SetItemsProcessed(state.iterations() * entries);
}

void directListing(benchmark::State& state, const char* dir, int entries) {
  auto o = directOptions();
  for (auto _ : state) {
    auto ctx = std::make_shared<QvfsStoreHandleCtx>();
    QvfsListDirectoryInnerCall call(o);
    call.setPath(text(dir));
    call.execute(ctx);
    // The status is tested first, so the list is looked at only after a successful call.
    if (!ctx->isOk() || call.getListResult()->size() != static_cast<size_t>(entries)) {
      state.SkipWithError("listing failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * entries);
}

void BM_CapiList1000(benchmark::State& state) { capiListing(state, "/small", kSmall); }
BENCHMARK(BM_CapiList1000)->Threads(1)->Threads(8)->UseRealTime();
void BM_DirectList1000(benchmark::State& state) { directListing(state, "/small", kSmall); }
BENCHMARK(BM_DirectList1000)->Threads(1)->Threads(8)->UseRealTime();

// One iteration is a complete listing of 100 pages, hence the millisecond unit.
void BM_CapiListAllPages100k(benchmark::State& state) { capiListing(state, "/large", kLarge); }
BENCHMARK(BM_CapiListAllPages100k)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_DirectListAllPages100k(benchmark::State& state) { directListing(state, "/large", kLarge); }
BENCHMARK(BM_DirectListAllPages100k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
