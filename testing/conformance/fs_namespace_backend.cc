// The namespace store (wyke://) as a back end of the conformance suite: the fake namespace service
// holds the tree, and its block data lives in the fake object store under the data URI the
// namespace's access information names. Both start on first use, on 127.0.0.1, and serve the whole
// test program: inside it, or (a second pass) as processes of their own, the namespace giving an
// account id. Directories are real, renames and removals are the namespace's own.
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
#include "helpers/run_program.h"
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

// Keys of the processes' pass: the namespace's own, and the data keys the object store alone
// accepts. The fake's test keys (not a secret of anything real).
constexpr const char* kUidNsAccessKey = "AKIDNAMESPACEUIDCONF";
constexpr const char* kUidNsSecret = "namespace-uid-conformance/Secret";
constexpr const char* kUidDataAccessKey = "AKIDDATAUIDCONF";
constexpr const char* kUidDataSecret = "data-uid-conformance/Secret";
constexpr const char* kUid = "1234567890";

// The fake namespace service and the fake object store as processes of their own: the namespace
// gives an account id, so the client signs block data with its data keys, and the object store
// accepts those keys only. Started on first use.
struct NamespaceProcesses {
  std::mutex mutex;
  qvo::testing::ServingProcess objects;
  qvo::testing::ServingProcess ns;
  std::string objectsAddress;
  std::string nsAddress;
  std::string failure;

  static NamespaceProcesses& get() {
    static NamespaceProcesses processes;
    return processes;
  }

  // The value of `key=` in `line`.
  static std::string field(const std::string& text, const std::string& key) {
    const size_t at = text.find(key + "=");
    if (at == std::string::npos) return {};
    const size_t start = at + key.size() + 1;
    return text.substr(start, text.find_first_of(" \n", start) - start);
  }

  void start() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!failure.empty() || !nsAddress.empty()) return;
    objects = qvo::testing::startServing(
        {QVO_FAKE_OBJECT_STORE_BIN, "--dialect", "vos", "--bucket", kDataBucket, "--key",
         std::string(kUidDataAccessKey) + ":" + kUidDataSecret},
        "port=");
    const std::string port = field(objects.output, "port");
    if (objects.pid <= 0 || port.empty()) {
      failure = "the fake object store did not start: " + objects.output;
      return;
    }
    objectsAddress = "127.0.0.1:" + port;
    ns = qvo::testing::startServing({QVO_FAKE_NAMESPACE_BIN, "--bucket", kNamespace, "--key",
                                     std::string(kUidNsAccessKey) + ":" + kUidNsSecret, "--data-endpoint",
                                     objectsAddress, "--data-uri",
                                     std::string("vos://") + kDataBucket + "/" + kDataDir + "/", "--uid", kUid},
                                    "addresses=");
    nsAddress = field(ns.output, "addresses");
    if (ns.pid <= 0 || nsAddress.empty()) failure = "the fake namespace service did not start: " + ns.output;
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex);
    if (ns.pid > 0) qvo::testing::stopServing(ns.pid);
    if (objects.pid > 0) qvo::testing::stopServing(objects.pid);
    ns.pid = objects.pid = -1;
  }
};

class NamespaceServersEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    NamespaceServers::get().stop();
    NamespaceProcesses::get().stop();
  }
};
[[maybe_unused]] const auto* const kNamespaceServers =
    ::testing::AddGlobalTestEnvironment(new NamespaceServersEnvironment);

std::string namespaceRoot() { return std::string("wyke://") + kNamespace + "/"; }

}  // namespace

std::vector<Backend> namespaceBackends() {
  // What both passes share: a store of the namespace, the semantics of a namespace of HDFS lineage.
  const auto common = [](const char* name) {
    Backend b;
    b.name = name;
    b.storeUri = namespaceRoot();
    b.rootUri = namespaceRoot();
    b.makeBase = [] {
      static std::atomic<int> next{0};
      return namespaceRoot() + "p" + std::to_string(::getpid()) + "t" + std::to_string(next++);
    };
    b.baseThroughStore = true;
    b.refusesWithFalse = true;
    b.writeOnce = true;
    b.readBitWins = true;
    b.mkdirExistingIsTrue = true;
    b.belowFileNotFound = true;
    b.closedStreamCode = 3005;
    b.secondCloseSucceeds = true;
    return b;
  };
  const auto settingsOf = [](const std::string& nsAddress, const std::string& dataEndpoint, const char* accessKey,
                             const char* secret) {
    return std::map<std::string, std::string>{
        {"fs.wyke.endpoint", nsAddress},
        {"fs.wyke.data.endpoint", dataEndpoint},
        {"fs.wyke.data.lake.storage.enable", "true"},
        {"fs.wyke.second.level.domain.enable", "true"},
        {"fs.wyke.https.enable", "false"},
        {"fs.wyke.accessKeyId", accessKey},
        {"fs.wyke.accessKeySecret", secret},
        {"fs.wyke.retry.count", "1"},
        {"fs.wyke.tmp.data.cleaner.enable", "false"},
        {"fs.wyke.upload.async.enable", "false"},
        {"fs.wyke.download.async.enable", "false"},
        {"fs.qvo.metrics.level", "0"},
    };
  };

  Backend b = common("WykeNs");
  b.seedTree = [](const std::string& base, const std::vector<std::string>& entries) {
    seedEntries("/" + base.substr(namespaceRoot().size()), entries, [](const std::string& path, bool dir, const std::string& data) {
      NamespaceServers::get().seed(path, dir, data);
    });
  };
  b.settings = [settingsOf] {
    NamespaceServers::get().start();
    return settingsOf(NamespaceServers::get().ns->address(0), NamespaceServers::get().objects->endpoint(),
                      kNsAccessKey, kNsSecret);
  };

  // The same contract with both fakes as processes, the namespace giving an account id: block
  // data is signed with the store's data keys, which the object store checks (it knows no other).
  Backend withUid = common("WykeUid");
  withUid.settings = [settingsOf] {
    NamespaceProcesses& p = NamespaceProcesses::get();
    p.start();
    if (!p.failure.empty()) ADD_FAILURE() << p.failure;
    auto s = settingsOf(p.nsAddress, p.objectsAddress, kUidNsAccessKey, kUidNsSecret);
    s["fs.wyke.data.accessKeyId"] = kUidDataAccessKey;
    s["fs.wyke.data.accessKeySecret"] = kUidDataSecret;
    return s;
  };
  return {b, withUid};
}

}  // namespace conformance
