// What the status tests share: a cache store connected to the fake cache cluster (its namespace
// with the filelet tree, one storage node on the hash ring), a fake object store behind bucket
// "alpha" as the backend, and cache sets of every strategy {0, 1, 2, 7} and metadata policy under
// "vos://alpha/road-s<strategy>-p<policy>". Each peer can hold the same file with a size of its
// own, so a status tells which peer answered it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cachefs_fixture.h"
#include "call/qvfsx_status_calls.h"
#include "client/qvfsx_cache_engine.h"
#include "client/qvfsx_client_main.h"
#include "common/qvfsx_inode_info.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/http/qvo_http_transport_settings.h"
#include "testing/fake_cache_cluster.h"
#include "testing/fake_cache_namespace.h"
#include "testing/fake_object_store.h"

namespace cacheread_status {

using StrPtr = std::shared_ptr<std::string>;
using qvtest::CacheService;

inline StrPtr str(const std::string& s) { return std::make_shared<std::string>(s); }

// The object store's endpoint: a domain the object-store client splits into bucket and endpoint.
constexpr const char* kDomain = "vos.corvanecs.com";

// Sizes of the one file as each peer holds it.
constexpr int64_t kNamespaceSize = 11;
constexpr int64_t kRingSize = 22;
constexpr int64_t kBackendSize = 33;

inline std::string roadSet(int strategy, int policy) {
  return "road-s" + std::to_string(strategy) + "-p" + std::to_string(policy);
}

// An encoded filelet status of a file of `size` bytes named `url`.
inline std::string fileletStatus(const std::string& url, int64_t size) {
  QvfsxInodeInfo inode;
  inode.setName(str(url));
  inode.setId(str("ring-id"));
  inode.setSize(size);
  inode.setType(QvfsxFileletType::File);
  return *inode.encodeForRpc();
}

class StatusWorld {
 public:
  // Without `ring`, the cluster names no storage nodes: the hash ring stays empty. `domain` is the
  // object store's endpoint host.
  explicit StatusWorld(bool ring = true, std::string domain = kDomain)
      : domain(std::move(domain)), objects(objectOptions(this->domain)) {
    objects.createBucket("alpha");
    port = std::to_string(objects.server().port());
    connectToSet = QvoHttpTransportSettings::setConnectTo({"alpha." + this->domain + ":" + port + ":127.0.0.1:"});
    qvtest::CacheClusterView view;
    auto sets = cachefs::standardSets();
    for (int strategy : {0, 1, 2, 7}) {
      for (int policy : {0, 1, 2, 3}) {
        auto set = cachefs::cacheSet(roadSet(strategy, policy), "vos://alpha/" + roadSet(strategy, policy), strategy, 0);
        set.meta_policy = policy;
        sets.push_back(set);
      }
    }
    setCount = sets.size();
    view.cache_sets = sets;
    view.mounts = cachefs::standardMounts();
    view.mount_version = 1;
    view.storage_nodes = ring ? std::vector<std::string>{fs.cluster.address(CacheService::kStorage, 0)}
                              : std::vector<std::string>{};
    fs.cluster.setView(view);
    const std::string endpoint = this->domain + ":" + port;
    store = fs.store({{"vozedevo.vos.endpoint", endpoint},
                      {"vozedevo.vos.accessKeyId", "AK"},
                      {"vozedevo.vos.accessKeySecret", "SK"},
                      {"vozedevo.qvo.https.enable", "false"},
                      {"vozedevo.vos.bucket.alpha.endpoint", endpoint},
                      {"vozedevo.vos.bucket.alpha.accessKeyId", "AK"},
                      {"vozedevo.vos.bucket.alpha.accessKeySecret", "SK"}});
    runtime = store->getInternalSystem();
  }
  ~StatusWorld() {
    store.reset();
    QvoHttpTransportSettings::setConnectTo({});
  }

  static qvo::testing::FakeObjectStore::Options objectOptions(const std::string& domain) {
    qvo::testing::FakeObjectStore::Options o;
    o.dialect = qvo::testing::ObjectDialect::kVos;
    o.credentials = {{"AK", "SK", "", false}};
    o.endpoint = domain;
    return o;
  }

  // True once the store knows every cache set and (with `ring`) the hash ring holds the storage
  // node.
  bool ready(bool ring = true) const {
    if (!connectToSet) return false;
    if (!cachefs::CacheFsCluster::waitForSets(store, setCount)) {
      auto m = store->getInternalSystem()->getCacheSetManager();
      auto l = m ? m->listCacheSet() : nullptr;
      ADD_FAILURE() << "sets " << (l ? l->size() : 0) << " of " << setCount;
      return false;
    }
    return !ring || cachefs::waitFor([&] {
      const auto engine = runtime->getDistCacheConnector();
      const auto nodes = engine ? engine->getNodes() : nullptr;
      return nodes && !nodes->empty();
    });
  }

  // "vos://alpha/<key>" as the path check converts it.
  std::string cacheUrl(const std::string& key) const {
    return "vos://alpha." + domain + ":" + port + "/" + key;
  }

  // The file `key` held by the namespace, the ring's storage node and the backend, each with its
  // own size; a peer left out does not know it.
  void putFile(const std::string& key, bool atNamespace = true, bool onRing = true, bool atBackend = true) {
    if (atNamespace) fs.ns.putFile(cacheUrl(key), kNamespaceSize);
    if (onRing) fs.cluster.putFileletStatus(cacheUrl(key), fileletStatus(cacheUrl(key), kRingSize));
    if (atBackend) objects.putObject("alpha", key, std::string(kBackendSize, 'b'));
  }

  void clearLogs() {
    fs.ns.clearRequests();
    fs.cluster.clearLog();
    fs.cluster.clearFaults();
    objects.clearOperations();
  }

  // Status requests (2016, 2017) the storage nodes received.
  std::vector<qvtest::CacheLogEntry> ringRequests() const {
    std::vector<qvtest::CacheLogEntry> out;
    for (const auto& e : fs.cluster.log()) {
      if (e.service == CacheService::kStorage && (e.method_id == 2016 || e.method_id == 2017)) out.push_back(e);
    }
    return out;
  }

  std::shared_ptr<QvfsxStoreHandleCtx> handle() const { return cachefs::CacheFsCluster::handle(store); }

  std::string domain;
  cachefs::CacheFsCluster fs;
  qvo::testing::FakeObjectStore objects;
  std::string port;
  bool connectToSet = false;
  std::size_t setCount = 0;
  std::shared_ptr<QvfsxStoreSystem> store;
  std::shared_ptr<QvfsxClientMain> runtime;
};

// The file-status call (link false) or the link-status call on `path`.
inline std::shared_ptr<QvfsxFileStatusCallBase> statusCall(bool link, const std::string& path) {
  std::shared_ptr<QvfsxFileStatusCallBase> call;
  if (link) {
    call = std::make_shared<QvfsxGetFileLinkStatusCall>();
  } else {
    call = std::make_shared<QvfsxGetFileStatusCall>();
  }
  call->setPath(str(path));
  return call;
}

// A suite sharing one world, made before its first test; ready, its logs cleared, before each.
class StatusWorldTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { world = new StatusWorld(); }
  static void TearDownTestSuite() {
    delete world;
    world = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(world->ready());
    world->clearLogs();
  }

  static inline StatusWorld* world = nullptr;
};

}  // namespace cacheread_status
