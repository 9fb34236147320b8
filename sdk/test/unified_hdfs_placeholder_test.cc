#include <gtest/gtest.h>

#include <functional>

#include "core/hdfs/hdfs_store_system.h"
#include "core/qvo_login_user.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_store_cap_set.h"
#include "core/qvo_store_service.h"
#include "helpers/n_unified_fixture.h"

namespace {

std::shared_ptr<HdfsStoreSystem> startedStore(std::map<std::string, std::string> options = {},
                                              std::shared_ptr<QvoStoreHandleCtx>* out = nullptr) {
  auto config = std::make_shared<QvoStoreConfig>();
  for (const auto& [k, v] : options) config->setString(k, v);
  auto store = std::make_shared<HdfsStoreSystem>(config, std::make_shared<std::string>("hdfs://nn/"));
  auto ctx = store->createStoreHandleCtx(nullptr);
  store->init(ctx, nLoginUser());
  if (out) *out = ctx;
  return store;
}

using Refusal = std::function<std::shared_ptr<QvoOperationCall>(std::shared_ptr<QvoStoreHandleCtx>)>;

void expectRefusal(const Refusal& call, const std::string& text) {
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  EXPECT_EQ(call(ctx), nullptr) << text;
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::NOT_SUPPORTED) << text;
  ASSERT_NE(ctx->getErrMsg(), nullptr) << text;
  EXPECT_EQ(*ctx->getErrMsg(), text);
}

