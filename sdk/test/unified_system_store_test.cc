/*
 * Drives a unified store over fake back ends: which operation groups it hands out, how it answers
 * capability queries, where perform runs a call and what a handle context gives access to. A test
 * builds an NUnifiedStore and takes fresh handle contexts from newCtx(); the outcome of a call is
 * read from its context. The family number, 1 to 5, links the parts: getStoreOperation takes it
 * directly, while hasCapOf finds it in the upper bits of the capability id. Groups exist only
 * after init has succeeded.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "core/qvo_status.h"
#include "core/qvo_store_cap_set.h"
#include "helpers/n_fake_backend.h"
#include "helpers/n_unified_fixture.h"

namespace {

class UnifiedSystemStoreTest : public ::testing::Test {
 protected:
  // As a fixture member it is set up before the stores, which are locals of the test bodies, and
  // outlives them.
  NFakeBackends fakes{{UnifiedBackendFactory::kObjectStore, UnifiedBackendFactory::kLocalStore}};
};

TEST_F(UnifiedSystemStoreTest, OperationGroupsAreHandedOutOnlyAfterASuccessfulInit) {
  NUnifiedStore before("vos://b/", {{"fs.vos.endpoint", "e.example"}}, /*start=*/false);
  EXPECT_EQ(before.store->getStoreOperation(1), nullptr);

  // A null user makes init fail, which leaves a store object that exists but has no groups to hand
  // out.
  NUnifiedStore failed("vos://b/", {{"fs.vos.endpoint", "e.example"}}, true, /*user=*/nullptr);
  EXPECT_EQ(failed.ctx->getErrCode(), QvoStatusCode::INVALID_VALUE);
  for (int family = 0; family <= 6; ++family) EXPECT_EQ(failed.store->getStoreOperation(family), nullptr);
  EXPECT_FALSE(failed.store->hasCapOf(failed.newCtx(), QVO_OPERATION_CAP_MKDIR, nullptr));

  NUnifiedStore started("vos://b/", {{"fs.vos.endpoint", "e.example"}});
  ASSERT_TRUE(started.ctx->isOk()) << UnifiedStoreContext::ctxToString(started.ctx);
  // The casts check the type behind a number, not just its presence: a group of another type under
  // this family would come back as null here.
  EXPECT_NE(std::dynamic_pointer_cast<UnifiedMetaOperation>(started.store->getStoreOperation(1)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<UnifiedIOOperation>(started.store->getStoreOperation(2)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<UnifiedObjectOperation>(started.store->getStoreOperation(3)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<UnifiedAuthOperation>(started.store->getStoreOperation(4)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<UnifiedCacheOperation>(started.store->getStoreOperation(5)), nullptr);
  // The range is 1 to 5; the negative and the very large number must also give null instead of
  // reaching outside it.
  for (int family : {-1, 0, 6, 7, 1 << 20}) EXPECT_EQ(started.store->getStoreOperation(family), nullptr) << family;
}

TEST_F(UnifiedSystemStoreTest, FirstRegisteredGroupOfAFamilyStays) {
  NUnifiedStore s("vos://b/", {{"fs.vos.endpoint", "e.example"}});
  auto first = s.store->getStoreOperation(1);
  // Refused because family 1 is already taken; the next two are refused because 0 and 6 lie
  // outside the range.
  EXPECT_FALSE(s.store->registerStoreOperation(std::make_shared<UnifiedMetaOperation>()));
  EXPECT_FALSE(s.store->registerStoreOperation(std::make_shared<QvoStoreOperation>(0)));
  EXPECT_FALSE(s.store->registerStoreOperation(std::make_shared<QvoStoreOperation>(6)));
  EXPECT_EQ(s.store->getStoreOperation(1), first);
}

TEST_F(UnifiedSystemStoreTest, CapabilityQueryChecksFamilyInitAndStoreContext) {
  NUnifiedStore s("vos://b/", {{"fs.vos.endpoint", "e.example"}});
  // MKDIR is left out, so the two queries at the end of the test get different answers from one
  // back end.
  fakes.behavior(UnifiedBackendFactory::kObjectStore).caps = {QVO_OPERATION_CAP_GET_FILE_STATUS};

  // Families outside 1..5 never reach the back end.
  EXPECT_FALSE(s.store->hasCapOf(s.newCtx(), 0x00001, nullptr));
  EXPECT_FALSE(s.store->hasCapOf(s.newCtx(), 0x60001, nullptr));
  auto backend = fakes.created(UnifiedBackendFactory::kObjectStore).at(0);
  EXPECT_TRUE(backend->fakeContext()->askedPaths().empty());

  // A handle context without a store context answers true for any family 1..5.
  auto bare = std::make_shared<QvoStoreHandleCtx>();
  // The back end does not have MKDIR, so a true answer here shows that it was not asked.
  EXPECT_TRUE(s.store->hasCapOf(bare, QVO_OPERATION_CAP_MKDIR, nullptr));
  EXPECT_TRUE(s.store->hasCapOf(bare, QVO_OPERATION_CAP_CHECK_PERMISSION, nullptr));

  // Otherwise the back end of the store URI is asked with the full capability id.
  EXPECT_TRUE(s.store->hasCapOf(s.newCtx(), QVO_OPERATION_CAP_GET_FILE_STATUS, nullptr));
  EXPECT_FALSE(s.store->hasCapOf(s.newCtx(), QVO_OPERATION_CAP_MKDIR, nullptr));
  EXPECT_EQ(backend->fakeContext()->askedPaths().front(), "vos://b/");
}

TEST_F(UnifiedSystemStoreTest, CapabilityArithmeticSplitsFamilyAndOperation) {
  struct Case {
    int id;
    int16_t family;
    int16_t operation;
    bool accepted;
  };
  // An id divides at bit 16: 0x5000A gives family 5 and operation 0xA, which is 10. The sign
  // survives the split, so -0x10000 gives family -1 and operation 0, and the range check turns it
  // down.
  for (const Case& c : {Case{0x10003, 1, 3, true}, Case{0x5000A, 5, 10, true}, Case{0x60001, 6, 1, false},
                        Case{0x00005, 0, 5, false}, Case{-0x10000, -1, 0, false}}) {
    EXPECT_EQ(UnifiedStoreSystem::getStoreCap(c.id), c.family) << c.id;
    EXPECT_EQ(UnifiedStoreSystem::getOperationCap(c.id), c.operation) << c.id;
    EXPECT_EQ(UnifiedStoreSystem::checkStoreCap(UnifiedStoreSystem::getStoreCap(c.id)), c.accepted) << c.id;
  }
}

TEST_F(UnifiedSystemStoreTest, PerformRunsWithoutCallbackOnCallerAndWithCallbackInBackground) {
  NUnifiedStore s("vos://b/", {{"fs.vos.endpoint", "e.example"}});

  auto sync = std::make_shared<NGatedCall>();
  auto syncCtx = s.newCtx();
  // With no callback set, perform returns only after the call has run on this thread, so the
  // results can be checked at once.
  s.store->perform(syncCtx, sync);
  EXPECT_TRUE(sync->executed());
  EXPECT_EQ(sync->thread(), std::this_thread::get_id());
  EXPECT_EQ(syncCtx->getErrCode(), 7);
  EXPECT_EQ(sync->getHandleCtx(), nullptr);

  // The closed gate holds the call back, which makes the check that it has not executed certain
  // and not a matter of timing.
  auto gate = std::make_shared<NGate>();
  auto async = std::make_shared<NGatedCall>(gate);
  std::atomic<int> callbacks{0};
  async->setCallback([&](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask>) { ++callbacks; });
  auto asyncCtx = s.newCtx();
  s.store->perform(asyncCtx, async);  // returns while the call waits for the gate
  EXPECT_FALSE(async->executed());
  EXPECT_EQ(async->getHandleCtx(), asyncCtx);
  gate->open();
  // Must come before the checks and before the test ends, since the callback refers to a local
  // counter. By the time it returns, the callback has run too.
  async->wait(asyncCtx);
  EXPECT_TRUE(async->executed());
  EXPECT_NE(async->thread(), std::this_thread::get_id());
  EXPECT_EQ(callbacks.load(), 1);
  EXPECT_EQ(asyncCtx->getErrCode(), 7);
}

TEST_F(UnifiedSystemStoreTest, RefusedCacheOperationsAreFailuresWithTheirText) {
  NUnifiedStore s("vos://b/", {{"fs.vos.endpoint", "e.example"}});
  auto cache = std::dynamic_pointer_cast<QvoCacheOperation>(s.store->getStoreOperation(5));
  ASSERT_NE(cache, nullptr);
  auto ctx = s.newCtx();
  // The refusal comes when the call is created, before any perform: the result is null and the
  // reason is left in ctx.
  EXPECT_EQ(cache->listMountPointsUnderPathCall(ctx, cache->listMountPointsUnderPathOptions(ctx)), nullptr);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::NOT_SUPPORTED);
  EXPECT_EQ(*ctx->getErrMsg(), "current store not support list mount point under path yet.");
}

TEST_F(UnifiedSystemStoreTest, HandleContextNarrowsToUnifiedTypes) {
  NUnifiedStore s("vos://b/", {{"fs.vos.endpoint", "e.example"}});
  auto io = std::make_shared<UnifiedIOContext>();
  auto ctx = std::dynamic_pointer_cast<UnifiedStoreHandleCtx>(s.store->createStoreHandleCtx(io));
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->getUnifiedStoreSystem(), s.store);
  EXPECT_EQ(ctx->getUnifiedStoreContext(), s.context());
  EXPECT_EQ(ctx->getUnifiedIOContext(), io);
  EXPECT_TRUE(ctx->isOk());

  // A stream context of another kind is not kept.
  class OtherIO : public QvoIOContext {};
  // A mismatch is not an error: the handle context is still created, just without a stream
  // context.
  auto other = std::dynamic_pointer_cast<UnifiedStoreHandleCtx>(s.store->createStoreHandleCtx(std::make_shared<OtherIO>()));
  EXPECT_EQ(other->getUnifiedIOContext(), nullptr);

  // The weak reference does not keep the store alive.
  std::weak_ptr<UnifiedStoreSystem> weak = s.store;
  // Drops the strong reference of the test while ctx is still alive; a strong one inside ctx would
  // keep the store reachable.
  s.store.reset();
  EXPECT_EQ(ctx->getUnifiedStoreSystem(), nullptr);
  // Unlike the store, its context is still there for a handle that outlives the store.
  EXPECT_NE(ctx->getUnifiedStoreContext(), nullptr);
}

}  // namespace
