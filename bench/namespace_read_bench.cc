// The read path of the file-system service client against its fakes (the namespace service and
// the object store, both in this process), beside the library's own object read stream
// (QvfsVosFileInputStream, opened through the backend) reading the same bytes stored as one object
// on the same fake in the same run:
// - Sequential: a 1 GiB file of 64 MiB normal blocks read to the end in 8 MiB pieces through
//   QvfsReader, against the object read in the same pieces. Goal: at least 0.8x.
// - Positional: 1 MiB reads at scattered offsets through QvfsReader::pread against the object
//   stream's positional reads; items per second are reads per second. Goal: at least 0.8x.
// - Both on the same bytes written as a delta file (through the delta output stream, in 8 MiB
//   appends), the rows named "delta" beside the plain file's "plain": goal at least 0.8x the plain
//   file. "locations" counts the block-location requests to the namespace and "probes" the status
//   requests to the object store, per pass or per read.
// - Vectored: 256 ranges of 4 KiB, 8 KiB apart, by one QvfsReader::preadv call against one pread
//   each; items per second are ranges per second. Goal: the vectored call at least 4x.
//
// Each reader first makes one untimed pass over what it reads: the first touch of the fakes'
// objects costs both readers alike and would otherwise be most of a one-iteration figure. The
// "requests" counter is object-store requests per pass, read or range.
//
//   QVO_NSREAD_BENCH_MB   size of the file and the object in MiB (1024; a multiple of 64)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cloudbackend/qvfs_backend_file_input_stream.h"
#include "core/cloudbackend/qvfs_backend_requests.h"
#include "core/cloudbackend/qvfs_cloud_backend_service.h"
#include "core/cloudbackend/qvfs_vos_backend.h"
#include "core/io/qvfs_file_input_stream.h"
#include "core/io/qvfs_file_output_stream.h"
#include "core/io/qvfs_reader.h"
#include "core/qvo_io_options.h"
#include "core/qvo_options.h"
#include "bench_fs_fakes.h"
#include "testing/block_crc_objects.h"

namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kBlock = 64 * kMiB;
constexpr int64_t kPiece = 8 * kMiB;

std::shared_ptr<std::string> str(const std::string& s) { return std::make_shared<std::string>(s); }

int64_t fileBytes() {
  const char* mb = std::getenv("QVO_NSREAD_BENCH_MB");
  const int64_t n = mb ? std::atoll(mb) : 1024;
  return std::max<int64_t>(1, n / 64) * kBlock;
}

void addLoad(benchmark::State& state) {
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
}

// Object-store requests per unit of work (a read, a range or a pass over the file), counted
// from `before` on.
void addRequests(benchmark::State& state, const qvo::testing::FakeObjectStore& objects, std::size_t before,
                 int64_t perIteration) {
  const double units = static_cast<double>(state.iterations() * perIteration);
  if (units > 0) state.counters["requests"] = static_cast<double>(objects.countOperations("*") - before) / units;
}

struct Setup : FsBenchFakes {
  int64_t total = fileBytes();
  bool deltaWritten = false;

