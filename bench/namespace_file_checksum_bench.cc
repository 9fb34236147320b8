// File checksum of a 1 GiB file (8 blocks of 128 MiB) computed on the client from its crc objects
// in the fake object store, in both combine modes, against reading the same 8 crc objects
// (1 MiB each) alone through the cloud block's crc reader. The data objects are one-byte stand-ins: the
// checksum reads only the crc objects. Goal: the checksum close to the plain reads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/common/qvfs_store_system.h"
#include "core/checksum/qvfs_data_checksum.h"
#include "core/http/qvfs_http_options.h"
#include "core/cloudbackend/qvfs_backend_requests.h"
#include "core/cloudbackend/qvfs_cloud_backend_service.h"
#include "core/io/qvfs_cloud_block.h"
#include "core/meta/call/qvfs_file_checksum_call.h"
#include "core/qvo_file_checksum.h"
#include "core/qvo_login_user.h"
#include "core/qvo_store_config.h"
#include "core/storage/qvfs_located_block.h"
#include "testing/fake_namespace_service.h"
#include "testing/fake_object_store.h"

namespace {

using qvo::testing::FakeNamespaceService;
using qvo::testing::FakeObjectStore;

// Times the file checksum call of a store and, as a baseline, a plain loop over the same crc
// objects. Setup registers one file with the fake namespace service, stores an object and a crc
// object for each block it returns, and remembers the crc keys. Stores are made on demand, one per
// combine mode, and kept for later runs. Both benchmarks report the logical size of the file as
// bytes processed, so their rates can be compared directly.
constexpr int kBlocks = 8;
constexpr int64_t kBlockSize = int64_t{128} << 20;

std::shared_ptr<std::string> text(const std::string& s) { return std::make_shared<std::string>(s); }

struct Setup {
  // Both fakes are declared before the stores map, so the stores are destroyed first, while the
  // services they talk to still exist.
  FakeNamespaceService ns{[] {
    FakeNamespaceService::Options o;
    o.buckets = {"ns1"};
    o.keys = {{"AK", "SK", "", std::nullopt}};
    return o;
  }()};
  FakeObjectStore objects{[] {
    FakeObjectStore::Options o;
    o.dialect = qvo::testing::ObjectDialect::kVos;
    return o;
  }()};
  // Keys within the bucket, in block order, kept for the benchmark that reads the crc objects
  // directly.
  std::vector<std::string> crcKeys;
  std::map<std::string, std::shared_ptr<QvfsStoreSystem>> stores;  // by combine mode

