// What the read-ahead and inner-reader tests share, on top of the cached-read fixture: a runtime
// connected to the fake cluster (its namespace connector started on it, so the engine, the client
// record and the cache sets come from the cluster's connect replies), cache sets over the backend
// directory, a fake object store holding objects of bucket "pfb", and read calls.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cacheread_fixture.h"
#include "client/qvfsx_cache_engine.h"
#include "client/qvfsx_client_call_base.h"
#include "client/qvfsx_client_ns_connector.h"
#include "common/qvfsx_cache_set_manager.h"
#include "common/qvfsx_client.h"
#include "core/http/qvo_http_transport_settings.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "p2p/qvfsx_p2p_start.h"
#include "testing/fake_object_store.h"
#include "testing/held_download_pool.h"

namespace cacheread_prefetch_test {

using cacheread_test::blockletSize;
using cacheread_test::CacheService;
using cacheread_test::fileBytes;
using cacheread_test::text;

// The outcome of one read call.
struct PrefetchCallOutcome {
  int32_t code = 0;
  std::string message;
  int64_t readSize = -1;
};

// Runs `issue` on a fresh read call over [offset, offset + length) into `buffer` and waits for it.
template <typename Issue>
PrefetchCallOutcome runReadCall(const std::shared_ptr<QvfsxClientMain>& runtime, int64_t offset, int64_t length,
                                char* buffer, bool pread, bool readFully, Issue&& issue) {
  auto request = std::make_shared<QvfsxSimpleRequest>();
  auto call = std::make_shared<QvfsxBlockletReaderReadCall>(runtime, request);
  call->setOffset(offset);
  call->setLength(length);
  call->setBuffer(buffer);
  call->setIsPread(pread);
  call->setReadFully(readFully);
  issue(call);
  call->waitFinish();
  return {request->getErrorCode(), request->getErrorMessage() ? *request->getErrorMessage() : std::string(),
          call->getReadSize()};
}

// Cache sets over the backend directory: "dist" (distributed, cache-aside), "dist-none"
// (distributed, read policy NONE), "dist-hit" (distributed, hit-only), "ring" (hash ring) and
// "local" (strategy 2); the object bucket "pfb" lies in "obj" (distributed).
class PrefetchReadTest : public cacheread_test::CacheReadTest {
 protected:
  static constexpr const char* kBucket = "pfb";

  void SetUp() override {
    CacheReadTest::SetUp();
    qvo::testing::FakeObjectStore::Options o;
    o.dialect = qvo::testing::ObjectDialect::kVos;
    o.credentials = {{"AK", "SK", "", false}};
    objects = std::make_unique<qvo::testing::FakeObjectStore>(o);
    objects->createBucket(kBucket);
    const std::string port = std::to_string(objects->server().port());
    ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo({std::string(kBucket) + ".localhost:" + port + ":127.0.0.1:"}));
    _objectSettings = {{"vozedevo.vos.bucket.pfb.endpoint", "localhost:" + port},
                       {"vozedevo.vos.bucket.pfb.accessKeyId", "AK"},
                       {"vozedevo.vos.bucket.pfb.accessKeySecret", "SK"},
                       {"vozedevo.filestore.https.enable", "false"},
                       {"vozedevo.qvo.https.enable", "false"},
                       {"vozedevo.filestore.retry.count", "1"}};
  }

  void TearDown() override {
    for (auto& c : _connectors) c->stop();
    for (auto& r : _runtimes) r->attachNsConnector(nullptr);
    _stores.clear();
    QvoHttpTransportSettings::setConnectTo({});
    CacheReadTest::TearDown();
    objects.reset();
  }

  static qvtest::CacheSetEntry setOf(const std::string& name, const std::string& realPath, int strategy,
                                     int readPolicy) {
    auto e = cachefs::cacheSet(name, realPath, strategy, 0);
    e.read_policy = readPolicy;
    return e;
  }

  std::vector<qvtest::CacheSetEntry> prefetchSets() const {
    const std::string root = "local://" + backendDir;
    return {setOf("dist", root + "/dist", 0, 0),     setOf("dist-none", root + "/none", 0, 2),
            setOf("dist-hit", root + "/hit", 0, 3),  setOf("ring", root + "/ring", 1, 0),
            setOf("local", root + "/local", 2, 0),   setOf("obj", std::string("vos://") + kBucket + "/cached", 0, 0)};
  }

