/*
 * Checks the permission-check operation group and the call it would hand out. The first test
 * drives the unmodified group, whose options factory gives usable records while its call factory
 * returns null and leaves an error on the context. The second test overrides only execute and
 * follows a grant from the options' action type, through _result, into the callback on another
 * thread.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "core/qvo_auth_operation.h"
#include "core/qvo_store_handle_ctx.h"

namespace {

using CtxPtr = std::shared_ptr<QvoStoreHandleCtx>;

class GrantingProviderOptions : public QvoAuthCredentialsProviderOptions {
 public:
  std::string type() const override { return "SIMPLE"; }
  std::string getProviderType() const override { return "SIMPLE"; }
  std::shared_ptr<std::string> getCacheKey() const override { return std::make_shared<std::string>("k"); }
};

// A permission check that grants its path.
class GrantingCheck : public QvoCheckPermissionCall {
 public:
  using QvoCheckPermissionCall::QvoCheckPermissionCall;
  void execute(CtxPtr ctx) override {
    // Any other action type leaves _result null without touching the context, so a run without a
    // grant still looks successful.
    if (_options->getActionType() == 9) _result = std::make_shared<GrantingProviderOptions>();
    runThread = std::this_thread::get_id();
  }
  std::thread::id runThread;
};

TEST(FamilyAuthOperation, GroupRefusesThePermissionCheckByDefault) {
  QvoAuthOperation group;
  EXPECT_EQ(group.getStoreCap(), 4);
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  auto options = group.checkPermissionOptions(ctx);
  ASSERT_NE(options, nullptr);
  // Two requests give two records, so the action type set on this one below cannot show up in
  // another caller's record.
  EXPECT_NE(options, group.checkPermissionOptions(ctx));
  EXPECT_EQ(options->getActionType(), 0);
  EXPECT_EQ(options->getPath(), nullptr);
  EXPECT_TRUE(ctx->isOk());

  options->setActionType(15);
  EXPECT_EQ(options->getActionType(), 15);
  QvoCheckPermissionOptions copy(*options);
  EXPECT_EQ(copy.getActionType(), 15);

  EXPECT_EQ(group.checkPermissionCall(ctx, options), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 4001);
  EXPECT_EQ(*ctx->getErrMsg(), "current store not support check permission yet.");
}

TEST(FamilyAuthOperation, CheckRunsOnItsOwnTaskAndHandsOutTheGrant) {
  auto options = std::make_shared<QvoCheckPermissionOptions>();
  options->setActionType(9);
  auto call = std::make_shared<GrantingCheck>(options);
  EXPECT_EQ(call->getResult(), nullptr);

  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  std::shared_ptr<QvoAuthCredentialsProviderOptions> granted;
  // The callback gets the call as its base task type and has to downcast it to reach getResult.
  call->setCallback([&](CtxPtr, std::shared_ptr<QvoCoreTask> task) {
    granted = std::dynamic_pointer_cast<QvoCheckPermissionCall>(task)->getResult();
  });
  call->setHandleCtx(ctx);
  call->asyncExecute(ctx);
  // The callback writes granted and execute writes runThread without a lock, so both may be read
  // only after this wait.
  call->wait(ctx);
  EXPECT_TRUE(ctx->isOk());
  ASSERT_NE(granted, nullptr);
  EXPECT_EQ(granted->getProviderType(), "SIMPLE");
  EXPECT_EQ(call->getResult(), granted);
  EXPECT_NE(call->runThread, std::this_thread::get_id());
}

}  // namespace
