// What the hash-ring and cache-command tests share: a fake cluster of three storage nodes, engines
// on it whose executors sleep nowhere (their waits recorded, a clock that the waits advance, a
// fixed wall clock picking the start node), file statuses, and the ring fed with the nodes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cachecalls_fixture.h"
#include "common/qvfsx_inode_info.h"
#include "engine/qvfsx_cache_executor_timing.h"
#include "engine/qvfsx_dist_slicelet_cache_connector.h"
#include "fbproto/qvfsx_records_proto.h"

namespace cachering_test {

using cachecalls_test::Bytes;
using cachecalls_test::text;
using qvtest::CacheService;
using qvtest::FakeCacheCluster;

// Waits of the executors, recorded; the monotonic clock moves by each wait.
class RecordedTiming {
 public:
  std::shared_ptr<QvfsxCacheExecutorTiming> make(int64_t wallMs = 0) {
    auto t = std::make_shared<QvfsxCacheExecutorTiming>();
    t->sleep = [this](int64_t ms) {
      std::lock_guard<std::mutex> lock(_mu);
      _sleeps.push_back(ms);
      _now += ms;
    };
    t->monotonicMs = [this] {
      std::lock_guard<std::mutex> lock(_mu);
      return _now;
    };
    t->wallMs = [wallMs] { return wallMs; };
    t->reportIntervalMs = 5;
    return t;
  }
  std::vector<int64_t> sleeps() const {
    std::lock_guard<std::mutex> lock(_mu);
    return _sleeps;
  }
  // The waits of `ms`, counted.
  std::size_t count(int64_t ms) const {
    const auto s = sleeps();
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), ms));
  }

 private:
  mutable std::mutex _mu;
  std::vector<int64_t> _sleeps;
  int64_t _now = 0;
};

inline std::shared_ptr<QvfsxInodeInfo> fileInode(const std::string& name, int64_t size, const std::string& etag = "e1") {
  auto inode = std::make_shared<QvfsxInodeInfo>();
  inode->setId(text("id-" + name));
  inode->setName(text(name));
  inode->setSize(size);
  inode->setType(QvfsxFileletType::File);
  inode->setEtag(text(etag));
  return inode;
}

inline std::shared_ptr<QvfsxFileletStatusProto> fileStatus(const std::string& name, int64_t size) {
  auto status = fileInode(name, size)->toFileletStatusProto();
  status->setFilePath(text(name));
  return status;
}

using FileList = std::vector<std::shared_ptr<QvfsxFileletStatusProto>>;

// A started engine on `cluster`'s namespace whose executors take `timing` (adjusted by the caller),
// with the first `nodes` storage nodes delivered as its node list. The caller stops it.
inline std::shared_ptr<QvfsxDistCacheEngine> engineOn(FakeCacheCluster& cluster,
                                                      std::shared_ptr<QvfsxCacheExecutorTiming> timing, int nodes) {
  auto config = std::make_shared<QvfsxStoreConfig>();
  config->setString("vozedevo.namespace.rpc.address", cluster.address(CacheService::kNamespace));
  auto e = std::make_shared<QvfsxDistCacheEngine>();
  e->init(std::make_shared<QvfsxCacheConnectorOptions>(config));
  e->start();
  e->setExecutorTiming(std::move(timing));
  auto list = std::make_shared<QvfsxDistSliceletCacheConnector::NodeList>();
  for (int i = 0; i < nodes; ++i) list->push_back(text(cluster.address(CacheService::kStorage, i)));
  e->updateNodes(list);
  return e;
}

class RingTest : public ::testing::Test {
 protected:
  RingTest() : cluster(options()) {}
  static FakeCacheCluster::Options options() {
    FakeCacheCluster::Options o;
    o.namespace_nodes = 1;
    o.storage_nodes = 3;
    return o;
  }
  void SetUp() override { QvfsxRpcBaseClient::setSleeper([](int64_t) {}); }
  void TearDown() override {
    for (auto& e : _engines) e->stop();
    QvfsxRpcBaseClient::setSleeper(nullptr);
  }

  std::shared_ptr<QvfsxStoreConfig> config() {
    auto c = std::make_shared<QvfsxStoreConfig>();
    c->setString("vozedevo.namespace.rpc.address", cluster.address(CacheService::kNamespace));
    const std::string sts = cluster.address(CacheService::kStorage, 0);
    c->setString("vozedevo.storage.host", cachecalls_test::hostOf(sts));
    c->setString("vozedevo.storage.port", cachecalls_test::portOf(sts));
    return c;
  }

  // A started engine whose executors take `timing`'s waits; with `withNodes`, the storage nodes'
  // addresses delivered to it as the runtime would.
  std::shared_ptr<QvfsxDistCacheEngine> engine(bool withNodes = true, int64_t wallMs = 0) {
    auto e = std::make_shared<QvfsxDistCacheEngine>();
    e->init(std::make_shared<QvfsxCacheConnectorOptions>(config()));
    e->start();
    e->setExecutorTiming(timing.make(wallMs));
    if (withNodes) e->updateNodes(nodeList());
    _engines.push_back(e);
    return e;
  }

  std::shared_ptr<QvfsxDistSliceletCacheConnector::NodeList> nodeList() {
    auto nodes = std::make_shared<QvfsxDistSliceletCacheConnector::NodeList>();
    for (int i = 0; i < cluster.nodes(CacheService::kStorage); ++i) {
      nodes->push_back(text(cluster.address(CacheService::kStorage, i)));
    }
    return nodes;
  }

  int nodeIndex(const std::string& address) const {
    for (int i = 0; i < cluster.nodes(CacheService::kStorage); ++i) {
      if (cluster.address(CacheService::kStorage, i) == address) return i;
    }
    return -1;
  }

  FakeCacheCluster cluster;
  RecordedTiming timing;

 private:
  std::vector<std::shared_ptr<QvfsxDistCacheEngine>> _engines;
};

}  // namespace cachering_test