  Setup() {
    objects.createBucket("data-bucket");
    qvo::testing::NamespaceAccessInfo info;
    info.dataEndpoint = objects.endpoint();
    // The "blocks/" prefix here must match the start of the keys written below, because stores
    // learn where the data lives from this access info.
    info.dataUri = "vos://data-bucket/blocks/";
    ns.setAccessInfo(info);
    // Every block holds the same bytes, so one crc object serves as the content of all.
    std::string data(static_cast<size_t>(kBlockSize), '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + 7) % 251);
    // Header plus one 4-byte sum per chunk: 134217728 / 512 = 262144 chunks, so 7 + 1048576 =
    // 1048583 bytes.
    std::string crc(7 + static_cast<size_t>(kBlockSize / 512) * 4, '\0');
    const unsigned char header[7] = {0x00, 0x01, 0x02, 0x00, 0x00, 0x02, 0x00};
    crc.replace(0, 7, reinterpret_cast<const char*>(header), 7);
    QvfsDataChecksum::newDataChecksum(QvfsChecksumType_CRC32C, 512)
        ->calculateChunkedSums(reinterpret_cast<const uint8_t*>(data.data()), 0, static_cast<int32_t>(kBlockSize),
                               reinterpret_cast<uint8_t*>(crc.data()), 7);
    // The parentheses matter: they ask for eight sizes of 128 MiB, where braces would make a list
    // of two numbers.
    const auto blocks = ns.putFileBlocks("ns1", "/big", std::vector<uint64_t>(kBlocks, kBlockSize));
    for (const auto& b : blocks) {
      // Block ids and generation stamps come from the namespace service, so the keys are built
      // from the returned blocks and not from fixed numbers.
      const std::string key = "blocks/.wykedata/" + std::to_string(b.blockId);
      objects.putObject("data-bucket", key, "x");
      crcKeys.push_back(key + "_" + std::to_string(b.generationStamp) + ".meta");
      objects.putObject("data-bucket", crcKeys.back(), crc);
    }
  }

  // Returns the store for a combine mode, creating it on first use, or null if its init failed.
  // The mode is part of the configuration given at construction, which is why the modes do not
  // share a store.
  std::shared_ptr<QvfsStoreSystem> store(const std::string& mode) {
    // A reference into the map: a new mode inserts a null entry that the code below fills in.
    // After a failed init the entry is null again, so the next call makes another attempt.
    auto& s = stores[mode];
    if (s != nullptr) return s;
    auto config = std::make_shared<QvoStoreConfig>();
    config->setUri(text("wyke://ns1/"));
    const std::map<std::string, std::string> settings = {{"fs.wyke.endpoint", ns.address(0)},
                                                         {"fs.wyke.second.level.domain.enable", "true"},
                                                         {"fs.wyke.https.enable", "false"},
                                                         {"fs.wyke.accessKeyId", "AK"},
                                                         {"fs.wyke.accessKeySecret", "SK"},
                                                         {"fs.wyke.tmp.data.cleaner.enable", "false"},
                                                         {"fs.wyke.upload.async.enable", "false"},
                                                         {"fs.wyke.download.async.enable", "false"},
                                                         {"fs.wyke.data.endpoint", objects.endpoint()},
                                                         {"fs.wyke.checksum.combine.mode", mode}};
    for (const auto& [k, v] : settings) config->setString(k, v);
    s = std::make_shared<QvfsStoreSystem>(config, text("wyke://ns1/"));
    // The context carries the outcome of init, which is read back through isOk below.
    auto ctx = s->createStoreHandleCtx(nullptr);
    s->init(ctx, std::make_shared<QvoLoginUser>(text("alice")));
    if (!ctx->isOk()) s = nullptr;
    return s;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// Indexed by the benchmark argument, so the order must stay in step with Arg(0) and Arg(1).
const char* const kModes[] = {"COMPOSITE_CRC", "MD5MD5CRC"};

// Argument: 0 COMPOSITE_CRC, 1 MD5MD5CRC.
void BM_FileChecksum(benchmark::State& state) {
  // The first call for a mode creates and initialises the store here, outside the timed loop.
  auto store = setup().store(kModes[state.range(0)]);
  if (store == nullptr) return state.SkipWithError("store init failed");
  for (auto _ : state) {
    // A new context per iteration keeps the status of one call apart from the next. The cast gives
    // the concrete type used for the call.
    auto ctx = std::dynamic_pointer_cast<QvfsStoreHandleCtx>(store->createStoreHandleCtx(nullptr));
    QvfsGetFileChecksumInnerCall call(store->getQvfsStoreContext()->getQvfsHttpOptions(nullptr));
    call.setPath(text("/big"));
    call.execute(ctx);
    // Success needs both a clean status and a checksum object.
    if (!ctx->isOk() || call.getFileChecksum() == nullptr) return state.SkipWithError("checksum failed");
  }
  // 8 x 128 MiB = 1 GiB per iteration. This is the size of the file the checksum covers, not the
  // roughly 8 MiB of crc objects behind it.
  state.SetBytesProcessed(state.iterations() * kBlocks * kBlockSize);
  state.SetLabel(kModes[state.range(0)]);
}
BENCHMARK(BM_FileChecksum)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The crc values alone, one crc object after another, through the cloud block's reader.
void BM_ReadCrcObjectsAlone(benchmark::State& state) {
  // Only the backend service of this store is used, so the choice of mode does not matter here.
  auto store = setup().store(kModes[0]);
  if (store == nullptr) return state.SkipWithError("store init failed");
  const auto backend = store->getQvfsStoreContext()->getBackendService();
  // An empty block record is enough, because readChecksumData is told by its first argument which
  // object to read.
  QvfsCloudBlock reader(backend, QvfsExtendedBlock(), nullptr, false);
  const int64_t chunks = kBlockSize / 512;
  // Room for the sums alone, 262144 x 4 bytes = 1 MiB, without the 7-byte header.
  std::string out(static_cast<size_t>(chunks * 4), '\0');
  std::vector<QvfsVosFileStatus> crcFiles(setup().crcKeys.size());
  // The file statuses are filled in by hand before the timing, so the loop measures reads and no
  // path building. The size must include the header to match the stored object.
  for (size_t i = 0; i < crcFiles.size(); ++i) {
    crcFiles[i].name = backend->getVosFullPathWithFullKey(setup().crcKeys[i].c_str());
    crcFiles[i].size = 7 + chunks * 4;
    crcFiles[i].type = 1;
  }
  for (auto _ : state) {
    for (const auto& crcFile : crcFiles) {
      // Reads all the sums of one object, from chunk 0, and overwrites the same buffer for the
      // next.
      if (!reader.readChecksumData(crcFile, out.data(), 0, chunks)->isOk()) return state.SkipWithError("read failed");
    }
  }
  // Counted as file bytes, like the checksum benchmark, so that the two rates are comparable.
  state.SetBytesProcessed(state.iterations() * kBlocks * kBlockSize);
}
BENCHMARK(BM_ReadCrcObjectsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
