// Cache path work on the request path:
// - parse a typical object URL and match it against 64 cache sets, on 1 and 8 threads, with the
//   table replaced every millisecond against no replacement (goal: at least 0.7x);
// - the parse alone against the base library's QvcomFastUrl on the same URLs (goal: at least
//   0.5x);
// - converting a listing of 10,000 filelet statuses at the default concurrency against
//   concurrency 1 (goal: at least 2x on 4 cores).
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/qvfsx_cache_set_manager.h"
#include "common/qvfsx_inode_info.h"
#include "core/qvcom_fast_url.h"
#include "format/qvfsx_path.h"

namespace {

const std::string kUrl = "vos://bucket-17.region-1.example/warehouse/db/table/part-00042/file-0007.parquet";

std::shared_ptr<QvfsxCacheSetListProto> sixtyFourSets() {
  auto items = std::make_shared<std::vector<std::shared_ptr<QvfsxCacheSetProto>>>();
  for (int i = 0; i < 64; ++i) {
    QvfsxCacheSetInfo set;
    set.setName(std::make_shared<std::string>("set-" + std::to_string(i)));
    set.setRealPath(std::make_shared<std::string>("vos://bucket-" + std::to_string(i) + "/warehouse/db"));
    items->push_back(set.toProto());
  }
  auto list = std::make_shared<QvfsxCacheSetListProto>();
  list->setStatuses(items);
  return QvfsxCacheSetListProto::fromData(list->encode());
}

QvfsxCacheSetManager gManager;
std::atomic<bool> gStopRefresh{false};
std::thread gRefresher;

void parseAndMatch(benchmark::State& state, bool refresh) {
  if (state.thread_index() == 0) {
    gManager.refreshCacheSetProto(nullptr, sixtyFourSets());
    if (refresh) {
      gStopRefresh = false;
      gRefresher = std::thread([] {
        const auto list = sixtyFourSets();
        while (!gStopRefresh.load()) {
          gManager.refreshCacheSetProto(nullptr, list);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
    }
  }
  const auto text = std::make_shared<std::string>(kUrl);
  for (auto _ : state) {
    benchmark::DoNotOptimize(gManager.getCacheSet(std::make_shared<QvfsxPath>(text)));
  }
  if (state.thread_index() == 0 && refresh) {
    gStopRefresh = true;
    gRefresher.join();
  }
}

void BM_ParseAndMatch(benchmark::State& state) { parseAndMatch(state, false); }
void BM_ParseAndMatchWhileRefreshed(benchmark::State& state) { parseAndMatch(state, true); }
BENCHMARK(BM_ParseAndMatch)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ParseAndMatchWhileRefreshed)->Threads(1)->Threads(8)->UseRealTime();

void BM_ParseQvfsxPath(benchmark::State& state) {
  const auto text = std::make_shared<std::string>(kUrl);
  for (auto _ : state) {
    QvfsxPath p(text);
    benchmark::DoNotOptimize(p.isValid());
  }
}
BENCHMARK(BM_ParseQvfsxPath);

void BM_ParseQvcomFastUrl(benchmark::State& state) {
  for (auto _ : state) {
    QvcomFastUrl u(kUrl);
    benchmark::DoNotOptimize(u.isValid());
  }
}
BENCHMARK(BM_ParseQvcomFastUrl);

// Argument: the arena's concurrency, 0 for oneTBB's default.
void BM_BatchConvert(benchmark::State& state) {
  auto list = std::make_shared<QvfsxInodeInfo::FileletList>();
  for (int i = 0; i < 10000; ++i) {
    QvfsxInodeInfo r;
    r.setName(std::make_shared<std::string>("file-" + std::to_string(i)));
    r.setId(std::make_shared<std::string>(std::to_string(100000 + i)));
    list->push_back(QvfsxFileletStatusProto::fromData(r.encodeForRpc()));
  }
  const int concurrency = static_cast<int>(state.range(0));
  tbb::task_arena arena(concurrency == 0 ? tbb::task_arena::automatic : concurrency);
  for (auto _ : state) {
    arena.execute([&] { benchmark::DoNotOptimize(QvfsxInodeInfo::batchConvertFrom(list)); });
  }
}
BENCHMARK(BM_BatchConvert)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
