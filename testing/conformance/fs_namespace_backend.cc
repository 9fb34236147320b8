// The namespace store (wyke://) as a back end of the conformance suite: the fake namespace service
// holds the tree, and its block data lives in the fake object store under the data URI the
// namespace's access information names. Both start on first use, on 127.0.0.1, and serve the whole
// test program. Directories are real, renames and removals are the namespace's own.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fs_conformance.h"
#include "testing/block_crc_objects.h"
#include "testing/fake_namespace_service.h"
#include "testing/fake_object_store.h"

namespace conformance {
namespace {

using qvo::testing::FakeNamespaceService;
using qvo::testing::FakeObjectStore;

// The fake's own test keys (not a secret of anything real).
constexpr const char* kNsAccessKey = "AKIDNAMESPACECONF";
constexpr const char* kNsSecret = "namespace-conformance/Secret";
constexpr const char* kNamespace = "conformance";
constexpr const char* kDataBucket = "ns-data";
constexpr const char* kDataDir = "blocks";
// Where the service's located blocks say a block's objects live below the data directory.
constexpr const char* kBackendLocation = ".wykedata";
constexpr std::uint64_t kSeedBlockSize = 134217728;

struct NamespaceServers {
  std::mutex mutex;
  std::unique_ptr<FakeObjectStore> objects;
  std::unique_ptr<FakeNamespaceService> ns;

  static NamespaceServers& get() {
    static NamespaceServers servers;
    return servers;
  }

  void start() {
    std::lock_guard<std::mutex> lock(mutex);
    if (ns) return;
    objects = std::make_unique<FakeObjectStore>(
        FakeObjectStore::Options{.dialect = qvo::testing::ObjectDialect::kVos});
    objects->createBucket(kDataBucket);
    FakeNamespaceService::Options o;
    o.buckets = {kNamespace};
    o.keys = {{kNsAccessKey, kNsSecret, "", std::nullopt}};
    ns = std::make_unique<FakeNamespaceService>(o);
    qvo::testing::NamespaceAccessInfo info;
    info.dataEndpoint = objects->endpoint();
    info.dataUri = std::string("vos://") + kDataBucket + "/" + kDataDir + "/";
    info.uid = "";
    ns->setAccessInfo(info);
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex);
    ns.reset();
    objects.reset();
  }

  // A directory, or a closed file with its blocks' data and crc objects as the write path leaves
  // them; `path` is absolute in the namespace.
  void seed(const std::string& path, bool dir, const std::string& data) {
    start();
    std::lock_guard<std::mutex> lock(mutex);
    if (dir) {
      ns->putDirectory(kNamespace, path);
      return;
    }
    std::vector<std::uint64_t> lengths;
    for (std::uint64_t at = 0; at < data.size(); at += kSeedBlockSize) {
      lengths.push_back(std::min<std::uint64_t>(kSeedBlockSize, data.size() - at));
    }
    if (ns->exists(kNamespace, path)) ns->removePath(kNamespace, path);
    const auto blocks = ns->putFileBlocks(kNamespace, path, lengths);
    std::uint64_t offset = 0;
    for (const auto& block : blocks) {
      qvo::testing::putBlockObjects(
          *objects, kDataBucket,
          {.dataDir = kDataDir, .backendLocation = kBackendLocation, .block = block, .slices = {}, .withCrc = true},
          std::string_view(data).substr(offset, block.numBytes));
      offset += block.numBytes;
    }
  }
};

class NamespaceServersEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { NamespaceServers::get().stop(); }
};
[[maybe_unused]] const auto* const kNamespaceServers =
    ::testing::AddGlobalTestEnvironment(new NamespaceServersEnvironment);

std::string namespaceRoot() { return std::string("wyke://") + kNamespace + "/"; }

}  // namespace

std::vector<Backend> namespaceBackends() {
  Backend b;
  b.name = "WykeNs";
  b.storeUri = namespaceRoot();
  b.rootUri = namespaceRoot();
  b.makeBase = [] {
    static std::atomic<int> next{0};
    return namespaceRoot() + "p" + std::to_string(::getpid()) + "t" + std::to_string(next++);
  };
  b.baseThroughStore = true;
  b.seedTree = [](const std::string& base, const std::vector<std::string>& entries) {
    seedEntries("/" + base.substr(namespaceRoot().size()), entries, [](const std::string& path, bool dir, const std::string& data) {
      NamespaceServers::get().seed(path, dir, data);
    });
  };
  b.settings = [] {
    NamespaceServers::get().start();
    return std::map<std::string, std::string>{
        {"fs.wyke.endpoint", NamespaceServers::get().ns->address(0)},
        {"fs.wyke.data.endpoint", NamespaceServers::get().objects->endpoint()},
        {"fs.wyke.data.lake.storage.enable", "true"},
        {"fs.wyke.second.level.domain.enable", "true"},
        {"fs.wyke.https.enable", "false"},
        {"fs.wyke.accessKeyId", kNsAccessKey},
        {"fs.wyke.accessKeySecret", kNsSecret},
        {"fs.wyke.retry.count", "1"},
        {"fs.wyke.tmp.data.cleaner.enable", "false"},
        {"fs.wyke.upload.async.enable", "false"},
        {"fs.wyke.download.async.enable", "false"},
        {"fs.qvo.metrics.level", "0"},
    };
  };
  b.refusesWithFalse = true;
  b.writeOnce = true;
  b.readBitWins = true;
  b.mkdirExistingIsTrue = true;
  b.belowFileNotFound = true;
  b.failedReadGivesZero = true;
  b.closedStreamCode = 3005;
  b.secondCloseSucceeds = true;
  return {b};
}

}  // namespace conformance
