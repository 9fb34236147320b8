// Cloud block reads from the fake object store: a 128 MiB normal block read in 1 MiB pieces with
// checksum verification on and off (goal: verified at least 0.8x the unverified rate), and a
// composed block of 128 slices of 1 MiB against the normal block (goal: at least 0.7x).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ccapi/common/qvdc_store_config.h"
#include "core/checksum/qvfs_data_checksum.h"
#include "core/cloudbackend/qvfs_cloud_backend_service.h"
#include "core/io/qvfs_cloud_block.h"
#include "core/io/qvfs_cloud_block_verify_checksum.h"
#include "core/storage/qvfs_located_block.h"
#include "testing/fake_object_store.h"

namespace {

using qvo::testing::FakeObjectStore;

// Times whole-block reads through two cloud block readers over one backend service. The static
// Setup writes the block data and matching crc objects once and starts the service. Each benchmark
// then builds its own reader from a block record and passes it to readAll, which does the timed
// work. The object keys in Setup and the fields in blockRecord must agree on location, block id
// and the number 7.
constexpr int64_t kBlockSize = int64_t{128} << 20;
constexpr int64_t kPiece = int64_t{1} << 20;
// Slices times piece size must equal the block size: 128 x 1 MiB = 128 MiB. With more slices,
// substr in Setup would throw once a slice began past the end of the data.
constexpr int kSlices = 128;

std::shared_ptr<std::string> text(const std::string& s) { return std::make_shared<std::string>(s); }

// Lays out a crc object as a 7-byte header followed by 4 bytes for each 512-byte chunk, with a
// partial last chunk rounded up. A 1 MiB slice has 2048 chunks, so its object is 7 + 8192 = 8199
// bytes.
std::string crcObject(const std::string& data) {
  std::string crc(7 + (data.size() + 511) / 512 * 4, '\0');
  const unsigned char header[7] = {0x00, 0x01, 0x02, 0x00, 0x00, 0x02, 0x00};
  crc.replace(0, 7, reinterpret_cast<const char*>(header), 7);
  // The last argument, 7, puts the first sum just after the header. The length is narrowed to
  // int32_t, which holds the 134217728 bytes of a full block but not 2 GiB.
  QvfsDataChecksum::newDataChecksum(QvfsChecksumType_CRC32C, 512)
      ->calculateChunkedSums(reinterpret_cast<const uint8_t*>(data.data()), 0, static_cast<int32_t>(data.size()),
                             reinterpret_cast<uint8_t*>(crc.data()), 7);
  return crc;
}

struct Setup {
  // The store is declared before the service, so it is destroyed after it and outlives the client
  // that points at its endpoint.
  FakeObjectStore objects{[] {
    FakeObjectStore::Options o;
    o.dialect = qvo::testing::ObjectDialect::kVos;
    return o;
  }()};
  std::shared_ptr<QvfsCloudBackendService> service;

  Setup() {
    objects.createBucket("data");
    std::string data(static_cast<size_t>(kBlockSize), '\0');
    // The pattern repeats after 251 bytes, which does not divide 512, so neighbouring chunks
    // differ: byte 0 is 7, while byte 512 is (512 * 131 + 7) % 251 = 62.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + 7) % 251);
    objects.putObject("data", "blk/loc/1", data);
    objects.putObject("data", "blk/loc/1_7.meta", crcObject(data));
    // The same bytes again as block 2, cut into numbered slices that each have a crc object of
    // their own. Slice 127 starts at 127 MiB and ends with the block.
    for (int i = 0; i < kSlices; ++i) {
      const std::string slice = data.substr(static_cast<size_t>(i * kPiece), static_cast<size_t>(kPiece));
      objects.putObject("data", "blk/loc/2/" + std::to_string(i), slice);
      objects.putObject("data", "blk/loc/2/" + std::to_string(i) + "_7.meta", crcObject(slice));
    }
    auto config = std::make_shared<QvdcStoreConfig>();
    for (const auto& [k, v] : std::map<std::string, std::string>{{"fs.vos.endpoint", objects.endpoint()},
                                                                 {"fs.vos.accessKeyId", "AK"},
                                                                 {"fs.vos.accessKeySecret", "SK"},
                                                                 {"fs.qvo.https.enable", "false"},
                                                                 {"fs.qvo.second.level.domain.enable", "true"},
                                                                 {"fs.qvo.tmp.data.cleaner.enable", "false"},
                                                                 {"fs.qvo.metrics.level", "0"}}) {
      config->setString(k, v);
    }
    QvfsBackendConf conf;
    conf.uri = text("vos://data/blk");
    conf.storeConfig = config;
    service = std::make_shared<QvfsCloudBackendService>(conf);
    // A null service is the failure signal that the benchmarks test before they build a reader.
    if (!service->init()->isOk()) service = nullptr;
  }
};

// Built on the first call, which the benchmarks make before their timed loops, so filling the
// store is not measured.
Setup& setup() {
  static Setup s;
  return s;
}

// The 7 matches the "_7.meta" suffix of the crc keys, and "loc" matches the middle part of the
// object keys.
QvfsExtendedBlock blockRecord(int64_t id) {
  QvfsExtendedBlock block(text("pool"), id, kBlockSize, 7);
  block.setBackendLocation(text("loc"));
  return block;
}

// Opens the block once outside the timing, then reads it front to back in 128 pieces per
// iteration, reusing one buffer.
void readAll(benchmark::State& state, QvfsCloudBlockInter& block) {
  if (!block.init()->isOk()) return state.SkipWithError("init failed");
  std::string buffer(static_cast<size_t>(kPiece), '\0');
  for (auto _ : state) {
    for (int64_t at = 0; at < kBlockSize; at += kPiece) {
      // SkipWithError only marks the run as failed, so the return is needed to leave both loops.
      if (!block.read(buffer.data(), at, kPiece)->isOk()) return state.SkipWithError("read failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * kBlockSize);
}

// Argument: 0 unverified, 1 verified.
void BM_NormalBlockRead(benchmark::State& state) {
  if (setup().service == nullptr) return state.SkipWithError("backend init failed");
  if (state.range(0) == 0) {
    QvfsCloudBlock block(setup().service, blockRecord(1), nullptr, false);
    readAll(state, block);
  } else {
    // Same block record as the unverified case, so the two arguments differ only in the reader.
    QvfsCloudBlockVerifyChecksum block(setup().service, blockRecord(1), nullptr);
    readAll(state, block);
  }
  state.SetLabel(state.range(0) == 0 ? "unverified" : "verified");
}
BENCHMARK(BM_NormalBlockRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ComposedBlockRead(benchmark::State& state) {
  if (setup().service == nullptr) return state.SkipWithError("backend init failed");
  // Block 2 exists only as its slices, blk/loc/2/0 to blk/loc/2/127. No object is stored under
  // blk/loc/2 itself.
  QvfsCloudBlock block(setup().service, blockRecord(2), nullptr, false);
  readAll(state, block);
  state.SetLabel("128 slices, unverified");
}
BENCHMARK(BM_ComposedBlockRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
