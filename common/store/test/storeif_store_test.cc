// Store interface classes: store context, handle context, operation groups, default lazyPerform,
// and the reader and writer interfaces.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_io_context.h"
#include "core/qvo_reader.h"
#include "core/qvo_store.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_context.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_store_operation.h"
#include "core/qvo_writer.h"
#include "runtime/coro/sync_await.h"

namespace {

// A context whose capability set starts empty and is filled by init alone, so a test can tell the
// state before init from the state after it. Handle, user, path and URI arguments are ignored,
// which lets the tests pass null for them.
class TestStoreContext : public QvoStoreContext {
 public:
  using QvoStoreContext::QvoStoreContext;
  void init(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoLoginUser>) override {
    QVO_SET_CAP(*getCapSet(), QVO_OPERATION_CAP_MKDIR);
  }
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx>, int capId, std::shared_ptr<std::string>) override {
    return getCapSet()->hasCapOf(capId);
  }
  void destroy(std::shared_ptr<QvoStoreHandleCtx>) override {}
  std::shared_ptr<QvoPath> resolveUri(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<std::string>) override {
    return nullptr;
  }
};

// Forwards init and hasCapOf to the one context it owns. lazyPerform is deliberately not
// overridden here, so a call to it runs the base class's default.
class TestStore : public QvoStore {
 public:
  TestStore() : _context(std::make_shared<TestStoreContext>(std::make_shared<QvoStoreConfig>(), nullptr)) {}
  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) override {
    _context->init(ctx, user);
  }
  void stop(std::shared_ptr<QvoStoreHandleCtx>) override {}
  void destroy(std::shared_ptr<QvoStoreHandleCtx>) override {}
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) override {
    return _context->hasCapOf(ctx, capId, path);
  }
  void perform(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoOperationCall>) override {}
  std::shared_ptr<QvoStoreOperation> getStoreOperation(int) override { return nullptr; }
  std::shared_ptr<QvoStoreContext> getStoreContext() override { return _context; }
  std::shared_ptr<QvoStoreHandleCtx> createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) override {
    // weak_from_this yields a usable reference only while a shared_ptr owns the store, which is
    // why the tests build it with make_shared. The handle therefore does not keep the store alive,
    // while the context is passed as a strong pointer.
    return std::make_shared<QvoStoreHandleCtx>(weak_from_this(), _context, std::move(io));
  }

 private:
  std::shared_ptr<TestStoreContext> _context;
};

TEST(StoreContextTest, StartsWithEmptyCapSetAndKeepsConfigAndUri) {
  auto config = std::make_shared<QvoStoreConfig>();
  auto uri = std::make_shared<std::string>("local:///tmp/x");
  TestStoreContext context(config, uri);
  ASSERT_NE(context.getCapSet(), nullptr);
  // init has not been called on this context, so not even the MKDIR capability is there yet.
  EXPECT_EQ(context.getCapSet()->size(), 0u);
  EXPECT_EQ(context.getRootPath(), nullptr);
  EXPECT_EQ(context.getInitConfig(), config);
  EXPECT_EQ(context.getUri(), uri);
}

TEST(StoreHandleCtxTest, BindsStoreWeaklyAndSharesStatusOnCopy) {
  auto store = std::make_shared<TestStore>();
  auto io = std::make_shared<QvoIOContext>();
  auto ctx = store->createStoreHandleCtx(io);
  EXPECT_EQ(ctx->getStoreSystem().lock(), store);
  EXPECT_EQ(ctx->getStoreContext(), store->getStoreContext());
  EXPECT_EQ(ctx->getIOContext(), io);
  EXPECT_EQ(store->createStoreHandleCtx(nullptr)->getIOContext(), nullptr);

  QvoStoreHandleCtx copy(*ctx);
  copy.setErrCode(3001);  // changes the shared status object
  EXPECT_EQ(ctx->getErrCode(), 3001);
  EXPECT_EQ(copy.getIOContext(), io);

  // This was the only strong reference left, so the store is destroyed here and the handle's weak
  // pointer can no longer be locked.
  store.reset();
  EXPECT_EQ(ctx->getStoreSystem().lock(), nullptr);
  EXPECT_NE(ctx->getStoreContext(), nullptr);  // the context itself is held strongly

  // A handle built without a store is still usable: its status starts as ok, and both the store
  // and the context are simply absent.
  QvoStoreHandleCtx plain;
  EXPECT_TRUE(plain.isOk());
  EXPECT_EQ(plain.getStoreSystem().lock(), nullptr);
  EXPECT_EQ(plain.getStoreContext(), nullptr);
}