TEST(UnifiedHdfsPlaceholderTest, EveryOperationIsRefusedWithItsText) {
  auto store = startedStore();
  auto meta = std::dynamic_pointer_cast<QvoMetaOperation>(store->getStoreOperation(1));
  auto io = std::dynamic_pointer_cast<QvoIOOperation>(store->getStoreOperation(2));
  ASSERT_NE(meta, nullptr);
  ASSERT_NE(io, nullptr);

#define IO_CASE(lower, words) \
  {[&](auto c) { return io->lower##Call(c, io->lower##Options(c)); }, "hdfs store not support " words " yet."}
#define META_DOT(lower, words) \
  {[&](auto c) { return meta->lower##Call(c, meta->lower##Options(c)); }, "hdfs store not support " words " yet."}
#define META(lower, words) \
  {[&](auto c) { return meta->lower##Call(c, meta->lower##Options(c)); }, "hdfs store not support " words " yet"}
#define META_BASE(lower, words) \
  {[&](auto c) { return meta->lower##Call(c, meta->lower##Options(c)); }, "current store not support " words " yet."}
  const std::vector<std::pair<Refusal, std::string>> cases = {
      IO_CASE(open, "open"), IO_CASE(close, "close"), IO_CASE(read, "read"), IO_CASE(pread, "pread"),
      IO_CASE(preadv, "preadv"), IO_CASE(write, "write"), IO_CASE(flush, "flush"), IO_CASE(seek, "seek"),
      IO_CASE(tell, "tell"), IO_CASE(getFileLength, "get file length"), IO_CASE(copy, "copy"),
      {[&](auto c) { return io->getFinalizeReplyCall(c, io->getFinalizeReplyOptions(c)); },
       "current store not support get finalize reply yet."},
      META_DOT(mkdir, "mkdir"), META_DOT(remove, "remove"), META_DOT(getFileStatus, "get file status"),
      META_DOT(listDir, "get list dir"), META_DOT(rename, "rename"),
      META_DOT(getContentSummary, "get content summary"), META_DOT(setOwner, "set owner"),
      META_DOT(setPermission, "set permission"), META_DOT(setTimes, "set times"), META_DOT(truncate, "truncate"),
      META(concat, "concat"), META(getFileChecksum, "get file checksum"),
      META(getServerDefaults, "get server defaults"), META(recoverLease, "recover lease"),
      META(isFileClosed, "is file closed"), META(createSnapshot, "create snapshot"),
      META(deleteSnapshot, "create snapshot"), META(renameSnapshot, "rename snapshot"),
      META(snapshotDiff, "snapshot diff"), META(allowSnapshot, "allow snapshot"),
      META(disallowSnapshot, "disallow snapshot"), META(setMeta, "set meta"), META(setAcl, "set acl"),
      META(removeAcl, "remove acl"), META(getAclStatus, "get acl status"),
      META(removeAclEntries, "remove acl entries"), META(modifyAclEntries, "modify acl entries"),
      META(setXAttr, "set xattr"), META(removeXAttr, "remove xattr"), META(getXAttrs, "get xattrs"),
      META(listXAttrs, "list xattrs"), META(createSymlink, "create symlink"), META(getLinkTarget, "link target"),
      META(getFileLinkStatus, "get file link status"), META(mknod, "mknod"), META(fallocate, "fallocate"),
      META(setLock, "set lock"), META(getLock, "get lock"), META(archive, "archive"), META(unarchive, "unarchive"),
      META(restore, "restore"), META(putTagging, "put tagging"), META(setStoragePolicy, "set storage policy"),
      META(unsetStoragePolicy, "unset storage policy"), META(getStoragePolicy, "get storage policy"),
      META(getLocalStoragePolicy, "get local storage policy"), META(checkStoragePolicy, "check storage policy"),
      META_BASE(getListingCorruptFileBlocks, "list corrupt file blocks"),
      META_BASE(setRootPolicy, "set root policy"), META_BASE(unsetRootPolicy, "unset root policy"),
      META_BASE(listAccessPolicy, "list access policy"), META_BASE(renameBatch, "rename batch"),
      META_BASE(removeBatch, "remove batch"), META_BASE(getContentSummaryBatch, "get content summary batch"),
      META_BASE(getFileStatusBatch, "get file status batch"), META_BASE(listDirBatch, "list dir batch"),
      META_BASE(getBatchJobResult, "get batch job result"),
  };
#undef IO_CASE
#undef META_DOT
#undef META
#undef META_BASE
  EXPECT_EQ(cases.size(), 12u + 10u + 37u + 10u);
  for (const auto& [call, text] : cases) expectRefusal(call, text);
}

TEST(UnifiedHdfsPlaceholderTest, OffersOnlyMetaAndStreamGroupsAndNoCapability) {
  auto config = std::make_shared<QvoStoreConfig>();
  auto store = std::make_shared<HdfsStoreSystem>(config, std::make_shared<std::string>("hdfs://nn/"));
  auto ctx = store->createStoreHandleCtx(nullptr);
  for (int family = 0; family <= 7; ++family) EXPECT_EQ(store->getStoreOperation(family), nullptr);
  for (size_t i = 0; i < QvoStoreCapSet::capTableSize(); ++i) {
    EXPECT_FALSE(store->hasCapOf(ctx, QvoStoreCapSet::capTable()[i].id, nullptr));
  }

  store->init(ctx, nLoginUser());
  ASSERT_TRUE(ctx->isOk());
  EXPECT_NE(store->getStoreOperation(1), nullptr);
  EXPECT_NE(store->getStoreOperation(2), nullptr);
  for (int family : {-1, 0, 3, 4, 5, 6, 7}) EXPECT_EQ(store->getStoreOperation(family), nullptr) << family;
  for (size_t i = 0; i < QvoStoreCapSet::capTableSize(); ++i) {
    EXPECT_FALSE(store->hasCapOf(ctx, QvoStoreCapSet::capTable()[i].id, nullptr)) << QvoStoreCapSet::capTable()[i].name;
  }

  auto first = store->getStoreOperation(1);
  EXPECT_FALSE(store->registerStoreOperation(std::make_shared<HdfsMetaOperation>()));
  EXPECT_FALSE(store->registerStoreOperation(std::make_shared<QvoStoreOperation>(3)));
  EXPECT_EQ(store->getStoreOperation(1), first);

  auto hctx = std::dynamic_pointer_cast<HdfsStoreHandleCtx>(ctx);
  ASSERT_NE(hctx, nullptr);
  EXPECT_EQ(hctx->getHdfsStoreSystem(), store);
  EXPECT_NE(hctx->getHdfsStoreContext(), nullptr);
  EXPECT_EQ(hctx->getHdfsIOContext(), nullptr);
}

TEST(UnifiedHdfsPlaceholderTest, AsyncOptionIsReadAndValidated) {
  struct Case {
    const char* value;
    bool initialized;
    bool async;
  };
  for (const Case& c : {Case{nullptr, true, false}, Case{"true", true, true}, Case{"1", true, true},
                        Case{"FALSE", true, false}, Case{"yes", false, false}}) {
    std::map<std::string, std::string> options;
    if (c.value) options["fs.hdfs.async.enable"] = c.value;
    std::shared_ptr<QvoStoreHandleCtx> ctx;
    auto store = startedStore(options, &ctx);
    EXPECT_EQ(store->isInitialized(), c.initialized) << (c.value ? c.value : "unset");
    if (!c.initialized) {
      EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_OPTION);
    }
    auto context = std::dynamic_pointer_cast<HdfsStoreContext>(store->getStoreContext());
    EXPECT_EQ(context->isAsync(), c.async) << (c.value ? c.value : "unset");
  }
}

TEST(UnifiedHdfsPlaceholderTest, AsyncStoresPerformInTheBackground) {
  auto store = startedStore({{"fs.hdfs.async.enable", "true"}});
  auto gate = std::make_shared<NGate>();
  auto call = std::make_shared<NGatedCall>(gate);
  auto ctx = store->createStoreHandleCtx(nullptr);
  store->perform(ctx, call);
  EXPECT_FALSE(call->executed());
  gate->open();
  call->wait(ctx);
  EXPECT_TRUE(call->executed());

  auto syncStore = startedStore();
  auto syncCall = std::make_shared<NGatedCall>();
  syncStore->perform(syncStore->createStoreHandleCtx(nullptr), syncCall);
  EXPECT_TRUE(syncCall->executed());
}

TEST(UnifiedHdfsPlaceholderTest, CacheKeyNeverCarriesTheTokenAndFollowsTheOptions) {
  auto makeConfig = [](const char* token, const char* option) {
    auto config = std::make_shared<HdfsStoreConfig>();
    config->setUri(std::make_shared<std::string>("hdfs://nn/"));
    auto user = nLoginUser("bob");
    if (token) user->setToken(std::make_shared<std::string>(token));
    config->setLoginUser(user);
    config->setString("fs.hdfs.x", option);
    return config;
  };
  auto a = makeConfig("s3cr3t-token", "1");
  auto b = makeConfig("other-token", "1");
  auto c = makeConfig("s3cr3t-token", "2");
  const std::string keyA = *a->getCacheKey();
  EXPECT_EQ(keyA.find("s3cr3t-token"), std::string::npos);
  EXPECT_EQ(keyA.rfind("URI:hdfs://nn/;USER:bob", 0), 0u) << keyA;
  EXPECT_NE(keyA.find(";HASH:"), std::string::npos);
  EXPECT_EQ(keyA, *makeConfig("s3cr3t-token", "1")->getCacheKey());
  EXPECT_NE(keyA, *b->getCacheKey());
  EXPECT_NE(keyA, *c->getCacheKey());
  EXPECT_EQ(HdfsStoreSystem::identify(nullptr, a), "HdfsStore." + keyA);

  auto ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(HdfsStoreSystem::identify(ctx, nullptr), "");
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_VALUE);
  EXPECT_EQ(*ctx->getErrMsg(), "config is null");
}

TEST(UnifiedHdfsPlaceholderTest, ResolvesOnlyHdfsUris) {
  auto store = startedStore();
  auto context = store->getStoreContext();
  auto ctx = store->createStoreHandleCtx(nullptr);
  auto path = context->resolveUri(ctx, std::make_shared<std::string>("hdfs://nn/a/b"));
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(*path->getScheme(), "hdfs");
  EXPECT_TRUE(ctx->isOk());

  EXPECT_EQ(context->resolveUri(ctx, std::make_shared<std::string>("vos://b/x")), nullptr);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(*ctx->getErrMsg(), "path is invalid, should begin with hdfs:///");

  for (auto uri : {std::shared_ptr<std::string>(), std::make_shared<std::string>("")}) {
    ctx = store->createStoreHandleCtx(nullptr);
    EXPECT_EQ(context->resolveUri(ctx, uri), nullptr);
    EXPECT_EQ(*ctx->getErrMsg(), "url is NULL");
  }
}

TEST(UnifiedHdfsPlaceholderTest, RegisteredInTheStoreRepository) {
  auto config = std::make_shared<HdfsStoreConfig>();
  config->setUri(std::make_shared<std::string>("hdfs://nn/"));
  config->setLoginUser(nLoginUser());
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto store = std::dynamic_pointer_cast<HdfsStoreSystem>(QvoStoreService::getInstance()->getStore(ctx, config));
  ASSERT_NE(store, nullptr) << ctx->getErrCode();
  EXPECT_TRUE(store->isInitialized());

  config->setString("fs.hdfs.async.enable", "maybe");
  ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(HdfsStoreSystem::create(ctx, config), nullptr);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_OPTION);
  EXPECT_EQ(HdfsStoreSystem::create(ctx, nullptr), nullptr);
}

}  // namespace
