// The data-lake file store's streams beside the namespace client's own streams they run on, over
// the same fakes (the namespace service and its block store, both in this process) in one run:
// - Read: a 1 GiB file of 64 MiB blocks read to the end in 8 MiB pieces through the store's input
//   stream (QvfsxWykeFileStore::open, QvfsxWykeInputStream::readFully) against QvfsReader over
//   QvfsFileInputStream on the same file. Goal: at least 0.95x.
// - Write: a 1 GiB file written in 8 MiB pieces through the store's output stream (create,
//   write, close) against QvfsWriter over QvfsFileOutputStream (open, write, close). Goal: at
//   least 0.95x.
// Both sides use the same settings, each on a store system of its own. Each reader makes one
// untimed pass first (the fakes' first touch of their objects costs both alike). A write keeps
// its blocks in the fake store's memory: run the write pair once per process and repeat the
// process rather than the benchmark.
//
//   QVO_LAKE_BENCH_MB    size of the files in MiB (1024; a multiple of 64)
//   QVO_LAKE_BENCH_TMP   where the writers' staging directory goes (/tmp; /dev/shm keeps a busy
//                        disk out of the write figures)
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench_fs_fakes.h"
#include "core/io/qvfs_file_input_stream.h"
#include "core/io/qvfs_file_output_stream.h"
#include "core/io/qvfs_reader.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_options.h"
#include "filestore/qvfsx_file_store_conf.h"
#include "filestore/qvfsx_wyke_file_store.h"
#include "format/qvfsx_path.h"
#include "testing/block_crc_objects.h"

namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kBlock = 64 * kMiB;
constexpr int64_t kPiece = 8 * kMiB;
// Block size of the written files: the namespace client's default, which its open call takes
// when the open options carry none in their option map (as the data-lake store's create does).
constexpr int64_t kWriteBlock = 128 * kMiB;

std::shared_ptr<std::string> str(const std::string& s) { return std::make_shared<std::string>(s); }

int64_t fileBytes() {
  const char* mb = std::getenv("QVO_LAKE_BENCH_MB");
  const int64_t n = mb ? std::atoll(mb) : 1024;
  return std::max<int64_t>(1, n / 64) * kBlock;
}

// A private staging directory for the writers, made once for the process under
// QVO_LAKE_BENCH_TMP (/tmp by default).
const std::string& stagingDir() {
  static const std::string dir = [] {
    const char* parent = std::getenv("QVO_LAKE_BENCH_TMP");
    std::string pattern = std::string(parent != nullptr ? parent : "/tmp") + "/qvo_lake_bench_XXXXXX";
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }();
  return dir;
}

void addLoad(benchmark::State& state) {
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
}

struct Setup : FsBenchFakes {
  int64_t total = fileBytes();
  std::string piece;  // 8 MiB of the pattern every write sends
  std::shared_ptr<QvfsxWykeFileStore> lake;

