// Throughput of the checksums over 4 KiB and 1 MiB buffers.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/qvcom_checksum.h"
#include "core/qvcom_crc.h"

namespace {

// 1 MiB of random bytes shared by every benchmark.
const std::vector<uint8_t>& buffer() {
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> v(1 << 20);
    std::mt19937_64 rng(1);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  }();
  return data;
}

void runChecksum(benchmark::State& state, QvcomChecksum& sum) {
  const size_t n = static_cast<size_t>(state.range(0));
  const uint8_t* data = buffer().data();
  for (auto _ : state) {
    sum.reset();
    sum.update(data, static_cast<int32_t>(n));
    benchmark::DoNotOptimize(sum.getValue());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_Crc32(benchmark::State& state) {
  QvcomCrc32 sum;
  runChecksum(state, sum);
}

void BM_Crc32cSoftware(benchmark::State& state) {
  QvcomSwCrc32c sum;
  runChecksum(state, sum);
}

void BM_Crc32cHardware(benchmark::State& state) {
  if (!QvcomHwCrc32c::available()) {
    state.SkipWithError("no CRC-32C instructions on this processor");
    return;
  }
  QvcomHwCrc32c sum;
  runChecksum(state, sum);
}

void BM_Crc64(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const uint8_t* data = buffer().data();
  for (auto _ : state) benchmark::DoNotOptimize(QvcomCrc64::CalcCrc(0, data, n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_Crc64Unaligned(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const uint8_t* data = buffer().data() + 3;
  for (auto _ : state) benchmark::DoNotOptimize(QvcomCrc64::CalcCrc(0, data, n - 3));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n - 3));
}

void BM_Crc64Combine(benchmark::State& state) {
  const uint64_t n = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(QvcomCrc64::CombineCrc(0x1234, 0x5678, n));
}

}  // namespace

BENCHMARK(BM_Crc32)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_Crc32cSoftware)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_Crc32cHardware)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_Crc64)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_Crc64Unaligned)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_Crc64Combine)->Arg(4 << 10)->Arg(1 << 20);
