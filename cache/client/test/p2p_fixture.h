// What the peer-to-peer tests share: a fake cache cluster with trackers on its storage nodes and
// several peers, engines pointed at it with small peer-to-peer geometry (64 KiB blocklets,
// 256 KiB objects, room for 5 objects) and a fixed random seed, a backup reader standing in for
// the ordinary cache reader (a file's bytes in memory, counted, with scripted failures and
// delays), and the readers of what the client sent (flatc's code of the tests' own schema).
#pragma once

#include <gtest/gtest.h>

#include <flatbuffers/flatbuffers.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/qvfsx_cache_connector_options.h"
#include "client/qvfsx_store_config.h"
#include "common/qvfsx_inode_info.h"
#include "core/qvfsx_rpc_base_client.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "fbs/p2p_oracle_generated.h"
#include "p2p/qvfsx_p2p_fetch_task.h"
#include "p2p/qvfsx_p2p_manager.h"
#include "p2p/qvfsx_p2p_object.h"
#include "p2p/qvfsx_p2p_options.h"
#include "p2p/qvfsx_p2p_start.h"
#include "readwrite/qvfsx_read_context.h"
#include "readwrite/qvfsx_reader_impl.h"
#include "testing/fake_cache_cluster.h"

namespace p2p_test {

using qvtest::CacheService;
using qvtest::FakeCacheCluster;
using Bytes = std::shared_ptr<std::string>;

constexpr int64_t kBlocklet = 65536;
constexpr int64_t kObject = 4 * kBlocklet;

inline Bytes p2pText(const std::string& s) { return std::make_shared<std::string>(s); }

// The bytes of a test file: position-dependent, so a misplaced copy shows.
inline std::string fileBytes(int64_t size) {
  std::string out(static_cast<std::size_t>(size), '\0');
  for (int64_t i = 0; i < size; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return out;
}

inline std::shared_ptr<QvfsxInodeInfo> p2pInode(const std::string& path, int64_t size) {
  auto inode = std::make_shared<QvfsxInodeInfo>();
  inode->setName(p2pText(path));
  inode->setId(p2pText("id-" + path));
  inode->setSize(size);
  inode->setMtime(1700000000000);
  inode->setEtag(p2pText("etag-1"));
  return inode;
}

// The ordinary cache reader's stand-in: serves a file's bytes, counting what it reads.
class FileBackupReader : public QvfsxReaderImpl {
 public:
  FileBackupReader(const std::string& path, std::string content)
      : _content(std::move(content)),
        _context(std::make_shared<QvfsxReadContext>(nullptr, p2pText(path),
                                                    p2pInode(path, static_cast<int64_t>(_content.size())), false,
                                                    true, nullptr, QvfsxWritePolicy::WRITE_AROUND, 1, false)) {}

  int32_t init(const std::shared_ptr<QvfsxReadContext>&, const std::shared_ptr<QvoHandleCtx>&) override { return 0; }
  void pread(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) override {
    reads.fetch_add(1);
    const int64_t offset = call->getOffset();
    const int64_t length = call->getLength();
    if (failAt >= 0 && offset <= failAt && failAt < offset + length) {
      call->processError(14112, p2pText("backend read failed"));
      return;
    }
    const int now = active.fetch_add(1) + 1;
    for (int seen = mostActive.load(); now > seen && !mostActive.compare_exchange_weak(seen, now);) {
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    if (offset < 0 || offset + length > static_cast<int64_t>(_content.size())) {
      active.fetch_sub(1);
      call->processError(13005, p2pText("read past the end"));
      return;
    }
    std::copy_n(_content.data() + offset, length, call->getBuffer());
    bytes.fetch_add(length);
    active.fetch_sub(1);
    call->processReply(nullptr);
  }
  void close() override { closed.store(true); }
  std::shared_ptr<QvfsxReadContext> getReadContext() override { return _context; }

  std::atomic<int64_t> bytes{0};
  std::atomic<int> reads{0};
  std::atomic<bool> closed{false};
  std::atomic<int> active{0};  // reads started and not yet done with the caller's buffer
  std::atomic<int> mostActive{0};
  int64_t failAt = -1;  // a read covering this byte fails with 14112
  std::chrono::milliseconds delay{0};

 private:
  std::string _content;
  std::shared_ptr<QvfsxReadContext> _context;
};

// The root of `bytes` as an oracle table, null when they do not verify as one.
template <typename T>
const T* p2pRoot(const std::string& bytes) {
  if (bytes.empty()) return nullptr;
  flatbuffers::Verifier v(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return v.VerifyBuffer<T>(nullptr) ? flatbuffers::GetRoot<T>(bytes.data()) : nullptr;
}

class P2PTest : public ::testing::Test {
 protected:
  explicit P2PTest(int storageNodes = 3, int peers = 3) : cluster(clusterOptions(storageNodes, peers)) {}
  static FakeCacheCluster::Options clusterOptions(int storageNodes, int peers) {
    FakeCacheCluster::Options o;
    o.namespace_nodes = 1;
    o.storage_nodes = storageNodes;
    o.peer_nodes = peers;
    return o;
  }
  void SetUp() override { QvfsxRpcBaseClient::setSleeper([](int64_t) {}); }
  void TearDown() override {
    for (auto& e : _engines) e->stop();
    QvfsxRpcBaseClient::setSleeper(nullptr);
  }

  // Small geometry; `settings` override it.
  std::shared_ptr<QvfsxStoreConfig> config(std::map<std::string, std::string> settings = {}) {
    auto c = std::make_shared<QvfsxStoreConfig>();
    settings.emplace("vozedevo.namespace.rpc.address", cluster.address(CacheService::kNamespace));
    const std::string sts = cluster.address(CacheService::kStorage, 0);
    settings.emplace("vozedevo.storage.host", sts.substr(0, sts.rfind(':')));
    settings.emplace("vozedevo.storage.port", sts.substr(sts.rfind(':') + 1));
    settings.emplace("zidarizivi.p2p.blocklet.max.length", std::to_string(kBlocklet));
    settings.emplace("zidarizivi.p2p.object.max.length", std::to_string(kObject));
    settings.emplace("vozedevo.p2p.cache.capacity.limit", std::to_string(5 * kObject));
    settings.emplace("vozedevo.filestore.retry.count", "1");
    for (const auto& [k, v] : settings) c->setString(k, v);
    return c;
  }

  // A started engine that knows the storage nodes, without a manager (it makes one when asked).
  std::shared_ptr<QvfsxDistCacheEngine> bareEngine(std::map<std::string, std::string> settings = {}) {
    auto e = std::make_shared<QvfsxDistCacheEngine>(&QvfsxP2PStart::makeManager);
    e->init(std::make_shared<QvfsxCacheConnectorOptions>(config(std::move(settings))));
    e->start();
    auto nodes = std::make_shared<QvfsxCacheEngine::NodeList>();
    for (int i = 0; i < cluster.nodes(CacheService::kStorage); ++i) {
      nodes->push_back(p2pText(cluster.address(CacheService::kStorage, i)));
    }
    e->updateNodes(nodes);
    _engines.push_back(e);
    return e;
  }

  // The same with its manager made, seeded and on short seconds (1 s lasts 20 ms).
  std::shared_ptr<QvfsxDistCacheEngine> engine(std::map<std::string, std::string> settings = {}) {
    auto e = bareEngine(std::move(settings));
    auto made = e->initP2PManager();
    EXPECT_TRUE(made.isOk()) << (made.getErrMsg() ? *made.getErrMsg() : "");
    if (auto m = QvfsxP2PStart::managerOf(e)) {
      m->random().seed(7);
      m->setSecond(std::chrono::milliseconds(20));
    }
    return e;
  }

  std::string peer(int i) { return cluster.address(CacheService::kPeer, i); }

  FakeCacheCluster cluster;

 private:
  std::vector<std::shared_ptr<QvfsxDistCacheEngine>> _engines;
};

// One read task per blocklet covering [offset, offset + length) of `buffer` (which holds the
// range), in file order.
inline std::shared_ptr<QvfsxP2PReadTaskList> tasksOver(int64_t offset, int64_t length, char* buffer) {
  auto list = std::make_shared<QvfsxP2PReadTaskList>();
  for (int64_t s = offset; s < offset + length;) {
    const int64_t end = std::min((s / kBlocklet + 1) * kBlocklet, offset + length);
    list->push_back(std::make_shared<QvfsxP2PReadTask>(s, end - s, buffer + (s - offset)));
    s = end;
  }
  return list;
}

}  // namespace p2p_test
