// The cache store's metadata table: which operations it serves, the refusal of every other one
// with its text, and what its operation calls do with a handle context they cannot run on.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "cachefs_fixture.h"
#include "ccapi/meta/qvfsx_meta_op_calls.h"
#include "ccapi/meta/qvfsx_meta_operation.h"
#include "runtime/coro/sync_await.h"

namespace cachestore_meta_table_test {

using Ctx = std::shared_ptr<QvoStoreHandleCtx>;
using Maker = std::function<std::shared_ptr<QvoOperationCall>(QvoMetaOperation&, const Ctx&)>;

// The table registered at family 1 of a store that is not connected (the makers do no I/O).
class MetaTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = cluster.store({}, "alice", false);
    table = std::dynamic_pointer_cast<QvfsxMetaOperation>(store->getStoreOperation(QvoMetaOperation::kFamily));
    ASSERT_NE(table, nullptr);
  }
  Ctx handle() const { return cachefs::CacheFsCluster::handle(store); }

  cachefs::CacheFsCluster cluster;
  std::shared_ptr<QvfsxStoreSystem> store;
  std::shared_ptr<QvfsxMetaOperation> table;
};

// The offered makers hand out the cache store's call on the very record given, ctx untouched.
#define OFFERED(lower, Upper)                                                                          \
  {#lower, [](QvoMetaOperation& t, const Ctx& c) -> std::shared_ptr<QvoOperationCall> {               \
     auto options = t.lower##Options(c);                                                               \
     auto call = t.lower##Call(c, options);                                                            \
     auto own = std::dynamic_pointer_cast<Qvfsx##Upper##OpCall>(call);                                 \
     if (own == nullptr) ADD_FAILURE() << #lower " is not answered with Qvfsx" #Upper "OpCall";        \
     return call;                                                                                      \
   }}

TEST_F(MetaTableTest, ServesTheFourteenOperations) {
  struct Case {
    const char* name;
    Maker make;
  };
  const Case cases[] = {
      OFFERED(mkdir, Mkdir),
      OFFERED(remove, Remove),
      OFFERED(getFileStatus, GetFileStatus),
      OFFERED(listDir, ListDir),
      OFFERED(rename, Rename),
      OFFERED(getContentSummary, GetContentSummary),
      OFFERED(setOwner, SetOwner),
      OFFERED(setPermission, SetPermission),
      OFFERED(setTimes, SetTimes),
      OFFERED(truncate, Truncate),
      OFFERED(createSymlink, CreateSymlink),
      OFFERED(getLinkTarget, GetLinkTarget),
      OFFERED(getFileLinkStatus, GetFileLinkStatus),
      OFFERED(mknod, Mknod),  // served although the capability set leaves it out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = handle();
    EXPECT_NE(c.make(*table, ctx), nullptr);
    EXPECT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
  }
}

TEST_F(MetaTableTest, CallsKeepTheCallersRecord) {
  auto ctx = handle();
  auto options = table->renameOptions(ctx);
  options->setOldPath(cachefs::str("local:///tmp/qvfsx-cachestore-table/a"));
  options->setNewPath(cachefs::str("local:///tmp/qvfsx-cachestore-table/b"));
  auto first = table->renameCall(ctx, options);
  auto second = table->renameCall(ctx, options);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);  // a new call per request
  EXPECT_FALSE(first->getResult());
  // The record is shared, not copied: a change after the call was made reaches its run.
  options->setNewPath(cachefs::str(""));
  first->execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 1001) << *ctx->getErrMsg();
  EXPECT_EQ(*ctx->getErrMsg(), "Input path is empty.");
}

#define REFUSED(lower, text)                                                                           \
  {#lower, [](QvoMetaOperation& t, const Ctx& c) -> std::shared_ptr<QvoOperationCall> {               \
     auto options = t.lower##Options(c);                                                               \
     if (options == nullptr || !c->isOk()) ADD_FAILURE() << "no usable " #lower " options";            \
     return t.lower##Call(c, options);                                                                 \
   },                                                                                                  \
   text}

