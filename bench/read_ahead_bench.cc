// Sequential read of one file through each read-ahead controller (fixed block and dynamic block,
// 4 MiB blocks) over a source that answers every request after 2 ms, against reading the same
// source directly, one request per read. The ratio of the throughputs is the figure.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/qvcom_preread_controller.h"
#include "core/qvo_handle_ctx.h"
#include "testing/synthetic_read_source.h"

namespace {

constexpr int64_t MiB = 1048576;
constexpr int64_t kFileSize = 1024 * MiB;
constexpr auto kLatency = std::chrono::microseconds(2000);

std::shared_ptr<qvo::testing::SyntheticReadSource> makeSource() {
  qvo::testing::SyntheticReadSource::Options o;
  o.fileSize = kFileSize;
  o.latency = kLatency;
  o.workers = 8;
  return std::make_shared<qvo::testing::SyntheticReadSource>(o);
}

// The default profile's settings with 4 MiB blocks.
std::unordered_map<std::string, std::string> options(const char* version) {
  return {{"version", version},          {"fileName", "bench"},         {"bufferSize", "4194304"},
          {"maxPrereadCnt", "48"},       {"triggerThreshold", "4"},     {"seekIgnoreRange", "4194304"},
          {"minDownloadBlock", "4194304"}, {"maxDownloadBlock", "4194304"}};
}

void finish(benchmark::State& state, const std::string& label) {
  state.SetBytesProcessed(state.iterations() * kFileSize);
  state.SetLabel(label);
}

// Every read is one request to the source.
void BM_SequentialWithoutReadAhead(benchmark::State& state) {
  const int64_t chunk = state.range(0);
  auto source = makeSource();
  std::vector<char> buffer(static_cast<size_t>(chunk));
  for (auto _ : state) {
    for (int64_t off = 0; off < kFileSize; off += chunk) {
      auto ctx = std::make_shared<QvoHandleCtx>();
      source->fetch(ctx, off, chunk, buffer.data(), nullptr);
      if (!ctx->isOk()) state.SkipWithError("fetch failed");
    }
  }
  finish(state, "direct");
}

void readThrough(benchmark::State& state, const char* version, int64_t maxPrefetchSize = 0) {
  const int64_t chunk = state.range(0);
  auto source = makeSource();
  std::vector<char> buffer(static_cast<size_t>(chunk));
  auto settings = options(version);
  if (maxPrefetchSize > 0) settings["maxPrefetchSize"] = std::to_string(maxPrefetchSize);
  for (auto _ : state) {
    auto controller = QvcomPrereadController::factory(source, kFileSize, settings, nullptr);
    if (!controller) {
      state.SkipWithError("no controller");
      break;
    }
    for (int64_t off = 0; off < kFileSize; off += chunk) {
      auto ctx = std::make_shared<QvoHandleCtx>();
      controller->read(ctx, off, chunk, buffer.data());
      if (!ctx->isOk()) state.SkipWithError("read failed");
    }
    controller->close();
    state.PauseTiming();
    source->drain();
    state.ResumeTiming();
  }
  finish(state, version);
}

void BM_SequentialFixedBlock(benchmark::State& state) { readThrough(state, "fixed_block"); }
void BM_SequentialDynamicBlock(benchmark::State& state) { readThrough(state, "dynamic_block"); }
// A smaller window keeps less memory in flight (the default one allows 256 MiB).
void BM_SequentialDynamicBlock32MiB(benchmark::State& state) { readThrough(state, "dynamic_block", 32 * MiB); }

}  // namespace

BENCHMARK(BM_SequentialWithoutReadAhead)->Arg(MiB)->Arg(256 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SequentialFixedBlock)->Arg(MiB)->Arg(256 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SequentialDynamicBlock)->Arg(MiB)->Arg(256 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SequentialDynamicBlock32MiB)->Arg(MiB)->Arg(256 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();