  // A runtime whose namespace connector runs on the fake cluster (storage node 0 its own), once
  // the cache sets and the ring of storage nodes have arrived; `storageNodes` is what the connect
  // reply lists (by default every storage node; empty: no ring).
  // With `waitForStorage` false it returns once the namespace answered, while the storage connect
  // may still be under way.
  std::shared_ptr<QvfsxClientMain> connectedRuntime(const cachefs::Settings& extra = {},
                                                    std::optional<std::vector<std::string>> storageNodes = {},
                                                    bool waitForStorage = true) {
    qvtest::CacheClusterView view;
    view.cache_sets = prefetchSets();
    if (!storageNodes) {
      storageNodes.emplace();
      for (int i = 0; i < cluster.nodes(CacheService::kStorage); ++i) {
        storageNodes->push_back(cluster.address(CacheService::kStorage, i));
      }
    }
    view.storage_nodes = std::move(storageNodes);
    view.mount_version = 1;
    cluster.setView(view);
    const std::string sts = cluster.address(CacheService::kStorage, 0);
    cachefs::Settings s = {{QvfsxLocalDataDirs::kSettingKey, cluster.dataDir(0)},
                           {"vozedevo.storage.host", cachecalls_test::hostOf(sts)},
                           {"vozedevo.storage.port", cachecalls_test::portOf(sts)}};
    for (const auto& [k, v] : _objectSettings) s[k] = v;
    for (const auto& [k, v] : extra) s[k] = v;
    auto st = cachefs::CacheFsCluster().store(s, "alice", false);
    EXPECT_TRUE(st);
    if (!st) return nullptr;
    auto main = st->getInternalSystem();
    auto c = std::make_shared<QvfsxStoreConfig>();
    c->setString("vozedevo.namespace.rpc.address", cluster.address(CacheService::kNamespace));
    c->setString("vozedevo.storage.host", cachecalls_test::hostOf(sts));
    c->setString("vozedevo.storage.port", cachecalls_test::portOf(sts));
    c->setString("vozedevo.rpc.timeout", "2000");
    c->setString("vozedevo.storage.connect.enable", "true");
    c->setString("vozedevo.namespace.heartbeat.interval", "60000");
    auto connector = std::make_shared<QvfsxClientNsConnector>(c, QvfsxP2PStart::engineMaker());
    connector->start();
    _connectors.push_back(connector);
    main->attachNsConnector(connector);
    _stores.push_back(st);
    _runtimes.push_back(main);
    const bool ready = cachefs::waitFor([&] {
      const auto sets = main->getCacheSetManager() ? main->getCacheSetManager()->listCacheSet() : nullptr;
      const auto engine = main->getDistCacheConnector();
      const auto client = main->getClient();
      return sets && sets->size() == prefetchSets().size() && engine && engine->getNodes() && client &&
             (client->getStorageTransferAddress() || !waitForStorage);
    });
    EXPECT_TRUE(ready) << "the connector did not connect: sets "
                       << (main->getCacheSetManager() && main->getCacheSetManager()->listCacheSet()
                               ? main->getCacheSetManager()->listCacheSet()->size()
                               : 0)
                       << ", nodes " << (main->getDistCacheConnector() && main->getDistCacheConnector()->getNodes());
    return main;
  }

  // A runtime without a namespace connection or storage service that reaches the object bucket.
  std::shared_ptr<QvfsxClientMain> objectRuntime(const cachefs::Settings& extra = {}) {
    cachefs::Settings s = _objectSettings;
    s["vozedevo.storage.port"] = "0";
    for (const auto& [k, v] : extra) s[k] = v;
    auto st = cachefs::CacheFsCluster().store(s, "alice", false);
    _stores.push_back(st);
    return st ? st->getInternalSystem() : nullptr;
  }

  std::shared_ptr<QvfsxReadContext> contextOn(const std::shared_ptr<QvfsxClientMain>& main,
                                              const std::shared_ptr<QvfsxInodeInfo>& file, bool columnar = false) {
    return std::make_shared<QvfsxReadContext>(main, file->getName(), file, false, true,
                                              cachecalls_test::userHeader("alice"), QvfsxWritePolicy::WRITE_AROUND, 1,
                                              columnar);
  }

  // The backend file `dir/name` holding `bytes` and its status with file id `id`.
  std::shared_ptr<QvfsxInodeInfo> backendInode(const std::string& dir, const std::string& name, const std::string& id,
                                               const std::string& bytes) {
    std::filesystem::create_directories(backendDir + "/" + dir);
    return inode(id, static_cast<int64_t>(bytes.size()), backendFile(dir + "/" + name, &bytes));
  }

  // GET requests the object store received for `key` (its "/" sent as "%2F" or plain).
  std::vector<qvo::testing::FakeJournalEntry> objectGets(const std::string& key) const {
    std::vector<qvo::testing::FakeJournalEntry> out;
    for (const auto& e : objects->server().journal()) {
      std::string target = e.target.substr(0, e.target.find('?'));
      for (auto at = target.find("%2F"); at != std::string::npos; at = target.find("%2F", at + 1)) {
        target.replace(at, 3, "/");
      }
      if (e.method == "GET" && target.size() >= key.size() + 1 &&
          target.compare(target.size() - key.size() - 1, std::string::npos, "/" + key) == 0) {
        out.push_back(e);
      }
    }
    return out;
  }

  // A handle context of the store that `main` serves.
  std::shared_ptr<QvfsxStoreHandleCtx> handleOn(const std::shared_ptr<QvfsxClientMain>& main) const {
    for (const auto& st : _stores) {
      if (st && st->getInternalSystem() == main) return cachefs::CacheFsCluster::handle(st);
    }
    return nullptr;
  }

  std::unique_ptr<qvo::testing::FakeObjectStore> objects;

 private:
  cachefs::Settings _objectSettings;
  std::vector<std::shared_ptr<QvfsxClientNsConnector>> _connectors;
  std::vector<std::shared_ptr<QvfsxClientMain>> _runtimes;
  std::vector<std::shared_ptr<QvfsxStoreSystem>> _stores;
};

}  // namespace cacheread_prefetch_test
