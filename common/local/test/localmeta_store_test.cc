#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ccapi/common/local_io_context.h"
#include "ccapi/common/local_io_operation.h"
#include "ccapi/common/local_store_context.h"
#include "core/qvo_login_user.h"
#include "core/qvo_status.h"
#include "core/qvo_store_service.h"
#include "localmeta_fixture.h"

namespace localmeta_test {
namespace {

std::shared_ptr<std::string> s(const std::string& text) { return std::make_shared<std::string>(text); }

// ---- configuration, identity and registration ----

TEST(LocalStoreConfigTest, CacheKeyOfEmptyConfiguration) {
  LocalStoreConfig config;
  config.setUri(s("local:///"));
  EXPECT_EQ(*config.getCacheKey(), "URI:local:///;HASH:0");
  EXPECT_EQ(*LocalStoreConfig().getCacheKey(), "URI:;HASH:0");
}

TEST(LocalStoreConfigTest, CacheKeyDependsOnOptionsNotOnTheirInsertionOrder) {
  LocalStoreConfig a;
  a.setString("x.one", "1");
  a.setString("x.two", "2");
  LocalStoreConfig b;
  b.setString("x.two", "2");
  b.setString("x.one", "1");
  EXPECT_EQ(*a.getCacheKey(), *b.getCacheKey());
  EXPECT_NE(*a.getCacheKey(), "URI:;HASH:0");

  LocalStoreConfig c;
  c.setString("x.one", "1");
  c.setString("x.two", "3");
  EXPECT_NE(*a.getCacheKey(), *c.getCacheKey());
  // Key and value are hashed separately: moving text between them changes the key.
  LocalStoreConfig d;
  d.setString("x.one1", "");
  d.setString("x.two", "2");
  EXPECT_NE(*a.getCacheKey(), *d.getCacheKey());
}

TEST(LocalStoreConfigTest, CacheKeyCarriesTheLoginUser) {
  LocalStoreConfig config;
  config.setLoginUser(std::make_shared<QvoLoginUser>(s("alice")));
  const std::string key = *config.getCacheKey();
  EXPECT_EQ(key.rfind("URI:;USER:", 0), 0U) << key;
  EXPECT_NE(key.find("alice"), std::string::npos);
  EXPECT_NE(key.find(";HASH:0"), std::string::npos);
}

TEST(LocalStoreConfigTest, CombineHashStep) {
  const uint64_t seed = 12345;
  const uint64_t expected = seed ^ (std::hash<std::string>()("k") + 0x9E3779B9ULL + (seed << 6) + (seed >> 2));
  EXPECT_EQ(LocalStoreConfig::combineHash(seed, "k"), expected);
}

TEST(LocalStoreRegistryTest, IdentifyAndCreate) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(LocalStoreSystem::identify(ctx, nullptr), "");
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_VALUE);
  EXPECT_EQ(*ctx->getErrMsg(), "config is null");

  ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(LocalStoreSystem::create(ctx, nullptr), nullptr);
  EXPECT_TRUE(ctx->isOk());

  auto config = std::make_shared<LocalStoreConfig>();
  config->setUri(s("local:///"));
  EXPECT_EQ(LocalStoreSystem::identify(ctx, config), "LocalStore.URI:local:///;HASH:0");
}

TEST(LocalStoreRegistryTest, TheRegistryCreatesAndSharesLocalStores) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto config = std::make_shared<LocalStoreConfig>();
  config->setUri(s("local:///registry-test"));
  auto a = QvoStoreService::getInstance()->getStore(ctx, config);
  ASSERT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
  auto local = std::dynamic_pointer_cast<LocalStoreSystem>(a);
  ASSERT_NE(local, nullptr);
  EXPECT_TRUE(local->isInitialized());
  EXPECT_NE(local->getStoreOperation(1), nullptr);
  auto b = QvoStoreService::getInstance()->getStore(ctx, config);
  EXPECT_EQ(a.get(), b.get());
}

TEST(LocalStoreRegistryTest, BadAsyncSwitchFailsInitialisation) {
  auto config = std::make_shared<LocalStoreConfig>();
  config->setString(LocalStoreConfig::kAsyncEnableKey, "maybe");
  auto ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(LocalStoreSystem::create(ctx, config), nullptr);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_OPTION);

  // Made directly, the store stays uninitialised and hands out no group.
  auto store = std::make_shared<LocalStoreSystem>(config, nullptr);
  auto storeCtx = store->createStoreHandleCtx(nullptr);
  store->init(storeCtx, nullptr);
  EXPECT_EQ(storeCtx->getErrCode(), QvoStatusCode::INVALID_OPTION);
  EXPECT_FALSE(store->isInitialized());
  EXPECT_EQ(store->getStoreOperation(1), nullptr);
  EXPECT_FALSE(store->hasCapOf(storeCtx, 0x10001, nullptr));
  EXPECT_EQ(std::dynamic_pointer_cast<LocalStoreContext>(store->getStoreContext())->getCapSet()->size(), 0U);
}

