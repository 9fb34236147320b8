// What the tests of the cache client's writer and the store's writer facade share: a cache store
// connected to a fake cluster of one namespace and one storage node (its transfer service keeps
// the transmitted blocklets), files of the local file store in a temporary directory, write
// contexts by policy, the in-process calls the writer completes, and the facade's status.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cacheread_fixture.h"
#include "cachewrite_backend_fixture.h"
#include "call/qvfsx_writer.h"
#include "common/qvfsx_blocklet_conf.h"
#include "readwrite/qvfsx_writer_impl.h"
#include "replica/qvfsx_dist_on_write_cache_writer.h"

namespace cachewrite_writer {

using cachewrite_backend::Outcome;
using cachewrite_backend::outcomeOf;
using P = QvfsxWritePolicy;

inline int64_t blocklet() { return static_cast<int64_t>(QvfsxBlockletConf::getGlobalConf()->getBlockletSize()); }

// n bytes of the test file of the cached reads, starting `salt` KiB in (so that files written
// in one test differ).
inline std::string bytesOf(int64_t n, uint32_t salt = 0) {
  return cacheread_test::fileBytes(n + salt * 1024).substr(salt * 1024);
}

inline std::string policyName(QvfsxWritePolicy p) {
  switch (p) {
    case QvfsxWritePolicy::WRITE_AROUND:
      return "WRITE_AROUND";
    case QvfsxWritePolicy::WRITE_THROUGH:
      return "WRITE_THROUGH";
    case QvfsxWritePolicy::WRITE_ASYNC:
      return "WRITE_ASYNC";
    case QvfsxWritePolicy::CACHE_ONLY:
      return "CACHE_ONLY";
  }
  return "?";
}

// A status as code and message ({0, ""}: OK).
struct Status {
  int32_t code = 0;
  std::string message;
  bool operator==(const Status&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Status& s) { return os << s.code << " \"" << s.message << "\""; }
inline Status statusOf(const std::shared_ptr<QvoHandleCtx>& ctx) {
  return {ctx->getErrCode(), ctx->getErrMsg() ? *ctx->getErrMsg() : std::string()};
}
inline Status statusOf(const Outcome& o) { return {o.code, o.message}; }

// Flags of an open for writing: create, replace an existing file.
inline constexpr int32_t kCreateReplace = 1 | 2;

// A transfer node's transmit handler (replacing the built-in one, so the node keeps nothing) that
// holds the transmits of some blocklets until they are opened and then fails them, or accepts
// those named to pass, and accepts every other transmit at once. It records the blocklet and call
// ids of the transmits in arrival order.
class GatedTransmits {
 public:
  struct Seen {
    std::string blockletId;
    uint64_t callId = 0;
  };

  // Holds one blocklet and fails it once opened.
  explicit GatedTransmits(std::string failing) : GatedTransmits(std::vector<std::string>{std::move(failing)}) {}
  GatedTransmits(std::vector<std::string> held, std::set<std::string> passing = {})
      : _state(std::make_shared<State>()) {
    _state->held = std::move(held);
    _state->passing = std::move(passing);
  }
  GatedTransmits(const GatedTransmits&) = delete;
  GatedTransmits& operator=(const GatedTransmits&) = delete;
  ~GatedTransmits() { open(); }

