// What the read-open tests share: the fake cluster's namespace with its filelet tree, cache sets
// of every strategy and read and positional-read policy over a local backend directory, a store
// connected to the fake, and the open of a path as the open call prepares it (path check, I/O
// context, request header).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cachefs_fixture.h"
#include "call/qvfsx_call_common.h"
#include "call/qvfsx_reader_factory.h"
#include "client/qvfsx_stream_resource_manager.h"
#include "common/qvfsx_inode_info.h"
#include "context/qvfsx_io_context.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "readwrite/qvfsx_read_context.h"
#include "readwrite/qvfsx_reader_impl.h"

namespace cacheread_open {

using cachefs::str;
using StrPtr = std::shared_ptr<std::string>;

// The sets' names: strategy 0 with each positional-read policy, DHT, the local strategy, P2P,
// an invalid strategy.
inline std::vector<qvtest::CacheSetEntry> openSets(const std::string& root) {
  auto set = [&](const std::string& name, int strategy, int readPolicy = 0, int preadPolicy = 0,
                 float threshold = 0.0f) {
    auto e = cachefs::cacheSet(name, "local://" + root + "/" + name, strategy, 0);
    e.read_policy = readPolicy;
    e.pread_policy = preadPolicy;
    e.pread_threshold = threshold;
    e.read_cache_replica = 2;
    return e;
  };
  return {set("dist", 0),
          set("dist-threshold", 0, 0, 1, 0.25f),
          set("dist-all", 0, 0, 0),
          set("dist-asread", 0, 0, 2),
          set("dist-none", 0, 0, 3),
          set("hit-only", 0, 3),
          set("aside-none", 0, 2),
          set("dht", 1),
          set("local", 2),
          set("p2p", 0, 1),
          set("bad", 7)};
}

class OpenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qvfsx-open-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root = dir;
    qvtest::CacheClusterView view = fake.cluster.view();
    view.cache_sets = openSets(root);
    for (auto& e : extraSets()) view.cache_sets->push_back(std::move(e));
    fake.cluster.setView(view);
    store = fake.store(settings());
    ASSERT_TRUE(store);
    ASSERT_TRUE(cachefs::CacheFsCluster::waitForSets(store, view.cache_sets->size()));
    runtime = store->getInternalSystem();
    registry = runtime->getStreamManager();
    ASSERT_TRUE(registry);
  }

  void TearDown() override {
    store.reset();
    std::system(("rm -rf " + root).c_str());
  }

  virtual cachefs::Settings settings() const { return {}; }
  virtual std::vector<qvtest::CacheSetEntry> extraSets() const { return {}; }

  // The backend URL of `name` under cache set `set`.
  std::string url(const std::string& set, const std::string& name) const {
    return "local://" + root + "/" + set + "/" + name;
  }

  // A file on the backend, and its filelet of `nsSize` bytes (default: its size) in the namespace.
  void putFile(const std::string& u, const std::string& bytes, int64_t nsSize = -1) {
    const std::string path = u.substr(std::string("local://").size());
    std::system(("mkdir -p " + path.substr(0, path.rfind('/'))).c_str());
    std::ofstream(path, std::ios::binary) << bytes;
    fake.ns.putFile(u, nsSize < 0 ? static_cast<int64_t>(bytes.size()) : nsSize);
  }

  // A handle context of the store as the open call leaves it: path checked and converted, the
  // stream's I/O context holding the converted path, parsed path, backend context and cache set.
  std::shared_ptr<QvfsxStoreHandleCtx> handleFor(const std::string& u, StrPtr* converted = nullptr) {
    auto ctx = cachefs::CacheFsCluster::handle(store);
    StrPtr out;
    QvfsxCallCommon2::checkAndConvertPath(ctx, str(u), out);
    EXPECT_TRUE(ctx->isOk()) << u << ": " << (ctx->getErrMsg() ? *ctx->getErrMsg() : "");
    auto io = std::make_shared<QvfsxIOContext>();
    io->setPath(out);
    io->setFsxPath(ctx->getFsxPath());
    io->setFileStoreOpContext(ctx->getFileStoreOpContext());
    io->setCacheSet(ctx->getCacheSet());
    ctx->setQvfsxIOContext(io);
    if (converted) *converted = out;
    return ctx;
  }

  std::shared_ptr<QvfsxRequestHeaderProto> header() const {
    return QvfsxRequestHeaderProto::fromData(
        QvfsxCallCommon2::makeHeaderData(std::dynamic_pointer_cast<QvfsxContext>(store->getStoreContext())));
  }

  // The reader the factory opens for `u`; the outcome in *ctxOut.
  std::shared_ptr<QvfsxReaderImpl> open(const std::string& u, std::shared_ptr<QvfsxStoreHandleCtx>* ctxOut = nullptr,
                                        bool columnar = false) {
    StrPtr converted;
    auto ctx = handleFor(u, &converted);
    auto reader = QvfsxReaderFactory::create(ctx, converted, header(), columnar);
    if (ctxOut) *ctxOut = ctx;
    return reader;
  }

  // A read context for `name` as the factory builds it, with a status of `size` bytes.
  std::shared_ptr<QvfsxReadContext> readContext(const std::string& name, int64_t size = 10) const {
    auto inode = std::make_shared<QvfsxInodeInfo>();
    inode->setName(str(name));
    inode->setId(str("id-1"));
    inode->setSize(size);
    inode->setType(QvfsxFileletType::File);
    return std::make_shared<QvfsxReadContext>(runtime, inode->getName(), inode, false, true, header(),
                                              QvfsxWritePolicy::WRITE_AROUND, 1, false);
  }

  static std::string message(const std::shared_ptr<QvfsxStoreHandleCtx>& ctx) {
    return ctx->getErrMsg() ? *ctx->getErrMsg() : std::string();
  }

  cachefs::CacheFsCluster fake;
  std::string root;
  std::shared_ptr<QvfsxStoreSystem> store;
  std::shared_ptr<QvfsxClientMain> runtime;
  std::shared_ptr<QvfsxStreamResourceManager> registry;
};

}  // namespace cacheread_open