// ---- groups and capabilities ----

TEST(LocalStoreSystemTest, GroupsByFamily) {
  auto store = makeStore();
  EXPECT_NE(std::dynamic_pointer_cast<LocalMetaOperation>(store->getStoreOperation(1)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<LocalIOOperation>(store->getStoreOperation(2)), nullptr);
  for (int family : {-1, 0, 3, 4, 5, 6, 7, 100}) EXPECT_EQ(store->getStoreOperation(family), nullptr) << family;

  auto first = store->getStoreOperation(1);
  EXPECT_FALSE(store->registerStoreOperation(std::make_shared<LocalMetaOperation>()));
  EXPECT_EQ(store->getStoreOperation(1), first);
}

TEST(LocalStoreSystemTest, CapabilityArithmetic) {
  EXPECT_EQ(LocalStoreSystem::getStoreCap(0x2012F), 2);
  EXPECT_EQ(LocalStoreSystem::getOperationCap(0x2012F), 0x12F);
  EXPECT_TRUE(LocalStoreSystem::checkStoreCap(1));
  EXPECT_TRUE(LocalStoreSystem::checkStoreCap(2));
  EXPECT_FALSE(LocalStoreSystem::checkStoreCap(3));
}

TEST(LocalStoreSystemTest, AnnouncedCapabilities) {
  auto store = makeStore();
  auto ctx = store->createStoreHandleCtx(nullptr);
  struct Case {
    int id;
    bool has;
  };
  const Case cases[] = {
      {0x10001, true},  {0x10002, true},  {0x10003, true},  {0x10004, true},  {0x10005, true},
      {0x10065, true},  {0x10069, true},  {0x10259, true},  {0x1025A, true},  {0x20001, true},
      {0x20006, true},  {0x20033, true},  {0x20066, true},  {0x2012F, true},  {0x20191, true},
      {0x10006, false}, {0x1006A, false}, {0x20067, false}, {0x2000B, false}, {0x201F5, false},
      {0x30001, false}, {0x40001, false}, {0x50001, false}, {0x0, false},     {-1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(store->hasCapOf(ctx, c.id, nullptr), c.has) << std::hex << c.id;
  EXPECT_EQ(store->getStoreContext()->getCapSet()->size(), 27U);

  // A handle context without a store context: every id of the two families is accepted.
  auto bare = std::make_shared<QvoStoreHandleCtx>();
  EXPECT_TRUE(store->hasCapOf(bare, 0x20067, nullptr));
  EXPECT_FALSE(store->hasCapOf(bare, 0x30001, nullptr));
}

// ---- refusals ----

struct Refusal {
  const char* name;
  std::function<bool(LocalMetaOperation&, std::shared_ptr<QvoStoreHandleCtx>)> build;  // true when a call came back
  const char* message;
};

#define REFUSAL(lower, words)                                                                \
  Refusal {                                                                                  \
#lower, [](LocalMetaOperation& m, std::shared_ptr<QvoStoreHandleCtx> c) {                  \
      return m.lower##Call(c, m.lower##Options(c)) != nullptr;                               \
    }, words                                                                                 \
  }

TEST(LocalOperationRefusalTest, RefusedMetadataOperations) {
  auto store = makeStore();
  auto meta = std::dynamic_pointer_cast<LocalMetaOperation>(store->getStoreOperation(1));
  const Refusal refusals[] = {
      REFUSAL(concat, "local store not support concat yet"),
      REFUSAL(getFileChecksum, "local store not support get file checksum yet"),
      REFUSAL(getServerDefaults, "local store not support get server defaults yet"),
      REFUSAL(recoverLease, "local store not support recover lease yet"),
      REFUSAL(isFileClosed, "local store not support is file closed yet"),
      REFUSAL(createSnapshot, "local store not support create snapshot yet"),
      REFUSAL(deleteSnapshot, "local store not support delete snapshot yet"),
      REFUSAL(renameSnapshot, "local store not support rename snapshot yet"),
      REFUSAL(snapshotDiff, "local store not support snapshot diff yet"),
      REFUSAL(allowSnapshot, "local store not support allow snapshot yet"),
      REFUSAL(disallowSnapshot, "local store not support disallow snapshot yet"),
      REFUSAL(setMeta, "local store not support set meta yet"),
      REFUSAL(setAcl, "local store not support set acl yet"),
      REFUSAL(removeAcl, "local store not support remove acl yet"),
      REFUSAL(getAclStatus, "local store not support get acl status yet"),
      REFUSAL(removeAclEntries, "local store not support remove acl entries yet"),
      REFUSAL(modifyAclEntries, "local store not support modify acl entries yet"),
      REFUSAL(setXAttr, "local store not support set xattr yet"),
      REFUSAL(removeXAttr, "local store not support remove xattr yet"),
      REFUSAL(getXAttrs, "local store not support get xattrs yet"),
      REFUSAL(listXAttrs, "local store not support list xattrs yet"),
      REFUSAL(createSymlink, "local store not support create symlink yet"),
      REFUSAL(getLinkTarget, "local store not support link target yet"),
      REFUSAL(getFileLinkStatus, "local store not support get file link status yet"),
      REFUSAL(setLock, "local store not support set lock yet"),
      REFUSAL(getLock, "local store not support get lock yet"),
      REFUSAL(archive, "local store not support archive yet"),
      REFUSAL(unarchive, "local store not support unarchive yet"),
      REFUSAL(restore, "local store not support restore yet"),
      REFUSAL(putTagging, "local store not support put tagging yet"),
      REFUSAL(setStoragePolicy, "local store not support set storage policy yet"),
      REFUSAL(unsetStoragePolicy, "local store not support unset storage policy yet"),
      REFUSAL(getStoragePolicy, "local store not support get storage policy yet"),
      REFUSAL(getLocalStoragePolicy, "local store not support get local storage policy yet"),
      REFUSAL(checkStoragePolicy, "local store not support check storage policy yet"),
      // Defaults of the base group keep their own wording, with the final period.
      REFUSAL(getFileStatusBatch, "current store not support get file status batch yet."),
      REFUSAL(getListingCorruptFileBlocks, "current store not support list corrupt file blocks yet."),
      REFUSAL(getBatchJobResult, "current store not support get batch job result yet."),
  };
  for (const auto& r : refusals) {
    auto ctx = store->createStoreHandleCtx(nullptr);
    EXPECT_FALSE(r.build(*meta, ctx)) << r.name;
    EXPECT_FALSE(ctx->isOk()) << r.name;
    EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::NOT_SUPPORTED) << r.name;
    ASSERT_NE(ctx->getErrMsg(), nullptr) << r.name;
    EXPECT_EQ(*ctx->getErrMsg(), r.message) << r.name;
  }
}
#undef REFUSAL

TEST(LocalOperationRefusalTest, StreamGroupRefusesVectorReadsAndFinalizeReply) {
  auto store = makeStore();
  auto io = std::dynamic_pointer_cast<LocalIOOperation>(store->getStoreOperation(2));
  ASSERT_NE(io, nullptr);
  auto ctx = store->createStoreHandleCtx(nullptr);
  EXPECT_EQ(io->preadvCall(ctx, io->preadvOptions(ctx)), nullptr);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::NOT_SUPPORTED);
  EXPECT_EQ(*ctx->getErrMsg(), "local store not support preadv yet");

  ctx = store->createStoreHandleCtx(nullptr);
  EXPECT_EQ(io->getFinalizeReplyCall(ctx, io->getFinalizeReplyOptions(ctx)), nullptr);
  EXPECT_EQ(*ctx->getErrMsg(), "current store not support get finalize reply yet.");
}

