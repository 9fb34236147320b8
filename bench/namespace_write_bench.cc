// The write path of the file-system service client against its fakes (the namespace service and
// the object store, both in this process), beside the library's own object writer (QvfsFileWriter)
// putting the same bytes into the same fake object store in the same run:
// - Write: a 1 GiB file written in 8 MiB pieces through QvfsWriter (create, write, close: blocks
//   of 64 MiB with their crc objects, namespace calls) against one 1 GiB object written by the
//   object writer. Goal: the file at least 0.7x the object's bytes per second. Peak memory growth
//   during the run is reported beside ("peak_rss_growth_MiB"); it includes the fake store's copy
//   of the bytes, held by this process.
// - Flush: a 64 MiB file written 1 MiB at a time with a flush after each MiB, flushes per second,
//   against 1 MiB objects put one after another by the object writer. Goal: at least 0.5x.
//
//   QVO_NSWRITE_BENCH_MB   size of the large file and object in MiB (1024)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/cloudbackend/qvfs_cloud_backend_service.h"
#include "core/io/qvfs_file_output_stream.h"
#include "core/io/qvfs_file_writer.h"
#include "core/qvo_options.h"
#include "bench_fs_fakes.h"

namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kPiece = 8 * kMiB;

std::shared_ptr<std::string> str(const std::string& s) { return std::make_shared<std::string>(s); }

int64_t bigBytes() {
  const char* mb = std::getenv("QVO_NSWRITE_BENCH_MB");
  return (mb ? std::max<int64_t>(8, std::atoll(mb)) : 1024) * kMiB;
}

// Resident set size now, from /proc/self/statm.
int64_t rssBytes() {
  std::ifstream in("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Samples the resident set every 5 ms while alive; growth() is the peak over the start.
class RssSampler {
 public:
  RssSampler() : _start(rssBytes()), _peak(_start), _thread([this] {
    while (!_stop) {
      _peak = std::max<int64_t>(_peak, rssBytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }) {}
  ~RssSampler() { stop(); }
  void stop() {
    if (_stop.exchange(true)) return;
    _thread.join();
    _peak = std::max<int64_t>(_peak, rssBytes());
  }
  double growthMiB() const { return static_cast<double>(_peak - _start) / kMiB; }

 private:
  int64_t _start;
  std::atomic<int64_t> _peak;
  std::atomic<bool> _stop{false};
  std::thread _thread;
};

struct Setup : FsBenchFakes {
  std::string staging;
  std::string data;  // 8 MiB of the pattern every write sends

  Setup() : FsBenchFakes({{"fs.wyke.tmp.data.dirs", stagingDir()}}), staging(stagingDir()) {
    data.resize(kPiece);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + 7) % 251);
  }
  ~Setup() {
    std::error_code ec;
    std::filesystem::remove_all(staging, ec);
  }
  // A private directory made once for the process.
  static const std::string& stagingDir() {
    static const std::string dir = [] {
      char pattern[] = "/tmp/qvo_nswrite_bench_XXXXXX";
      return std::string(::mkdtemp(pattern));
    }();
    return dir;
  }

  std::unique_ptr<QvfsFileWriter> objectWriter(const std::string& key) {
    auto context = store->getQvfsStoreContext();
    auto backend = context->getBackendService();
    return std::make_unique<QvfsFileWriter>(context->getConfig(), backend, backend->getVosFullPath(key.c_str(), false),
                                            str(""), context->getQvfsHttpOptions(nullptr, false));
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void report(benchmark::State& state, const RssSampler& rss) {
  state.counters["peak_rss_growth_MiB"] = rss.growthMiB();
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
}

// Times one large write: `write` is called with 8 MiB pieces, then `finish`.
template <class Write, class Finish>
void timeLargeWrite(benchmark::State& state, Write write, Finish finish) {
  auto& s = setup();
  if (!s.store) return state.SkipWithError("store init failed");
  const int64_t total = bigBytes();
  std::optional<RssSampler> rss;
  for (auto _ : state) {
    rss.emplace();
    auto ctx = s.ctx();
    for (int64_t at = 0; at < total && ctx->isOk(); at += kPiece) write(ctx, s.data.data(), kPiece);
    if (ctx->isOk()) finish(ctx);
    rss->stop();
    if (!ctx->isOk()) return state.SkipWithError(ctx->getErrMsg() ? ctx->getErrMsg()->c_str() : "write failed");
  }
  state.SetBytesProcessed(state.iterations() * total);
  report(state, *rss);
}

void BM_WriteFileThroughQvfsWriter(benchmark::State& state) {
  auto& s = setup();
  std::shared_ptr<QvfsWriter> writer;
  timeLargeWrite(
      state,
      [&](const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const char* data, int64_t n) {
        if (!writer) {
          auto stream = std::make_shared<QvfsFileOutputStream>();
          stream->open(ctx, s.store, str("/big"), 3, 0644, false, 0, 0, std::make_shared<QvoOperationOptions>(),
                       str("bench"));
          writer = std::make_shared<QvfsWriter>(stream);
          if (!ctx->isOk()) return;
        }
        writer->write(ctx, data, n);
      },
      [&](const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
        writer->close(ctx, true);
        writer.reset();
      });
}
BENCHMARK(BM_WriteFileThroughQvfsWriter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteObjectThroughObjectWriter(benchmark::State& state) {
  auto& s = setup();
  std::unique_ptr<QvfsFileWriter> writer;
  timeLargeWrite(
      state,
      [&](const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const char* data, int64_t n) {
        if (!writer) writer = s.objectWriter("bench/big-object");
        writer->write(ctx, data, n);
      },
      [&](const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
        writer->close(ctx);
        writer.reset();
      });
}
BENCHMARK(BM_WriteObjectThroughObjectWriter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 64 flushes of 1 MiB each: items per second are flushes per second.
void BM_FlushEveryMiB(benchmark::State& state) {
  auto& s = setup();
  if (!s.store) return state.SkipWithError("store init failed");
  for (auto _ : state) {
    auto ctx = s.ctx();
    auto stream = std::make_shared<QvfsFileOutputStream>();
    stream->open(ctx, s.store, str("/flushed"), 3, 0644, false, 0, 0, std::make_shared<QvoOperationOptions>(),
                 str("bench"));
    for (int i = 0; i < 64 && ctx->isOk(); ++i) {
      stream->append(ctx, s.data.data(), kMiB);
      if (ctx->isOk()) stream->flush(ctx);
    }
    if (ctx->isOk()) stream->close(ctx);
    if (!ctx->isOk()) return state.SkipWithError(ctx->getErrMsg() ? ctx->getErrMsg()->c_str() : "flush failed");
  }
  state.SetItemsProcessed(state.iterations() * 64);
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
}
BENCHMARK(BM_FlushEveryMiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// 64 objects of 1 MiB put one after another: items per second are puts per second.
void BM_PutMiBObjects(benchmark::State& state) {
  auto& s = setup();
  if (!s.store) return state.SkipWithError("store init failed");
  for (auto _ : state) {
    auto ctx = s.ctx();
    for (int i = 0; i < 64 && ctx->isOk(); ++i) {
      auto writer = s.objectWriter("bench/small-" + std::to_string(i));
      writer->write(ctx, s.data.data(), kMiB);
      if (ctx->isOk()) writer->close(ctx);
    }
    if (!ctx->isOk()) return state.SkipWithError(ctx->getErrMsg() ? ctx->getErrMsg()->c_str() : "put failed");
  }
  state.SetItemsProcessed(state.iterations() * 64);
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
}
BENCHMARK(BM_PutMiBObjects)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