  Setup() {
    std::string block(static_cast<size_t>(kBlock), '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + 7) % 251);
    // Every block holds the same bytes; the object is the blocks one after another.
    const auto blocks = ns.putFileBlocks("ns1", "/big", std::vector<uint64_t>(total / kBlock, kBlock));
    for (const auto& b : blocks)
      qvo::testing::putBlockObjects(objects, "data-bucket", {.dataDir = "blocks", .backendLocation = ".wykedata",
                                                             .block = b},
                                    block);
    std::string whole;
    whole.reserve(static_cast<size_t>(total));
    for (size_t i = 0; i < blocks.size(); ++i) whole += block;
    objects.putObject("data-bucket", "blocks/bench/one-object", std::move(whole));
    // The same bytes again, written as a delta file.
    auto ctx = this->ctx();
    QvfsFileOutputStream out;
    out.open(ctx, store, str("/delta"), QvfsFileOutputStream::kRandomWrite, 0644, false, 1, kBlock,
             std::make_shared<QvoOperationOptions>(), str("bench-writer"));
    for (int64_t at = 0; at < total && ctx->isOk(); at += kPiece)
      out.append(ctx, block.data() + at % kBlock, kPiece);
    if (ctx->isOk()) out.close(ctx);
    deltaWritten = ctx->isOk();
  }

  std::unique_ptr<QvfsReader> reader(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const char* path = "/big") {
    auto stream = std::make_shared<QvfsFileInputStream>();
    stream->open(ctx, store, str(path), false, std::make_shared<QvoOperationOptions>(), str("bench"));
    return ctx->isOk() ? std::make_unique<QvfsReader>(stream) : nullptr;
  }
  std::shared_ptr<QvfsBackendFileInputStream> object() {
    auto backend = store->getQvfsStoreContext()->getBackendService();
    auto request = std::make_shared<QvfsBeOpenRequest>(backend->getVosFullPath("bench/one-object", false));
    auto status = backend->getVosBackend()->open(request);
    if (!status->isOk() || !request->stream || !request->stream->init()->isOk()) return nullptr;
    return request->stream;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// Offsets of 1 MiB reads spread over the file, the same for both readers.
std::vector<int64_t> scattered(int64_t total, int n) {
  std::vector<int64_t> out;
  uint64_t x = 88172645463325252ULL;
  for (int i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out.push_back(static_cast<int64_t>(x % static_cast<uint64_t>(total - kMiB)));
  }
  return out;
}

// Namespace and object-store requests from here on, per unit of work.
class RequestCounts {
 public:
  explicit RequestCounts(Setup& s)
      : s_(s), objects_(s.objects.countOperations("*")), probes_(probes()), locations_(locations()) {}
  void report(benchmark::State& state, int64_t perIteration) const {
    addRequests(state, s_.objects, objects_, perIteration);
    const double units = static_cast<double>(std::max<int64_t>(1, state.iterations() * perIteration));
    state.counters["locations"] = static_cast<double>(locations() - locations_) / units;
    state.counters["probes"] = static_cast<double>(probes() - probes_) / units;
  }

 private:
  std::size_t probes() const {
    return s_.objects.countOperations("GetObjectMeta") + s_.objects.countOperations("HeadObject");
  }
  std::size_t locations() const { return s_.ns.logOfType(0, "getBlockLocations").size(); }
  Setup& s_;
  std::size_t objects_, probes_, locations_;
};

void BM_SequentialQvfsReader(benchmark::State& state, const char* path) {
  auto& s = setup();
  if (!s.store || !s.deltaWritten) return state.SkipWithError("store init failed");
  std::string buffer(static_cast<size_t>(kPiece), '\0');
  auto pass = [&] {
    auto ctx = s.ctx();
    auto reader = s.reader(ctx, path);
    if (!reader) return false;
    for (int64_t at = 0; at < s.total && ctx->isOk(); at += kPiece) reader->readFully(ctx, kPiece, buffer.data());
    reader->close(ctx);
    return ctx->isOk();
  };
  if (!pass()) return state.SkipWithError("read failed");  // warm-up, untimed
  const RequestCounts counts(s);
  for (auto _ : state) {
    if (!pass()) return state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(state.iterations() * s.total);
  counts.report(state, 1);
  addLoad(state);
}
BENCHMARK_CAPTURE(BM_SequentialQvfsReader, plain, "/big")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SequentialQvfsReader, delta, "/delta")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SequentialObjectStream(benchmark::State& state) {
  auto& s = setup();
  if (!s.store) return state.SkipWithError("store init failed");
  std::string buffer(static_cast<size_t>(kPiece), '\0');
  auto pass = [&] {
    auto stream = s.object();
    if (!stream) return false;
    for (int64_t at = 0; at < s.total; at += kPiece)
      if (!stream->readFully(buffer.data(), kPiece)->isOk()) return false;
    return true;
  };
  if (!pass()) return state.SkipWithError("read failed");  // warm-up, untimed
  const std::size_t before = s.objects.countOperations("*");
  for (auto _ : state) {
    if (!pass()) return state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(state.iterations() * s.total);
  addRequests(state, s.objects, before, 1);
  addLoad(state);
}
BENCHMARK(BM_SequentialObjectStream)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kPreads = 64;

void BM_PositionalQvfsReader(benchmark::State& state, const char* path) {
  auto& s = setup();
  if (!s.store || !s.deltaWritten) return state.SkipWithError("store init failed");
  const auto offsets = scattered(s.total, kPreads);
  std::string buffer(static_cast<size_t>(kMiB), '\0');
  auto ctx = s.ctx();
  auto reader = s.reader(ctx, path);
  if (!reader) return state.SkipWithError("open failed");
  auto pass = [&] {
    for (int64_t at : offsets) {
      int64_t n = 0;
      reader->pread(ctx, at, kMiB, buffer.data(), n);
      if (!ctx->isOk() || n != kMiB) return false;
    }
    return true;
  };
  if (!pass()) return state.SkipWithError("pread failed");  // warm-up, untimed
  const RequestCounts counts(s);
  for (auto _ : state) {
    if (!pass()) return state.SkipWithError("pread failed");
  }
  state.SetItemsProcessed(state.iterations() * kPreads);
  counts.report(state, kPreads);
  reader->close(ctx);
  addLoad(state);
}
BENCHMARK_CAPTURE(BM_PositionalQvfsReader, plain, "/big")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PositionalQvfsReader, delta, "/delta")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PositionalObjectStream(benchmark::State& state) {
  auto& s = setup();
  if (!s.store) return state.SkipWithError("store init failed");
  const auto offsets = scattered(s.total, kPreads);
  std::string buffer(static_cast<size_t>(kMiB), '\0');
  auto stream = s.object();
  if (!stream) return state.SkipWithError("open failed");
  auto pass = [&] {
    for (int64_t at : offsets)
      if (!stream->readFully(at, buffer.data(), kMiB)->isOk()) return false;
    return true;
  };
  if (!pass()) return state.SkipWithError("read failed");  // warm-up, untimed
  const std::size_t before = s.objects.countOperations("*");
  for (auto _ : state) {
    if (!pass()) return state.SkipWithError("read failed");
  }
  state.SetItemsProcessed(state.iterations() * kPreads);
  addRequests(state, s.objects, before, kPreads);
  addLoad(state);
}
BENCHMARK(BM_PositionalObjectStream)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kRanges = 256;
constexpr int64_t kRange = 4096;
constexpr int64_t kStride = 8192;

// Argument 0: one preadv call for all ranges; 1: one pread per range.
void BM_VectoredAgainstPositional(benchmark::State& state) {
  auto& s = setup();
  if (!s.store) return state.SkipWithError("store init failed");
  std::string buffer(static_cast<size_t>(kRanges * kRange), '\0');
  auto ctx = s.ctx();
  auto reader = s.reader(ctx);
  if (!reader) return state.SkipWithError("open failed");
  const int64_t base = kBlock / 2;
  const std::size_t before = s.objects.countOperations("*");
  for (auto _ : state) {
    if (state.range(0) == 0) {
      std::vector<std::shared_ptr<QvoPreadRange>> ranges;
      for (int i = 0; i < kRanges; ++i)
        ranges.push_back(std::make_shared<QvoPreadRange>(buffer.data() + i * kRange, kRange, base + i * kStride));
      int64_t total = 0;
      reader->preadv(ctx, ranges, total);
      if (!ctx->isOk() || total != kRanges * kRange) return state.SkipWithError("preadv failed");
    } else {
      for (int i = 0; i < kRanges; ++i) {
        int64_t n = 0;
        reader->pread(ctx, base + i * kStride, kRange, buffer.data() + i * kRange, n);
        if (!ctx->isOk() || n != kRange) return state.SkipWithError("pread failed");
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kRanges);
  addRequests(state, s.objects, before, kRanges);
  reader->close(ctx);
  state.SetLabel(state.range(0) == 0 ? "one preadv" : "pread each");
  addLoad(state);
}
BENCHMARK(BM_VectoredAgainstPositional)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
