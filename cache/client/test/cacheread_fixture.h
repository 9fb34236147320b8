// What the cached-read tests share: blocklets of 1 MiB (chunks of 128 KiB), a fake cluster of one
// namespace node and three storage nodes (node 0 the client's own, its data directory the one
// short-circuit reads may open), a cache store without a namespace connection whose runtime
// reads the backend through the local file store, a backend file of known bytes, and the
// per-file objects of a cached read built on the engine.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cachecalls_transfer_fixture.h"
#include "cachefs_fixture.h"
#include "client/qvfsx_client_metrics_system.h"
#include "common/qvfsx_blocklet_conf.h"
#include "common/qvfsx_cache_write_request.h"
#include "common/qvfsx_storage_volume.h"
#include "readwrite/qvfsx_read_context.h"
#include "replica/qvfsx_blocklet_location_fetcher.h"
#include "replica/qvfsx_blocklet_location_info.h"
#include "replica/qvfsx_cache_read_request.h"
#include "replica/qvfsx_dist_blocklet_cache_reader.h"
#include "replica/qvfsx_on_read_cache_writer.h"

namespace cacheread_test {

using cachecalls_test::CacheService;
using cachecalls_test::FakeCacheCluster;
using cachecalls_test::text;

// Every test of the target runs with blocklets of 1 MiB: the first geometry made wins.
class CacheReadGeometry : public ::testing::Environment {
 public:
  void SetUp() override { QvfsxBlockletConf::initGlobalConf(1); }
};
inline ::testing::Environment* const kCacheReadGeometry =
    ::testing::AddGlobalTestEnvironment(new CacheReadGeometry);

inline int64_t blockletSize() { return static_cast<int64_t>(QvfsxBlockletConf::getGlobalConf()->getBlockletSize()); }
inline int64_t chunkSize() { return QvfsxBlockletConf::getGlobalConf()->getChunkSize(); }

// Byte i of the test file: not periodic within a blocklet, different across blocklets.
inline std::string fileBytes(int64_t size) {
  std::string s(static_cast<std::size_t>(size), '\0');
  uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// An on-read cache writer that records what it is handed; `write` answers `writeResult`.
class RecordingOnReadWriter : public QvfsxOnReadCacheWriter {
 public:
  int write(const std::shared_ptr<QvfsxCacheWriteRequest>& request) override {
    auto ctx = std::make_shared<QvoHandleCtx>();
    std::string bytes;
    if (!request->pieces.empty()) {
      for (const auto piece : request->pieces) bytes.append(piece);
    } else if (const auto data = request->buffer ? request->buffer->getPageData(ctx) : nullptr) {
      bytes = data->substr(0, static_cast<std::size_t>(request->length));
    }
    std::lock_guard<std::mutex> lock(_mu);
    _written.push_back({*request->blockletId, std::move(bytes), request->offset, request->length,
                        request->endOfBlocklet});
    return writeResult.load();
  }
  int asyncWrite(int32_t index) override {
    std::lock_guard<std::mutex> lock(_mu);
    _async.push_back(index);
    return 0;
  }
  bool shouldFlush() override { return false; }
  int close() override { return 0; }
  void cleanUp() override {}

  struct Written {
    std::string id;
    std::string data;
    int64_t offset;
    int64_t length;
    bool end;
  };
  std::vector<Written> written() const {
    std::lock_guard<std::mutex> lock(_mu);
    return _written;
  }
  std::vector<int32_t> async() const {
    std::lock_guard<std::mutex> lock(_mu);
    return _async;
  }

  std::atomic<int> writeResult{0};

 private:
  mutable std::mutex _mu;
  std::vector<Written> _written;
  std::vector<int32_t> _async;
};

class CacheReadTest : public ::testing::Test {
 protected:
  CacheReadTest() : cluster(clusterOptions()) {}
  static FakeCacheCluster::Options clusterOptions() {
    FakeCacheCluster::Options o;
    o.namespace_nodes = 1;
    o.storage_nodes = 3;
    return o;
  }

  void SetUp() override {
    QvfsxRpcBaseClient::setSleeper([](int64_t) {});
    char dir[] = "/tmp/qvfsx-cacheread-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    backendDir = dir;
    store = cachefs::CacheFsCluster().store({{QvfsxLocalDataDirs::kSettingKey, cluster.dataDir(0)}}, "alice", false);
    ASSERT_TRUE(store);
    runtime = store->getInternalSystem();
    local = cluster.address(CacheService::kTransfer, 0);
    metrics = QvfsxClientMetricsSystem::getInstance();
    metrics->initMetrics(true);
    metrics->reset();
  }

  void TearDown() override {
    for (auto& e : _engines) e->stop();
    store.reset();
    std::system(("rm -rf " + backendDir).c_str());
    QvfsxRpcBaseClient::setSleeper(nullptr);
  }

  // An engine on the fake whose local storage node is node 0, its requests answered within
  // 400 ms (a node "slow past the limit" is one that answers later); stopped at the end of the
  // test.
  std::shared_ptr<QvfsxDistCacheEngine> engine() {
    auto c = std::make_shared<QvfsxStoreConfig>();
    c->setString("vozedevo.rpc.timeout", "400");
    c->setString("vozedevo.namespace.rpc.address", cluster.address(CacheService::kNamespace));
    const std::string sts = cluster.address(CacheService::kStorage, 0);
    c->setString("vozedevo.storage.host", cachecalls_test::hostOf(sts));
    c->setString("vozedevo.storage.port", cachecalls_test::portOf(sts));
    auto e = std::make_shared<QvfsxDistCacheEngine>();
    e->init(std::make_shared<QvfsxCacheConnectorOptions>(c));
    e->start();
    _engines.push_back(e);
    return e;
  }

  // The backend file `name` holding `bytes` (nothing is written when `bytes` is null).
  std::string backendFile(const std::string& name, const std::string* bytes) {
    const std::string path = backendDir + "/" + name;
    if (bytes) {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    }
    return "local://" + path;
  }

  std::shared_ptr<QvfsxInodeInfo> inode(const std::string& id, int64_t size, const std::string& url) {
    return cachecalls_test::fileOf(id, size, url);
  }

  std::shared_ptr<QvfsxReadContext> readContext(const std::shared_ptr<QvfsxInodeInfo>& file, bool dataVerify = true,
                                                bool remoteStoreOnly = false) {
    return std::make_shared<QvfsxReadContext>(runtime, file->getName(), file, remoteStoreOnly, dataVerify,
                                              cachecalls_test::userHeader("alice"), QvfsxWritePolicy::WRITE_AROUND, 1,
                                              false);
  }

  std::shared_ptr<QvfsxReadCacheContext> readCacheContext(const std::shared_ptr<QvfsxInodeInfo>& file,
                                                          bool dataVerify = true, bool shortCircuit = true) {
    return std::make_shared<QvfsxReadCacheContext>(file, cachecalls_test::userHeader("alice"), dataVerify,
                                                   static_cast<int32_t>(chunkSize()), cachecalls_test::clientAt(local),
                                                   shortCircuit);
  }

  // Blocklet `index` of `blob` cached with `data` on the replicas.
  void cache(const std::string& blob, int32_t index, std::string data, std::vector<qvtest::CacheReplica> replicas) {
    cluster.putBlocklet({blob, index, std::move(data), std::move(replicas)});
  }

  // The container of the replica last granted a read lock (a short-circuit read of node 0).
  std::string lastContainer() const {
    const auto locks = cluster.grantedLocks();
    return locks.empty() ? std::string() : locks.back().container_path;
  }

  int64_t counter(int index) const { return metrics->counterValue(index); }

  FakeCacheCluster cluster;
  std::string backendDir;
  std::shared_ptr<QvfsxStoreSystem> store;
  std::shared_ptr<QvfsxClientMain> runtime;
  std::string local;
  std::shared_ptr<QvfsxClientMetricsSystem> metrics;

 private:
  std::vector<std::shared_ptr<QvfsxDistCacheEngine>> _engines;
};

// Overwrites `bytes` at `offset` of a file.
inline void patchFile(const std::string& path, int64_t offset, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

}  // namespace cacheread_test