  void install(qvtest::FakeCacheCluster& cluster) const {
    cluster.handle(qvtest::CacheService::kTransfer, 3, [s = _state](qvtest::CacheCall& c) {
      std::unique_lock<std::mutex> lock(s->mu);
      const std::string id = c.transmit ? c.transmit->blocklet_id : std::string();
      s->seen.push_back({id, c.transmit ? c.transmit->call_id : 0});
      s->changed.notify_all();
      if (std::find(s->held.begin(), s->held.end(), id) == s->held.end()) return qvtest::CacheReply{};
      s->changed.wait_for(lock, std::chrono::seconds(5), [&s, &id] { return s->all || s->opened.count(id) > 0; });
      if (s->passing.count(id) > 0) return qvtest::CacheReply{};
      return qvtest::CacheReply{13005, "disk failed"};
    });
  }
  // Answers every held transmit, those to come too.
  void open() const {
    std::lock_guard<std::mutex> lock(_state->mu);
    _state->all = true;
    _state->changed.notify_all();
  }
  // Answers the held transmit of one blocklet.
  void open(const std::string& blockletId) const {
    std::lock_guard<std::mutex> lock(_state->mu);
    _state->opened.insert(blockletId);
    _state->changed.notify_all();
  }
  // Waits (up to 5 s) until the transmit of every held blocklet arrived.
  bool held() const {
    std::unique_lock<std::mutex> lock(_state->mu);
    return _state->changed.wait_for(lock, std::chrono::seconds(5), [this] {
      for (const auto& h : _state->held) {
        const bool seen = std::any_of(_state->seen.begin(), _state->seen.end(),
                                      [&h](const Seen& x) { return x.blockletId == h; });
        if (!seen) return false;
      }
      return true;
    });
  }
  std::vector<Seen> seen() const {
    std::lock_guard<std::mutex> lock(_state->mu);
    return _state->seen;
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& x : seen()) out.push_back(x.blockletId);
    return out;
  }
  // The ids in order of their names.
  std::vector<std::string> sortedIds() const {
    auto out = ids();
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable changed;
    std::vector<std::string> held;
    std::set<std::string> passing;
    std::set<std::string> opened;
    bool all = false;
    std::vector<Seen> seen;
  };
  std::shared_ptr<State> _state;
};

// The blocklet ids "<id>-<from>" to "<id>-<to - 1>", in order of their names.
inline std::vector<std::string> blockletIds(const std::string& id, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(id + "-" + std::to_string(i));
  std::sort(out.begin(), out.end());
  return out;
}

class CacheWriteWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qvfsx-cachewrite-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    tmp = dir;
    store = fs.store({{"vozedevo.tmp.data.dirs", tmp + "/data/"}});
    ASSERT_TRUE(store);
    runtime = store->getInternalSystem();
    ASSERT_TRUE(runtime->getCacheConnector()) << "the writer needs the cache engine";
    ctx = cachefs::CacheFsCluster::handle(store);
  }

  void TearDown() override {
    store.reset();
    std::system(("rm -rf " + tmp).c_str());
  }

  std::string localUrl(const std::string& name) const { return "local://" + tmp + "/" + name; }
  std::string localPath(const std::string& name) const { return tmp + "/" + name; }

  void putFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(localPath(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string fileBytes(const std::string& name) const {
    std::ifstream in(localPath(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The write context an open of `url` under `policy` makes (inode id `id`).
  std::shared_ptr<QvfsxWriteContext> contextOf(const std::string& url, QvfsxWritePolicy policy,
                                               int32_t flags = kCreateReplace, const std::string& id = "inode-7") const {
    auto inode = std::make_shared<QvfsxInodeInfo>();
    inode->setName(cachewrite_backend::wbStr(url));
    inode->setId(cachewrite_backend::wbStr(id));
    return std::make_shared<QvfsxWriteContext>(cachewrite_backend::wbStr(url), inode, nullptr,
                                               cachecalls_test::userHeader("alice"), flags, 0644, false, 3, 134217728,
                                               cachewrite_backend::wbStr(id), policy, 1);
  }

  // An initialised writer of `url`; its init must succeed.
  std::shared_ptr<QvfsxWriterImpl> writerOf(const std::string& url, QvfsxWritePolicy policy,
                                            int32_t flags = kCreateReplace, const std::string& id = "inode-7") {
    auto impl = std::make_shared<QvfsxWriterImpl>(runtime);
    auto status = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(impl->init(contextOf(url, policy, flags, id), status), 0) << statusOf(status);
    return impl;
  }

  // The facade over an initialised writer.
  std::shared_ptr<QvfsxWriter> facadeOf(const std::shared_ptr<QvfsxWriterImpl>& impl) const {
    auto w = std::make_shared<QvfsxWriter>(nullptr);
    w->setWriterImpl(impl);
    return w;
  }

  // The writer's operations on calls of their own: the call's outcome, which must be completed.
  // The cache writer sends on a thread of its own: a write returns here once what it handed
  // over was sent, so that the node shows it and a loss is known to the next write.
  // `waitSent` false: returns as soon as the writer does.
  Status write(QvfsxWriterImpl& w, const std::string& data, bool waitSent = true) const {
    auto call = cachewrite_backend::writeCall(data);
    w.write(call);
    auto c = std::dynamic_pointer_cast<QvfsxDistOnWriteCacheWriter>(w.getCacheWriter());
    if (c && waitSent) c->waitForSent();
    const auto o = outcomeOf(call);
    EXPECT_TRUE(o.completed);
    return statusOf(o);
  }
  // The plain close, or the close with the complete-file flag clear.
  Status close(QvfsxWriterImpl& w, bool complete = true) const {
    auto call = cachewrite_backend::finalizeCall();
    if (complete) {
      w.close(call);
    } else {
      w.close(call, false);
    }
    const auto o = outcomeOf(call);
    EXPECT_TRUE(o.completed);
    return statusOf(o);
  }

  // What the storage node keeps of blocklet `index` of the file (inode-7 unless given).
  std::optional<std::string> cached(const std::string& url, int index, const std::string& id = "inode-7") const {
    return fs.cluster.transmitted(url, id + "-" + std::to_string(index), 0);
  }
  // The ids and lengths of the transmits since `from`, "<id>:<length>", in order of their names:
  // blocklets travel on several lanes at once and arrive in any order.
  std::vector<std::string> transmitsSince(std::size_t from) const {
    std::vector<std::string> out;
    const auto t = fs.cluster.transmits();
    for (std::size_t i = from; i < t.size(); ++i) out.push_back(t[i].blocklet_id + ":" + std::to_string(t[i].length));
    std::sort(out.begin(), out.end());
    return out;
  }

  cachefs::CacheFsCluster fs;
  std::string tmp;
  std::shared_ptr<QvfsxStoreSystem> store;
  std::shared_ptr<QvfsxClientMain> runtime;
  std::shared_ptr<QvfsxStoreHandleCtx> ctx;
};

}  // namespace cachewrite_writer