  Setup() : FsBenchFakes({{"fs.wyke.tmp.data.dirs", stagingDir()}}) {
    std::string block(static_cast<size_t>(kBlock), '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + 7) % 251);
    piece = block.substr(0, static_cast<size_t>(kPiece));
    const auto blocks = ns.putFileBlocks("ns1", "/big", std::vector<uint64_t>(total / kBlock, kBlock));
    for (const auto& b : blocks) {
      qvo::testing::putBlockObjects(objects, "data-bucket",
                                    {.dataDir = "blocks", .backendLocation = ".wykedata", .block = b}, block);
    }
    // The data-lake store reads its settings under "vozedevo." and hands them to its own store
    // system under "fs.": the same settings as the namespace client's store.
    std::map<std::string, std::string> kv;
    for (const auto& [key, value] : settings) kv["vozedevo." + key.substr(3)] = value;
    auto conf = std::make_shared<QvfsxFileStoreConf>();
    conf->setKv(kv);
    lake = std::make_shared<QvfsxWykeFileStore>(str("wyke://ns1"), str("alice"));
    auto ctx = std::make_shared<QvoHandleCtx>();
    lake->init(ctx, conf);
    if (!ctx->isOk()) lake = nullptr;
  }
  ~Setup() {
    std::error_code ec;
    std::filesystem::remove_all(stagingDir(), ec);
  }

  bool ready() const { return store != nullptr && lake != nullptr && !stagingDir().empty(); }
  static QvfsxPathPtr lakePath(const std::string& path) {
    return std::make_shared<QvfsxPath>(str("wyke://ns1" + path));
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

std::string errorOf(const std::shared_ptr<QvoHandleCtx>& ctx, const char* fallback) {
  return ctx && ctx->getErrMsg() ? *ctx->getErrMsg() : fallback;
}

// Runs `pass` once per iteration, after one untimed pass when `warmUp`.
template <class Pass>
void timePasses(benchmark::State& state, bool warmUp, Pass pass) {
  auto& s = setup();
  if (!s.ready()) return state.SkipWithError("set-up failed");
  std::string error;
  if (warmUp && !pass(error)) return state.SkipWithError(error.c_str());
  for (auto _ : state) {
    if (!pass(error)) return state.SkipWithError(error.c_str());
  }
  state.SetBytesProcessed(state.iterations() * s.total);
  addLoad(state);
}

void BM_ReadLakeInputStream(benchmark::State& state) {
  auto& s = setup();
  std::string buffer(static_cast<size_t>(kPiece), '\0');
  timePasses(state, true, [&](std::string& error) {
    auto ctx = std::make_shared<QvoHandleCtx>();
    QvfsxFileStore::InputStreamPtr in;
    s.lake->open(ctx, Setup::lakePath("/big"), in, nullptr);
    for (int64_t at = 0; ctx->isOk() && at < s.total; at += kPiece) in->readFully(ctx, buffer.data(), kPiece);
    if (in) in->close(ctx);
    if (!ctx->isOk()) error = errorOf(ctx, "read failed");
    return ctx->isOk();
  });
}
BENCHMARK(BM_ReadLakeInputStream)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadNamespaceReader(benchmark::State& state) {
  auto& s = setup();
  std::string buffer(static_cast<size_t>(kPiece), '\0');
  timePasses(state, true, [&](std::string& error) {
    auto ctx = s.ctx();
    auto input = std::make_shared<QvfsFileInputStream>();
    // Checksums verified as the store system's own open does.
    const bool verify = s.store->getQvfsStoreContext()->isReaderVerifyChecksum();
    input->open(ctx, s.store, str("/big"), verify, std::make_shared<QvoOperationOptions>(), str("bench"));
    if (ctx->isOk()) {
      QvfsReader reader(input);
      for (int64_t at = 0; ctx->isOk() && at < s.total; at += kPiece) reader.readFully(ctx, kPiece, buffer.data());
      reader.close(ctx);
    }
    if (!ctx->isOk()) error = errorOf(ctx, "read failed");
    return ctx->isOk();
  });
}
BENCHMARK(BM_ReadNamespaceReader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteLakeOutputStream(benchmark::State& state) {
  auto& s = setup();
  timePasses(state, false, [&](std::string& error) {
    auto ctx = std::make_shared<QvoHandleCtx>();
    QvfsxFileStore::OutputStreamPtr out;
    s.lake->create(ctx, Setup::lakePath("/written-lake"), out,
                   std::make_shared<CreateFSOptions>(3, 0644, false, 1, kWriteBlock));
    for (int64_t at = 0; ctx->isOk() && at < s.total; at += kPiece) out->write(ctx, s.piece.data(), kPiece);
    if (out) out->close(ctx);
    if (!ctx->isOk()) error = errorOf(ctx, "write failed");
    return ctx->isOk();
  });
}
BENCHMARK(BM_WriteLakeOutputStream)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteNamespaceWriter(benchmark::State& state) {
  auto& s = setup();
  timePasses(state, false, [&](std::string& error) {
    auto ctx = s.ctx();
    auto output = std::make_shared<QvfsFileOutputStream>();
    output->open(ctx, s.store, str("/written-ns"), 3, 0644, false, 1, kWriteBlock,
                 std::make_shared<QvoOperationOptions>(), str("bench"));
    if (ctx->isOk()) {
      QvfsWriter writer(output);
      for (int64_t at = 0; ctx->isOk() && at < s.total; at += kPiece) writer.write(ctx, s.piece.data(), kPiece);
      if (ctx->isOk()) writer.close(ctx, true);
    }
    if (!ctx->isOk()) error = errorOf(ctx, "write failed");
    return ctx->isOk();
  });
}
BENCHMARK(BM_WriteNamespaceWriter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