TEST(LocalOperationRefusalTest, OfferedFactoriesLeaveAFailingContextAlone) {
  auto store = makeStore();
  auto meta = std::dynamic_pointer_cast<LocalMetaOperation>(store->getStoreOperation(1));
  auto io = std::dynamic_pointer_cast<LocalIOOperation>(store->getStoreOperation(2));
  auto ctx = store->createStoreHandleCtx(nullptr);
  ctx->setError(3001, "earlier");
  EXPECT_NE(meta->mkdirCall(ctx, meta->mkdirOptions(ctx)), nullptr);
  EXPECT_NE(meta->listDirCall(ctx, meta->listDirOptions(ctx)), nullptr);
  EXPECT_NE(meta->truncateCall(ctx, meta->truncateOptions(ctx)), nullptr);
  EXPECT_NE(io->openCall(ctx, io->openOptions(ctx)), nullptr);
  EXPECT_NE(io->copyCall(ctx, io->copyOptions(ctx)), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 3001);
  EXPECT_EQ(*ctx->getErrMsg(), "earlier");
}

// ---- URI resolution and handle contexts ----

TEST(LocalStoreContextTest, ResolvesOnlyTheLocalScheme) {
  auto store = makeStore();
  auto context = std::dynamic_pointer_cast<LocalStoreContext>(store->getStoreContext());
  struct Case {
    const char* uri;
    const char* path;     // expected path component, or null when refused
    const char* message;  // the refusal
  };
  const Case cases[] = {
      {"local:///tmp/a", "/tmp/a", nullptr},
      {"/tmp/a", nullptr, "path is invalid, should begin with local:///"},
      {"hdfs:///tmp/a", nullptr, "path is invalid, should begin with local:///"},
      {"LOCAL:///tmp/a", nullptr, "path is invalid, should begin with local:///"},
      {"", nullptr, "url is NULL"},
  };
  for (const auto& c : cases) {
    auto ctx = store->createStoreHandleCtx(nullptr);
    auto path = context->resolveUri(ctx, s(c.uri));
    if (c.path != nullptr) {
      ASSERT_NE(path, nullptr) << c.uri;
      EXPECT_TRUE(ctx->isOk());
      EXPECT_EQ(*path->getScheme(), "local");
      EXPECT_EQ(*path->getPath(), c.path);
    } else {
      EXPECT_EQ(path, nullptr) << c.uri;
      EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_ARGUMENT) << c.uri;
      EXPECT_EQ(*ctx->getErrMsg(), c.message) << c.uri;
    }
  }
  auto ctx = store->createStoreHandleCtx(nullptr);
  EXPECT_EQ(context->resolveUri(ctx, nullptr), nullptr);
  EXPECT_EQ(*ctx->getErrMsg(), "url is NULL");

  ctx = store->createStoreHandleCtx(nullptr);
  ctx->setError(5002, "earlier failure");
  EXPECT_EQ(context->resolveUri(ctx, s("local:///tmp/a")), nullptr);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(*ctx->getErrMsg(), "url is not valid");
}

