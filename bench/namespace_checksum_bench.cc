// Chunk sums of the file-system service client (calculate and verify, 512-byte chunks) beside a
// plain loop of isa-l's crc32_iscsi over the same chunks, on 4 KiB, 1 MiB and 64 MiB; and the
// composite CRC of a 128 MiB block from its chunk CRCs. Goal: the chunk sums at 0.9x of the
// plain loop or better. The 64 MiB entries are bound by memory bandwidth, which other tenants of a
// shared machine move by as much as 2x: compare them with --benchmark_enable_random_interleaving
// and several repetitions, on one core (taskset).
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <isa-l/crc.h>

#include "core/checksum/qvfs_block_checksum.h"
#include "core/checksum/qvfs_data_checksum.h"

namespace {

constexpr int64_t kNsMaxSize = int64_t{64} << 20;
constexpr int32_t kNsChunk = 512;

const std::vector<uint8_t>& nsData() {
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> v(static_cast<size_t>(kNsMaxSize));
    std::mt19937_64 rng(7);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  }();
  return data;
}

std::vector<uint8_t> nsSums(int64_t n) {
  std::vector<uint8_t> sums(static_cast<size_t>((n + kNsChunk - 1) / kNsChunk) * 4);
  QvfsDataChecksum::newDataChecksum(QvfsChecksumType_CRC32C, kNsChunk)
      ->calculateChunkedSums(nsData().data(), 0, static_cast<int32_t>(n), sums.data(), 0);
  return sums;
}

void BM_IsalChunkLoop(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<uint8_t> sums(static_cast<size_t>(n / kNsChunk) * 4);
  const uint8_t* data = nsData().data();
  for (auto _ : state) {
    uint8_t* out = sums.data();
    for (int64_t off = 0; off < n; off += kNsChunk) {
      const uint32_t crc = ~crc32_iscsi(const_cast<uint8_t*>(data + off), kNsChunk, 0xFFFFFFFFu);
      out[0] = static_cast<uint8_t>(crc >> 24);
      out[1] = static_cast<uint8_t>(crc >> 16);
      out[2] = static_cast<uint8_t>(crc >> 8);
      out[3] = static_cast<uint8_t>(crc);
      out += 4;
    }
    benchmark::DoNotOptimize(sums.data());
  }
  state.SetBytesProcessed(state.iterations() * n);
}

void BM_CalculateChunkedSums(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<uint8_t> sums(static_cast<size_t>(n / kNsChunk) * 4);
  auto checksum = QvfsDataChecksum::newDataChecksum(QvfsChecksumType_CRC32C, kNsChunk);
  const uint8_t* data = nsData().data();
  for (auto _ : state) {
    checksum->calculateChunkedSums(data, 0, static_cast<int32_t>(n), sums.data(), 0);
    benchmark::DoNotOptimize(sums.data());
  }
  state.SetBytesProcessed(state.iterations() * n);
}

void BM_VerifyChunkedSums(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::vector<uint8_t> sums = nsSums(n);
  auto checksum = QvfsDataChecksum::newDataChecksum(QvfsChecksumType_CRC32C, kNsChunk);
  // Arguments made once, as the plain loop takes its data pointer once.
  const uint8_t* data = nsData().data();
  const std::string file = "/blk_1";
  for (auto _ : state) {
    auto st = checksum->verifyChunkedSums(data, n, sums.data(), static_cast<int64_t>(sums.size()), file, 0);
    if (!st->isOk()) state.SkipWithError("verification failed");
    benchmark::DoNotOptimize(st);
  }
  state.SetBytesProcessed(state.iterations() * n);
}

// A 128 MiB block's 262144 chunk CRCs composed into the block's CRC.
void BM_CompositeCrcOfBlock(benchmark::State& state) {
  constexpr int64_t kBlock = int64_t{128} << 20;
  std::string crcs;
  crcs.reserve(static_cast<size_t>(kBlock / kNsChunk) * 4);
  const std::vector<uint8_t> sums = nsSums(kNsMaxSize);
  crcs.append(reinterpret_cast<const char*>(sums.data()), sums.size());
  crcs.append(reinterpret_cast<const char*>(sums.data()), sums.size());
  QvfsBlockChecksum checksum(kNsChunk, 1);
  for (auto _ : state) {
    std::shared_ptr<std::string> crc;
    if (checksum.computeCompositeCrc(reinterpret_cast<const uint8_t*>(crcs.data()),
                                     static_cast<int64_t>(crcs.size()), kBlock, crc) != 0) {
      state.SkipWithError("composition failed");
    }
    benchmark::DoNotOptimize(crc);
  }
  state.SetItemsProcessed(state.iterations() * (kBlock / kNsChunk));
}

}  // namespace

BENCHMARK(BM_IsalChunkLoop)->Arg(4 << 10)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(BM_CalculateChunkedSums)->Arg(4 << 10)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(BM_VerifyChunkedSums)->Arg(4 << 10)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(BM_CompositeCrcOfBlock)->Unit(benchmark::kMillisecond);
