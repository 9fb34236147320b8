// The catalog volume store (wyke://) as a back end of the conformance suite: the fake catalog
// service holds the volume's records and the fake object store its data, under the storage
// location the catalog names. The store is read-only, so every case's tree is seeded out of band:
// records into the catalog, objects under the storage location.
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fs_conformance.h"
#include "testing/fake_catalog_service.h"
#include "testing/fake_object_store.h"

namespace conformance {
namespace {

using qvo::testing::CatalogFileEntry;
using qvo::testing::FakeCatalogService;
using qvo::testing::FakeObjectStore;

// The fakes' own test keys (not a secret of anything real).
constexpr const char* kVolumeAccessKey = "AKIDVOLUMECONF";
constexpr const char* kVolumeSecret = "volume-conformance/Secret";
constexpr const char* kVolumeRegion = "cn-conformance";
constexpr const char* kVolumeCatalog = "clg-conf";
constexpr const char* kVolumeId = "vol";
constexpr const char* kVolumeBucket = "volume-data";
constexpr const char* kVolumePrefix = "home";
constexpr int64_t kVolumeTime = 1700000000000;

struct VolumeServers {
  std::mutex mutex;
  std::unique_ptr<FakeCatalogService> catalog;
  std::unique_ptr<FakeObjectStore> objects;

  static VolumeServers& get() {
    static VolumeServers servers;
    return servers;
  }

  void start() {
    std::lock_guard<std::mutex> lock(mutex);
    if (catalog) return;
    catalog = std::make_unique<FakeCatalogService>(FakeCatalogService::Options{
        .keys = {{kVolumeAccessKey, kVolumeSecret, ""}}, .region = kVolumeRegion, .fullUriPaths = true});
    catalog->addVolume(kVolumeCatalog, {.volumeId = kVolumeId, .storageLocation = std::string("vos://") + kVolumeBucket + "/" + kVolumePrefix});
    objects = std::make_unique<FakeObjectStore>(FakeObjectStore::Options{
        .dialect = qvo::testing::ObjectDialect::kVos, .credentials = {{kVolumeAccessKey, kVolumeSecret, "", false}}});
    objects->createBucket(kVolumeBucket);
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex);
    catalog.reset();
    objects.reset();
  }

  // A directory record, or a file's record and object; `rel` is relative to the volume's root.
  void seed(const std::string& rel, bool dir, const std::string& data) {
    start();
    std::lock_guard<std::mutex> lock(mutex);
    CatalogFileEntry entry;
    entry.type = dir ? "DIRECTORY" : "FILE";
    entry.modificationTime = kVolumeTime;
    entry.accessTime = kVolumeTime;
    if (!dir) {
      entry.length = static_cast<int64_t>(data.size());
      objects->putObject(kVolumeBucket, std::string(kVolumePrefix) + "/" + rel, data);
    }
    catalog->putFile(kVolumeCatalog, kVolumeId, "/" + rel, entry);
  }
};

class VolumeServersEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { VolumeServers::get().stop(); }
};
[[maybe_unused]] const auto* const kVolumeServers = ::testing::AddGlobalTestEnvironment(new VolumeServersEnvironment);

std::string volumeRoot() { return std::string("wyke://") + kVolumeCatalog + "/volume/" + kVolumeId; }

// The working directory's path inside the volume: what follows the root and its "/".
std::string insideVolume(const std::string& base) { return base.substr(volumeRoot().size() + 1); }

}  // namespace

std::vector<Backend> volumeBackends() {
  Backend b;
  b.name = "WykeVolume";
  b.storeUri = volumeRoot();
  b.rootUri = volumeRoot();
  b.readOnly = true;
  b.makeBase = [] {
    static std::atomic<int> next{0};
    const std::string rel = "p" + std::to_string(::getpid()) + "t" + std::to_string(next++);
    VolumeServers::get().seed(rel, true, "");
    return volumeRoot() + "/" + rel;
  };
  b.seedTree = [](const std::string& base, const std::vector<std::string>& entries) {
    seedEntries(insideVolume(base), entries, [](const std::string& path, bool dir, const std::string& data) {
      VolumeServers::get().seed(path, dir, data);
    });
  };
  b.settings = [] {
    VolumeServers::get().start();
    return std::map<std::string, std::string>{
        {"fs.wyke.endpoint", VolumeServers::get().catalog->endpoint()},
        {"fs.wyke.region", kVolumeRegion},
        {"fs.wyke.accessKeyId", kVolumeAccessKey},
        {"fs.wyke.accessKeySecret", kVolumeSecret},
        {"fs.wyke.https.enable", "false"},
        {"fs.wyke.retry.count", "1"},
        {"fs.wyke.data.endpoint", VolumeServers::get().objects->endpoint()},
        {"fs.vos.https.enable", "false"},
        {"fs.vos.second.level.domain.enable", "true"},
        {"fs.vos.retry.count", "0"},
        {"fs.vos.tmp.data.cleaner.enable", "false"},
        {"fs.vos.metrics.level", "0"},
        {"fs.qvo.metrics.level", "0"},
    };
  };
  // A lookup below a file finds no record: the catalog answers "not found", as a store whose
  // directories are implied by their keys does.
  b.impliedDirs = true;
  b.closedStreamCode = 4001;
  b.closeIsIdempotent = true;
  b.cannotServe["recursive_listing"] = "a listing sends one directory's request; the recursive flag is not served";
  b.cannotServe["closed_stream_write_half"] = "read-only store";
  return {b};
}

}  // namespace conformance
