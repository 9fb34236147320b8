// Object status and the object-store handle context.
#include <gtest/gtest.h>

#include "ccapi/common/qvdc_store_handle_ctx.h"

namespace {

TEST(StatusHandleCtxTest, SetErrorReplacesTheObjectStatus) {
  QvdcStoreHandleCtx ctx;
  ASSERT_NE(ctx.getObjectStatus(), nullptr);
  ctx.getObjectStatus()->setRequestId(std::make_shared<std::string>("req-1"));
  ctx.setError(4120, "bad value");
  EXPECT_FALSE(ctx.isOk());
  ASSERT_NE(ctx.getObjectStatus(), nullptr);
  EXPECT_EQ(ctx.getObjectStatus()->getErrCode(), 4120);
  EXPECT_EQ(ctx.getRequestId(), nullptr);
  ctx.setError(3001, std::make_shared<std::string>("missing"));
  EXPECT_TRUE(ctx.isFileNotFound());
}

TEST(StatusHandleCtxTest, ClearKeepsTheRequestIdAndCopiesShareTheStatus) {
  QvdcStoreHandleCtx ctx;
  QvdcStoreHandleCtx copy(ctx);
  ctx.getObjectStatus()->setRequestId(std::make_shared<std::string>("req-1"));
  ctx.getObjectStatus()->setErr(2001, std::make_shared<std::string>("x"));
  ctx.setTruncated(true);
  EXPECT_FALSE(copy.isOk());
  ctx.clear();
  EXPECT_TRUE(ctx.isOk());
  EXPECT_TRUE(copy.isOk());
  EXPECT_EQ(*copy.getRequestId(), "req-1");
  EXPECT_TRUE(copy.isTruncated());
}

TEST(StatusHandleCtxTest, PlainStatusGivesNeutralValues) {
  QvdcStoreHandleCtx ctx;
  ctx.setStatus(std::make_shared<QvoStatus>(1000, "plain"));
  EXPECT_EQ(ctx.getObjectStatus(), nullptr);
  EXPECT_FALSE(ctx.isTruncated());
  ctx.setTruncated(true);
  EXPECT_FALSE(ctx.isTruncated());
  EXPECT_EQ(*ctx.getMarker(), "");
  EXPECT_EQ(ctx.getLength(), 0);
  EXPECT_EQ(*ctx.getRequestId(), "");
  EXPECT_EQ(*ctx.getEndPoint(), "");
  ctx.setStatus(nullptr);
  EXPECT_TRUE(ctx.isOk());
}

TEST(StatusHandleCtxTest, FreshObjectStatusDefaults) {
  auto status = QvdcObjectStatus::newDefaultStatus();
  EXPECT_TRUE(status->isOk());
  EXPECT_EQ(status->getLength(), 0);
  EXPECT_EQ(status->getMarker(), nullptr);
  EXPECT_FALSE(status->isTruncated());
  EXPECT_EQ(status->getEndPoint(), nullptr);
  QvdcStoreHandleCtx ctx(std::weak_ptr<QvoStore>(), nullptr);
  EXPECT_NE(ctx.getObjectStatus(), nullptr);
}

}  // namespace
