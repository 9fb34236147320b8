// The road tables of the cache's file-system calls: one cache set for every strategy {0, 1, 2, 7},
// metadata policy and write policy, each over a directory on the fake object store and one on the
// local file system, a store connected to the fake cache cluster, and a runner that reports which
// peer received what (the namespace's decoded requests, the object store's operations) and the
// exported code of one operation.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cachefs_fixture.h"
#include "core/http/qvo_http_transport_settings.h"
#include "testing/fake_object_store.h"

namespace cachefs_road {

inline constexpr int kStrategies[] = {0, 1, 2, 7};
inline constexpr const char* kObjectBucket = "obk";
// An endpoint of the vendor's internal domain, so that a converted path "vos://obk.<endpoint>/k"
// reads as bucket and endpoint; its host leads to the fake.
inline constexpr const char* kObjectDomain = "vos-road.corvane-inc.com";

enum class Backend { kObject, kLocal };

// One row: the cache set that governs the path and whether the path lies in a magic-commit
// staging area.
struct RoadRow {
  int strategy = 0;
  int metaPolicy = 0;   // 0 ALWAYS, 1 ONCE, 2 NEVER, 3 TTL
  int writePolicy = 0;  // 0 WRITE_AROUND, 1 WRITE_THROUGH, 2 WRITE_ASYNC, 3 CACHE_ONLY
  bool magic = false;
};

inline std::string rowName(const RoadRow& r) {
  return "s" + std::to_string(r.strategy) + "m" + std::to_string(r.metaPolicy) + "w" + std::to_string(r.writePolicy) +
         (r.magic ? "_magic" : "");
}
inline std::ostream& operator<<(std::ostream& os, const RoadRow& r) { return os << rowName(r); }

// Every row: strategies x metadata policies x write policies x magic path.
inline std::vector<RoadRow> allRows() {
  std::vector<RoadRow> rows;
  for (int s : kStrategies) {
    for (int m = 0; m < 4; ++m) {
      for (int w = 0; w < 4; ++w) {
        for (bool magic : {false, true}) rows.push_back({s, m, w, magic});
      }
    }
  }
  return rows;
}

inline std::string testName(const ::testing::TestParamInfo<RoadRow>& info) { return rowName(info.param); }

// What one operation did.
struct RoadOutcome {
  int32_t code = 0;  // the handle context's exported code after the operation
  std::string message;
  std::vector<qvtest::CacheFsRequest> ns;  // file-system requests the namespace received, in order
  std::vector<std::string> backend;        // object-store operations (ObjectOperation::describe)

