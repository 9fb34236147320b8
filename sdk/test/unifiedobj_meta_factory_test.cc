#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/meta/unified_meta_operation.h"
#include "helpers/t_unified_fixture.h"

namespace {

class UnifiedMetaFactoryTest : public TUnifiedTest {};

TEST_F(UnifiedMetaFactoryTest, EveryOperationGetsItsUnifiedCallButThePolicyOperations) {
  start();
  auto group = std::dynamic_pointer_cast<UnifiedMetaOperation>(store->store->getStoreOperation(1));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->getStoreCap(), 1);
  const std::set<std::string> refused = {"SetRootPolicy", "UnsetRootPolicy", "ListAccessPolicy"};
  int made = 0;
  auto check = [&](const char* name, bool hasCall, const Ctx& ctx, const char* refusal) {
    if (refused.count(name) != 0) {
      EXPECT_FALSE(hasCall) << name;
      EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::NOT_SUPPORTED) << name;
      EXPECT_EQ(*ctx->getErrMsg(), refusal) << name;
      return;
    }
    EXPECT_TRUE(hasCall) << name;
    // Making a call leaves the handle context as it was, an earlier failure included.
    EXPECT_EQ(ctx->getErrCode(), 7) << name;
    EXPECT_EQ(*ctx->getErrMsg(), "earlier") << name;
    if (hasCall) ++made;
  };
#define T_CHECK_META(lower, Upper, Result, getter, factory, refusal)           \
  {                                                                           \
    auto ctx = newCtx();                                                      \
    ctx->setError(7, "earlier");                                              \
    auto options = group->lower##Options(ctx);                                \
    EXPECT_NE(options, group->lower##Options(ctx)) << #lower;                 \
    auto call = group->lower##Call(ctx, options);                             \
    check(#Upper, call != nullptr, ctx, refusal);                             \
  }
  QVO_META_OPERATIONS(T_CHECK_META)
#undef T_CHECK_META
  EXPECT_EQ(made, 54);
  EXPECT_TRUE(state->calls().empty());
}

TEST_F(UnifiedMetaFactoryTest, CallsShareTheCallersRecordAndAreDistinct) {
  start();
  auto group = store->store->getStoreOperation(1);
  auto meta = std::dynamic_pointer_cast<QvoMetaOperation>(group);
  auto ctx = newCtx();
  auto options = meta->mkdirOptions(ctx);
  auto first = meta->mkdirCall(ctx, options);
  auto second = meta->mkdirCall(ctx, options);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  // The record is shared, not copied: the calls hold one more reference each.
  EXPECT_EQ(options.use_count(), 3);
}

}  // namespace