TEST_F(MetaTableTest, RefusesEveryOtherOperationWithItsText) {
  struct Case {
    const char* name;
    Maker make;
    const char* message;
  };
  const Case cases[] = {
      REFUSED(concat, "cache store not support concat yet"),
      REFUSED(getFileChecksum, "cache store not support get file checksum yet"),
      REFUSED(getServerDefaults, "cache store not support get server defaults yet"),
      REFUSED(recoverLease, "cache store not support recover lease yet"),
      REFUSED(isFileClosed, "cache store not support is file closed yet"),
      REFUSED(createSnapshot, "cache store not support create snapshot yet"),
      REFUSED(deleteSnapshot, "cache store not support delete snapshot yet"),
      REFUSED(renameSnapshot, "cache store not support rename snapshot yet"),
      REFUSED(snapshotDiff, "cache store not support snapshot diff yet"),
      REFUSED(allowSnapshot, "cache store not support allow snapshot yet"),
      REFUSED(disallowSnapshot, "cache store not support disallow snapshot yet"),
      REFUSED(setMeta, "cache store not support set meta yet"),
      REFUSED(setAcl, "cache store not support set acl yet"),
      REFUSED(removeAcl, "cache store not support remove acl yet"),
      REFUSED(getAclStatus, "cache store not support get acl status yet"),
      REFUSED(removeAclEntries, "cache store not support remove acl entries yet"),
      REFUSED(modifyAclEntries, "cache store not support modify acl entries yet"),
      REFUSED(setXAttr, "cache store not support set xattr yet"),
      REFUSED(removeXAttr, "cache store not support remove xattr yet"),
      REFUSED(getXAttrs, "cache store not support get xattrs yet"),
      REFUSED(listXAttrs, "cache store not support list xattrs yet"),
      REFUSED(fallocate, "cache store not support fallocate yet"),
      REFUSED(setLock, "cache store not support set lock yet"),
      REFUSED(getLock, "cache store not support get lock yet"),
      REFUSED(archive, "cache store not support archive yet"),
      REFUSED(unarchive, "cache store not support unarchive yet"),
      REFUSED(restore, "cache store not support restore yet"),
      REFUSED(setStoragePolicy, "cache store not support set storage policy yet"),
      REFUSED(unsetStoragePolicy, "cache store not support unset storage policy yet"),
      REFUSED(getStoragePolicy, "cache store not support get storage policy yet"),
      REFUSED(getLocalStoragePolicy, "cache store not support get local storage policy yet"),
      REFUSED(checkStoragePolicy, "cache store not support check storage policy yet"),
      // Left to the core's refusal, full stop included.
      REFUSED(getListingCorruptFileBlocks, "current store not support list corrupt file blocks yet."),
      REFUSED(putTagging, "current store not support put tagging yet."),
      REFUSED(setRootPolicy, "current store not support set root policy yet."),
      REFUSED(unsetRootPolicy, "current store not support unset root policy yet."),
      REFUSED(listAccessPolicy, "current store not support list access policy yet."),
      REFUSED(renameBatch, "current store not support rename batch yet."),
      REFUSED(removeBatch, "current store not support remove batch yet."),
      REFUSED(getContentSummaryBatch, "current store not support get content summary batch yet."),
      REFUSED(getFileStatusBatch, "current store not support get file status batch yet."),
      REFUSED(listDirBatch, "current store not support list dir batch yet."),
      REFUSED(getBatchJobResult, "current store not support get batch job result yet."),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = handle();
    EXPECT_EQ(c.make(*table, ctx), nullptr);
    EXPECT_EQ(ctx->getErrCode(), 4001);
    EXPECT_EQ(ctx->getErrMsg() ? *ctx->getErrMsg() : "", c.message);
  }
}

#undef OFFERED
#undef REFUSED

TEST_F(MetaTableTest, LazyExecuteIsRefused) {
  auto ctx = handle();
  auto call = table->getFileStatusCall(ctx, table->getFileStatusOptions(ctx));
  ASSERT_NE(call, nullptr);
  qvrt::coro::syncAwait(call->lazyExecute(ctx));
  EXPECT_EQ(ctx->getErrCode(), 4001);
  EXPECT_EQ(*ctx->getErrMsg(), "operation not support lazyExecute");
  EXPECT_EQ(call->getResult(), nullptr);
}

// A handle context of another store has no cache store behind it: refused, nothing run.
TEST_F(MetaTableTest, AForeignHandleContextIsRefused) {
  auto foreign = std::make_shared<QvoStoreHandleCtx>();
  auto options = std::make_shared<QvoMkdirOptions>();
  options->setPath(cachefs::str("vos://bkt/dist/d"));
  QvfsxMkdirOpCall call(options);
  call.execute(foreign);
  EXPECT_EQ(foreign->getErrCode(), 4001);
  EXPECT_FALSE(call.getResult());
  call.execute(nullptr);  // no context to report to: nothing happens
  EXPECT_FALSE(call.getResult());
}

}  // namespace cachestore_meta_table_test
