/*
 * Checks which cache operations a default group turns down, and how. The reserved operations
 * return null and leave the context successful, while the mount point listing hands out a real
 * options record and fails with a status only when its call is requested. The second test supplies
 * an execute for that listing and runs it asynchronously, from setHandleCtx through asyncExecute
 * to wait.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "core/qvo_cache_operation.h"
#include "core/qvo_store_handle_ctx.h"

namespace {

using CtxPtr = std::shared_ptr<QvoStoreHandleCtx>;

TEST(FamilyCacheOperation, OnlyTheMountPointListingIsRefusedWithAStatus) {
  QvoCacheOperation group;
  EXPECT_EQ(group.getStoreCap(), 5);
  auto ctx = std::make_shared<QvoStoreHandleCtx>();

  // Reserved operations: null records and calls, the context stays successful.
  int reserved = 0;
#define EXPECT_SILENT_NULL(optionsFactory, callFactory, Name)          \
  EXPECT_EQ(group.optionsFactory(ctx), nullptr) << #optionsFactory;    \
  EXPECT_EQ(group.callFactory(ctx, nullptr), nullptr) << #callFactory; \
  EXPECT_TRUE(ctx->isOk()) << #callFactory;                            \
  ++reserved;
  // The list macro applies the check once per entry, and the third name of an entry goes unused
  // here. The count of 24 pins the length of the list, so adding or removing a reserved operation
  // means changing it too.
  QVO_CACHE_RESERVED_OPERATIONS(EXPECT_SILENT_NULL)
#undef EXPECT_SILENT_NULL
  EXPECT_EQ(reserved, 24);

  auto options = group.listMountPointsUnderPathOptions(ctx);
  ASSERT_NE(options, nullptr);
  EXPECT_NE(options, group.listMountPointsUnderPathOptions(ctx));
  EXPECT_EQ(options->getPath(), nullptr);
  EXPECT_TRUE(ctx->isOk());

  // This refusal marks the shared context as failed, so it has to come after the checks that
  // expect it to be successful.
  EXPECT_EQ(group.listMountPointsUnderPathCall(ctx, options), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 4001);
  EXPECT_EQ(*ctx->getErrMsg(), "current store not support list mount point under path yet.");
}

class ListingOneMountPoint : public QvoListMountPointsUnderPathCall {
 public:
  using QvoListMountPointsUnderPathCall::QvoListMountPointsUnderPathCall;
  void execute(CtxPtr ctx) override {
    _result = std::make_shared<QvoListDirResult>();
    // Echoing the path as the marker shows that execute read the options given to the constructor.
    _result->setNextMarker(_options->getPath());
    runThread = std::this_thread::get_id();
  }
  std::thread::id runThread;
};

TEST(FamilyCacheOperation, ListingRunsOnItsOwnTask) {
  auto options = std::make_shared<QvoListMountPointsUnderPathOptions>();
  options->setPath(std::make_shared<std::string>("qvfsx://c/dir"));
  auto call = std::make_shared<ListingOneMountPoint>(options);
  EXPECT_EQ(call->getResult(), nullptr);

  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  int callbacks = 0;
  call->setCallback([&](CtxPtr, std::shared_ptr<QvoCoreTask>) { ++callbacks; });
  call->setHandleCtx(ctx);
  call->asyncExecute(ctx);
  call->wait(ctx);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(callbacks, 1);
  ASSERT_NE(call->getResult(), nullptr);
  EXPECT_EQ(*call->getResult()->getNextMarker(), "qvfsx://c/dir");
  EXPECT_NE(call->runThread, std::this_thread::get_id());
}

}  // namespace