TEST(StoreTest, CapabilityAnsweredFromContextAfterInit) {
  auto store = std::make_shared<TestStore>();
  auto ctx = store->createStoreHandleCtx(nullptr);
  // init has to come first, because it is what puts MKDIR into the set. REMOVE is never added, so
  // the second check shows that the answer depends on the id.
  store->init(ctx, nullptr);
  EXPECT_TRUE(store->hasCapOf(ctx, QVO_OPERATION_CAP_MKDIR, nullptr));
  EXPECT_FALSE(store->hasCapOf(ctx, QVO_OPERATION_CAP_REMOVE, nullptr));
}

TEST(StoreTest, DefaultLazyPerformRefusesWithoutRunningTheCall) {
  auto store = std::make_shared<TestStore>();
  auto ctx = store->createStoreHandleCtx(nullptr);
  auto lazy = store->lazyPerform(ctx, nullptr);
  // The returned lazy has not started yet, so the handle's status is still ok. The refusal with
  // 4001 appears only once syncAwait runs it.
  EXPECT_TRUE(ctx->isOk());
  qvrt::coro::syncAwait(std::move(lazy));
  EXPECT_EQ(ctx->getErrCode(), 4001);
  EXPECT_EQ(*ctx->getErrMsg(), "store not support lazyPerform");
}

TEST(StoreOperationTest, FamilyNumberIsTheStoreCap) {
  // The number given to the constructor comes back unchanged as the store capability, for each of
  // the five families.
  for (int16_t family : {1, 2, 3, 4, 5}) EXPECT_EQ(QvoStoreOperation(family).getStoreCap(), family);
}

// Writes and closes do nothing here. getFinalizeReply is left out, so the test below reaches the
// base class's version, which must keep the null result null and the status ok.
class NullWriter : public QvoWriter {
 public:
  void write(std::shared_ptr<QvoStoreHandleCtx>, const char*, int64_t) override {}
  void seek(std::shared_ptr<QvoStoreHandleCtx>, int64_t) override {}
  void write(std::shared_ptr<QvoStoreHandleCtx>, int64_t, const char*, int64_t) override {}
  void directUpload(std::shared_ptr<QvoStoreHandleCtx>, const char*, int64_t) override {}
  void flush(std::shared_ptr<QvoStoreHandleCtx>) override {}
  void close(std::shared_ptr<QvoStoreHandleCtx>, bool) override {}
  void cleanUp() override {}
  int64_t tell(std::shared_ptr<QvoStoreHandleCtx>) override { return 0; }
};

TEST(WriterTest, DefaultFinalizeReplyLeavesResultAndContextAlone) {
  NullWriter writer;
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  std::shared_ptr<QvoGetFinalizeReplyResult> result;
  writer.getFinalizeReply(ctx, result);
  EXPECT_EQ(result, nullptr);
  EXPECT_TRUE(ctx->isOk());
}

TEST(IOContextTest, HoldsReaderWriterAndUuid) {
  QvoIOContext io;
  auto writer = std::make_shared<NullWriter>();
  auto uuid = std::make_shared<std::string>("stream-1");
  io.setWriter(writer);
  io.setUUID(uuid);
  EXPECT_EQ(io.getWriter(), writer);
  EXPECT_EQ(io.getReader(), nullptr);
  EXPECT_EQ(io.getUUID(), uuid);
  EXPECT_FALSE(io.isQueueInited());
  // Joining a queue that was never started returns EINVAL at once instead of blocking.
  EXPECT_EQ(io.joinQueue(), EINVAL);
}

TEST(IOContextTest, StoppedQueueIsNeverRestarted) {
  QvoIOContext io;
  ASSERT_EQ(io.initQueue(), 0);
  const uint64_t id = io.getQueueId().value;
  EXPECT_NE(id, 0u);
  // A second init while the queue runs succeeds without starting another queue, so the id stays
  // the same.
  EXPECT_EQ(io.initQueue(), 0);
  EXPECT_EQ(io.getQueueId().value, id);
  io.stopQueue();
  // Stopping twice is allowed. After the join, init is refused, yet the old id can still be read.
  io.stopQueue();
  EXPECT_EQ(io.joinQueue(), 0);
  EXPECT_NE(io.initQueue(), 0);
  EXPECT_EQ(io.getQueueId().value, id);

  QvoIOContext stoppedFirst;
  // A stop is final even before the first init: the later init fails and no queue comes into
  // being.
  stoppedFirst.stopQueue();
  EXPECT_NE(stoppedFirst.initQueue(), 0);
  EXPECT_FALSE(stoppedFirst.isQueueInited());
}

}  // namespace