TEST(LocalStoreContextTest, WriteDescriptorTable) {
  auto store = makeStore();
  auto context = std::dynamic_pointer_cast<LocalStoreContext>(store->getStoreContext());
  context->insertWriteFd(s("/tmp/a"), 7);
  context->insertWriteFd(s("/tmp/a"), 9);
  EXPECT_TRUE(context->containsWriteFd(s("/tmp/a")));
  EXPECT_EQ(context->getWriteFd(s("/tmp/a")), 9);
  context->removeWriteFd(s("/tmp/never"));
  EXPECT_TRUE(context->containsWriteFd(s("/tmp/a")));
  context->removeWriteFd(s("/tmp/a"));
  EXPECT_FALSE(context->containsWriteFd(s("/tmp/a")));
  EXPECT_EQ(context->getWriteFd(s("/tmp/a")), -1);

  context->insertWriteFd(s(""), 3);
  context->insertWriteFd(nullptr, 3);
  EXPECT_FALSE(context->containsWriteFd(s("")));
  EXPECT_FALSE(context->containsWriteFd(nullptr));
  EXPECT_EQ(context->getWriteFd(s("")), -1);
  EXPECT_EQ(context->getWriteFd(nullptr), -1);
}

TEST(LocalStoreHandleCtxTest, ReachesStoreContextAndLocalStreamsOnly) {
  auto store = makeStore();
  auto io = std::make_shared<LocalIOContext>();
  auto ctx = std::dynamic_pointer_cast<LocalStoreHandleCtx>(store->createStoreHandleCtx(io));
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(ctx->getLocalStoreSystem(), store);
  EXPECT_EQ(ctx->getLocalStoreContext(), store->getStoreContext());
  EXPECT_EQ(ctx->getLocalIOContext(), io);

  auto other =
      std::dynamic_pointer_cast<LocalStoreHandleCtx>(store->createStoreHandleCtx(std::make_shared<QvoIOContext>()));
  EXPECT_EQ(other->getLocalIOContext(), nullptr);
  EXPECT_EQ(other->getIOContext(), nullptr);

  std::weak_ptr<LocalStoreSystem> weak = store;
  store.reset();
  EXPECT_EQ(ctx->getLocalStoreSystem(), nullptr);  // held weakly
  EXPECT_NE(ctx->getLocalStoreContext(), nullptr);
}

TEST(LocalIOContextTest, DescriptorIsHandedToTheCloserOnce) {
  LocalIOContext io;
  EXPECT_EQ(io.getFd(), 0);
  EXPECT_EQ(io.getFlags(), 0);
  io.setFd(42);
  {
    auto use = io.useFd();
    EXPECT_TRUE(use);
    EXPECT_EQ(use.fd(), 42);
  }
  EXPECT_EQ(io.releaseFd(), 42);
  EXPECT_TRUE(io.isClosed());
  EXPECT_EQ(io.releaseFd(), -1);
  EXPECT_EQ(io.getFd(), -1);
  EXPECT_FALSE(io.useFd());
}

TEST(LocalIOContextTest, ReleaseWaitsForUsesInProgress) {
  auto io = std::make_shared<LocalIOContext>();
  io->setFd(5);
  std::atomic<bool> released{false};
  std::thread closer;
  {
    auto use = io->useFd();
    closer = std::thread([&] {
      EXPECT_EQ(io->releaseFd(), 5);
      released = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(released.load());  // the use is still held
  }
  closer.join();
  EXPECT_TRUE(released.load());
}

}  // namespace
}  // namespace localmeta_test
