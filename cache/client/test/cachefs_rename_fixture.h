// What the rename, delete-meta and cache-set refresh tests share: a fake cluster and a connected
// store (one per test suite: made in SetUpTestSuite, dropped in TearDownTestSuite), a fresh
// handle context per call, and what the cluster received.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cachefs_fixture.h"
#include "context/qvfsx_context.h"

namespace cachefs_rename {

using cachefs::CacheFsCluster;
using cachefs::str;

// The endpoint the fixture's settings give bucket "bkt".
inline std::string converted(const std::string& path) {
  const std::string bucket = "vos://bkt/";
  return path.compare(0, bucket.size(), bucket) == 0 ? "vos://bkt.vos.example:9000/" + path.substr(bucket.size())
                                                     : path;
}

class RenameCluster {
 public:
  // The standard sets and one covering the whole bucket "rootbkt".
  std::shared_ptr<QvfsxStoreSystem> makeStore() {
    auto view = fake.cluster.view();
    view.cache_sets->push_back(cachefs::cacheSet("rootset", "vos://rootbkt/", 0, 0));
    fake.cluster.setView(view);
    return fake.store({{"vozedevo.s3.bucket.bucket.endpoint", "s3.example:9000"},
                       {"vozedevo.vos.bucket.rootbkt.endpoint", "vos.example:9000"},
                       {"vozedevo.vos.bucket.rootbkt.accessKeyId", "AK"},
                       {"vozedevo.vos.bucket.rootbkt.accessKeySecret", "SK"}});
  }

  std::shared_ptr<QvfsxStoreHandleCtx> handle() { return CacheFsCluster::handle(store); }
  std::shared_ptr<QvfsxContext> context() { return std::dynamic_pointer_cast<QvfsxContext>(store->getStoreContext()); }
  std::shared_ptr<QvfsxStoreHandleCtx> offlineHandle() {
    if (!offline) offline = fake.store({}, "alice", false);
    return CacheFsCluster::handle(offline);
  }

  // Clears the faults and the logs before a test.
  void reset() {
    fake.cluster.clearFaults();
    clearLogs();
  }
  // Clears the logs before a call.
  void clearLogs() {
    fake.cluster.clearLog();
    fake.ns.clearRequests();
  }
  bool received(int method) const {
    for (const auto& e : fake.cluster.log()) {
      if (e.method_id == method) return true;
    }
    return false;
  }
  std::vector<int> methods() const {
    std::vector<int> out;
    for (const auto& e : fake.cluster.log()) {
      if (e.method_id >= 3000) out.push_back(e.method_id);
    }
    return out;
  }

  CacheFsCluster fake;
  std::shared_ptr<QvfsxStoreSystem> store = makeStore();
  std::shared_ptr<QvfsxStoreSystem> offline;
};

// A suite over its own cluster.
class RenameSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { _cluster = new RenameCluster(); }
  static void TearDownTestSuite() {
    delete _cluster;
    _cluster = nullptr;
  }
  void SetUp() override { _cluster->reset(); }

  static qvtest::FakeCacheNamespace& ns() { return _cluster->fake.ns; }
  inline static RenameCluster* _cluster = nullptr;
};

}  // namespace cachefs_rename