  std::vector<int> nsMethods() const {
    std::vector<int> ids;
    for (const auto& r : ns) ids.push_back(r.method_id);
    return ids;
  }
};

// One world per test program, made on first use and released when the program's tests have
// run (its store's threads stop before the process's statics go).
class RoadWorld {
 public:
  static RoadWorld& get() {
    auto& w = slot();
    if (!w) w.reset(new RoadWorld());
    return *w;
  }
  static void release() {
    auto& w = slot();
    if (!w) return;
    const std::string root = w->localRoot;
    w.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  static std::string setName(const RoadRow& r, Backend b) {
    return std::string(b == Backend::kObject ? "road-o-" : "road-l-") + std::to_string(r.strategy) +
           std::to_string(r.metaPolicy) + std::to_string(r.writePolicy);
  }

  // The root of a row's cache set in the caller's form.
  std::string setRoot(const RoadRow& r, Backend b) const {
    const std::string leaf = "s" + std::to_string(r.strategy) + "m" + std::to_string(r.metaPolicy) + "w" +
                             std::to_string(r.writePolicy);
    return b == Backend::kObject ? std::string("vos://") + kObjectBucket + "/road/" + leaf : "local://" + localRoot + "/" + leaf;
  }

  // The directory the row's operations act on: the set's "dir", or "__magic/job/dir" below it.
  std::string dir(const RoadRow& r, Backend b) const { return setRoot(r, b) + (r.magic ? "/__magic/job/dir" : "/dir"); }

  // The converted (backend) form of a caller's object-store path: the bucket's endpoint added.
  std::string converted(const std::string& url) const {
    const std::string prefix = std::string("vos://") + kObjectBucket + "/";
    if (url.rfind(prefix, 0) != 0) return url;
    return "vos://" + objectHost + "/" + url.substr(prefix.size());
  }

  std::shared_ptr<QvfsxStoreHandleCtx> handle() const { return cachefs::CacheFsCluster::handle(store); }

  // Runs `op` with fresh logs; what the peers received and the code it left. The bucket's virtual
  // host leads to the fake object store (a process-wide setting, put again for every run).
  RoadOutcome run(const std::function<void(const std::shared_ptr<QvfsxStoreHandleCtx>&)>& op) {
    QvoHttpTransportSettings::setConnectTo({objectHost + ":127.0.0.1:"});
    fake.ns.clearRequests();
    fake.cluster.clearFaults();
    objects.clearOperations();
    auto ctx = handle();
    op(ctx);
    RoadOutcome out;
    out.code = ctx->getErrCode();
    out.message = ctx->getErrMsg() ? *ctx->getErrMsg() : "";
    out.ns = fake.ns.requests();
    for (const auto& o : objects.operations()) out.backend.push_back(o.describe());
    return out;
  }

  cachefs::CacheFsCluster fake;
  qvo::testing::FakeObjectStore objects;
  std::string localRoot;
  std::string objectHost;  // the bucket's virtual host with its port
  std::shared_ptr<QvfsxStoreSystem> store;

 private:
  static std::unique_ptr<RoadWorld>& slot() {
    static std::unique_ptr<RoadWorld> world;
    return world;
  }

  static qvo::testing::FakeObjectStore::Options objectOptions() {
    qvo::testing::FakeObjectStore::Options o;
    o.dialect = qvo::testing::ObjectDialect::kVos;
    o.credentials = {{"AK", "SK", "", false}};
    o.endpoint = kObjectDomain;
    return o;
  }

  RoadWorld() : objects(objectOptions()), localRoot("/tmp/qvfsx-road-" + std::to_string(::getpid())) {
    objects.createBucket(kObjectBucket);
    std::filesystem::remove_all(localRoot);
    qvtest::CacheClusterView view;
    std::vector<qvtest::CacheSetEntry> sets;
    for (const auto& r : allRows()) {
      if (r.magic) continue;
      for (Backend b : {Backend::kObject, Backend::kLocal}) {
        auto e = cachefs::cacheSet(setName(r, b), setRoot(r, b), r.strategy, r.writePolicy);
        e.meta_policy = r.metaPolicy;
        sets.push_back(e);
        if (b == Backend::kLocal) std::filesystem::create_directories(setRoot(r, b).substr(std::string("local://").size()));
      }
    }
    view.cache_sets = sets;
    view.mount_version = 1;
    fake.cluster.setView(view);
    const std::string bucket = std::string("vozedevo.vos.bucket.") + kObjectBucket;
    const std::string endpoint = std::string(kObjectDomain) + ":" + std::to_string(objects.server().port());
    objectHost = std::string(kObjectBucket) + "." + endpoint;
    store = fake.store({{"vozedevo.vos.endpoint", endpoint},
                        {"vozedevo.vos.accessKeyId", "AK"},
                        {"vozedevo.vos.accessKeySecret", "SK"},
                        {bucket + ".endpoint", endpoint},
                        {bucket + ".accessKeyId", "AK"},
                        {bucket + ".accessKeySecret", "SK"},
                        {"vozedevo.filestore.https.enable", "false"},
                        {"vozedevo.qvo.https.enable", "false"},
                        {"vozedevo.filestore.retry.count", "1"},
                        {"vozedevo.filestore.timeout.millisecond", "5000"}});
    EXPECT_TRUE(cachefs::CacheFsCluster::waitForSets(store, sets.size()));
  }
};

class RoadWorldRelease : public ::testing::Environment {
 public:
  void TearDown() override { RoadWorld::release(); }
};
inline ::testing::Environment* const kRoadWorldRelease = ::testing::AddGlobalTestEnvironment(new RoadWorldRelease);

}  // namespace cachefs_road
