// What the tests of the cache client's writer and the store's writer facade share: a cache store
// connected to a fake cluster of one namespace and one storage node (its transfer service keeps
// the transmitted blocklets), files of the local file store in a temporary directory, write
// contexts by policy, the in-process calls the writer completes, and the facade's status.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cacheread_fixture.h"
#include "cachewrite_backend_fixture.h"
#include "ccapi/common/qvfsx_writer.h"
#include "common/qvfsx_blocklet_conf.h"
#include "readwrite/qvfsx_writer_impl.h"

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
  Status write(QvfsxWriterImpl& w, const std::string& data) const {
    auto call = cachewrite_backend::writeCall(data);
    w.write(call);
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
  // The ids and lengths of the transmits since `from`, in order: "<id>:<length>".
  std::vector<std::string> transmitsSince(std::size_t from) const {
    std::vector<std::string> out;
    const auto t = fs.cluster.transmits();
    for (std::size_t i = from; i < t.size(); ++i) out.push_back(t[i].blocklet_id + ":" + std::to_string(t[i].length));
    return out;
  }

  cachefs::CacheFsCluster fs;
  std::string tmp;
  std::shared_ptr<QvfsxStoreSystem> store;
  std::shared_ptr<QvfsxClientMain> runtime;
  std::shared_ptr<QvfsxStoreHandleCtx> ctx;
};

}  // namespace cachewrite_writer
