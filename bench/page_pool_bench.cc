// Throughput of the IO buffer page pool from 1, 2 and 8 threads: acquire (and try-acquire) a
// buffer, move its page to PREFETCHED as a prefetch does, and drop it, which gives the page back.
// The eviction case keeps every thread's last buffers alive under a budget they overfill, so each
// acquire first evicts the oldest prefetched pages of any thread.
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>

#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_memory_pool_service.h"
#include "core/qvo_store_core.h"

namespace {

// One pool for the whole program: never waits, publishes nothing in between.
QvoIOBufferService& pool() {
  static std::shared_ptr<QvoIOBufferService> p = [] {
    auto created = std::make_shared<QvoIOBufferService>();
    QvoIOBufferServiceConf conf;
    conf.acquireWaitIntervalMs = 1;
    conf.acquireWaitTotalMs = 0;
    conf.backgroundIntervalMs = 60000;
    created->init(std::make_shared<QvoHandleCtx>(), conf);
    return created;
  }();
  return *p;
}

void setBudget(int64_t bytes) {
  auto limits = QvoStoreCore::getInstance().getMemoryPoolService();
  limits->setMemoryBufferSizeMaxRatio(1.0);
  limits->setPoolSizeMaxBytes(bytes);
}

void BM_AcquireRelease(benchmark::State& state) {
  const int64_t size = state.range(0);
  if (state.thread_index() == 0) setBudget(int64_t{1} << 32);
  auto& p = pool();
  auto ctx = std::make_shared<QvoHandleCtx>();
  for (auto _ : state) {
    auto buffer = p.acquire(ctx, size, nullptr);
    if (!buffer) state.SkipWithError("acquire failed");
    p.updateState(ctx, buffer, QvoPage::PREFETCHED, nullptr);
    benchmark::DoNotOptimize(buffer.get());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_AcquireRelease)->Arg(4096)->Arg(65536)->Arg(1 << 20)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

void BM_TryAcquireRelease(benchmark::State& state) {
  const int64_t size = state.range(0);
  if (state.thread_index() == 0) setBudget(int64_t{1} << 32);
  auto& p = pool();
  auto ctx = std::make_shared<QvoHandleCtx>();
  for (auto _ : state) {
    auto buffer = p.tryAcquire(ctx, size, nullptr);
    if (!buffer) state.SkipWithError("tryAcquire failed");
    benchmark::DoNotOptimize(buffer.get());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_TryAcquireRelease)->Arg(4096)->Arg(65536)->Threads(1)->Threads(8)->UseRealTime();

// Each thread keeps its last 8 buffers; the budget holds 4 per thread of the largest count run.
void BM_AcquireWithEviction(benchmark::State& state) {
  const int64_t size = state.range(0);
  if (state.thread_index() == 0) setBudget(size * 4 * 8);
  auto& p = pool();
  auto ctx = std::make_shared<QvoHandleCtx>();
  std::deque<std::shared_ptr<QvoIOBuffer>> held;
  for (auto _ : state) {
    auto buffer = p.acquire(ctx, size, nullptr);
    if (!buffer) {
      ctx->clear();
      continue;
    }
    p.updateState(ctx, buffer, QvoPage::PREFETCHED, nullptr);
    ctx->clear();
    held.push_back(std::move(buffer));
    if (held.size() > 8) held.pop_front();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AcquireWithEviction)->Arg(65536)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
