// Throughput of the library's checksums against isa-l's own functions on the same 4 KiB, 1 MiB
// and 64 MiB buffers, and of the portable table-driven forms.
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <isa-l/crc.h>
#include <isa-l/crc64.h>

#include "core/qvcom_checksum.h"
#include "core/qvcom_crc.h"

namespace {

// Every throughput row hashes a prefix of one shared random buffer, so rows of equal size differ
// only in the routine called. Plain functions are called directly in the timed loop, while
// stateful checksum objects go through runChecksum. Results are handed to DoNotOptimize so that
// the compiler cannot drop the work. The registrations at the end choose the sizes, none of which
// may exceed kMaxSize, because nothing checks the range against the buffer.
constexpr int64_t kMaxSize = int64_t{64} << 20;

// Random bytes shared by every benchmark, 8-byte aligned.
const std::vector<uint64_t>& words() {
  static std::vector<uint64_t> data = [] {
    std::vector<uint64_t> v(static_cast<size_t>(kMaxSize) / 8 + 1);
    // The fixed seed gives the same bytes in every run. The vector is filled on the first call,
    // which the benchmarks make before their timed loops.
    std::mt19937_64 rng(1);
    for (auto& w : v) w = rng();
    return v;
  }();
  return data;
}

const uint8_t* buffer() { return reinterpret_cast<const uint8_t*>(words().data()); }

void setBytes(benchmark::State& state, int64_t n) { state.SetBytesProcessed(state.iterations() * n); }

void runChecksum(benchmark::State& state, QvcomChecksum& sum) {
  const int64_t n = state.range(0);
  const uint8_t* data = buffer();
  for (auto _ : state) {
    // Without the reset each iteration would continue from the previous digest.
    sum.reset();
    // The cast is lossless up to the largest size, 67108864 bytes.
    sum.update(data, static_cast<int32_t>(n));
    benchmark::DoNotOptimize(sum.getValue());
  }
  setBytes(state, n);
}

// CRC-64/XZ

void BM_Crc64(benchmark::State& state) {
  const int64_t n = state.range(0);
  const uint8_t* data = buffer();
  for (auto _ : state) benchmark::DoNotOptimize(QvcomCrc64::CalcCrc(0, data, static_cast<size_t>(n)));
  setBytes(state, n);
}

void BM_IsalCrc64(benchmark::State& state) {
  const int64_t n = state.range(0);
  const uint8_t* data = buffer();
  for (auto _ : state) benchmark::DoNotOptimize(crc64_ecma_refl(0, data, static_cast<uint64_t>(n)));
  setBytes(state, n);
}

void BM_Crc64Table(benchmark::State& state) {
  const int64_t n = state.range(0);
  const uint8_t* data = buffer();
  // The trailing true is the sole difference from the call in BM_Crc64.
  for (auto _ : state) benchmark::DoNotOptimize(QvcomCrc64::CalcCrc(0, data, static_cast<size_t>(n), true));
  setBytes(state, n);
}

void BM_Crc64Unaligned(benchmark::State& state) {
  // Starts 3 bytes past an 8-byte boundary and drops 3 from the length, so the read still ends
  // within the requested size: 4096 becomes 4093 bytes at offset 3.
  const int64_t n = state.range(0) - 3;
  const uint8_t* data = buffer() + 3;
  for (auto _ : state) benchmark::DoNotOptimize(QvcomCrc64::CalcCrc(0, data, static_cast<size_t>(n)));
  setBytes(state, n);
}

// Reads no buffer: n is just a length argument, so the row reports time per call and sets no byte
// rate.
void BM_Crc64Combine(benchmark::State& state) {
  const uint64_t n = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(QvcomCrc64::CombineCrc(0x1234, 0x5678, n));
}

// CRC-32C

void BM_Crc32c(benchmark::State& state) {
  auto sum = QvcomChecksum::newCrc32c();
  runChecksum(state, *sum);
}

void BM_IsalCrc32c(benchmark::State& state) {
  const int64_t n = state.range(0);
  auto* data = const_cast<uint8_t*>(buffer());
  // crc32_iscsi leaves both inversions to its caller, hence the all-ones start and the final ~.
  // Its buffer parameter is not const, which is why data is cast above, though it only reads.
  for (auto _ : state) benchmark::DoNotOptimize(~crc32_iscsi(data, static_cast<int>(n), 0xFFFFFFFFu));
  setBytes(state, n);
}

void BM_Crc32cTable(benchmark::State& state) {
  const int64_t n = state.range(0);
  const uint8_t* data = buffer();
  for (auto _ : state) benchmark::DoNotOptimize(QvcomSwCrc32c::extend(0xFFFFFFFFu, data, static_cast<size_t>(n)));
  setBytes(state, n);
}

// CRC-32

void BM_Crc32(benchmark::State& state) {
  QvcomCrc32 sum;
  runChecksum(state, sum);
}

void BM_IsalCrc32(benchmark::State& state) {
  const int64_t n = state.range(0);
  const uint8_t* data = buffer();
  // Unlike crc32_iscsi, this function inverts on entry and exit itself, so it starts from 0.
  for (auto _ : state) benchmark::DoNotOptimize(crc32_gzip_refl(0, data, static_cast<uint64_t>(n)));
  setBytes(state, n);
}

void BM_Crc32Table(benchmark::State& state) {
  const int64_t n = state.range(0);
  const uint8_t* data = buffer();
  for (auto _ : state) benchmark::DoNotOptimize(QvcomCrc32::extend(0xFFFFFFFFu, data, static_cast<size_t>(n)));
  setBytes(state, n);
}

void sizes(benchmark::internal::Benchmark* b) { b->Arg(4 << 10)->Arg(1 << 20)->Arg(kMaxSize); }

}  // namespace

BENCHMARK(BM_Crc64)->Apply(sizes);
BENCHMARK(BM_IsalCrc64)->Apply(sizes);
BENCHMARK(BM_Crc32c)->Apply(sizes);
BENCHMARK(BM_IsalCrc32c)->Apply(sizes);
BENCHMARK(BM_Crc32)->Apply(sizes);
BENCHMARK(BM_IsalCrc32)->Apply(sizes);
BENCHMARK(BM_Crc64Unaligned)->Apply(sizes);
// The table forms list their sizes by hand because sizes would add the 64 MiB run.
BENCHMARK(BM_Crc64Table)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_Crc32cTable)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_Crc32Table)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_Crc64Combine)->Arg(4 << 10)->Arg(1 << 20)->Arg(kMaxSize);
