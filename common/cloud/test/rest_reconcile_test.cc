// Requests that are not idempotent, their replies lost after the store did the work: the calls
// look at the object instead of reporting failed work (or sending the request again).
#include <gtest/gtest.h>

#include "core/object/call/qvdc_get_object_inner_call.h"
#include "core/object/call/qvdc_initiate_multipart_upload_inner_call.h"
#include "core/object/call/qvdc_vos_append_object_call.h"
#include "core/qvo_object_records.h"
#include "helpers/rest_test_support.h"

using namespace rest_test;
using qvo::testing::FakeFault;

namespace {

std::string reconcileMsg(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  auto m = ctx->getErrMsg();
  return m ? *m : std::string("<null>");
}

TEST(RestReconcile, LostRepliesOfCompletePutAndAppend) {
  RestStore rs(QvdcObjectType::Vos);
  auto ctx = newCtx();
  // Complete: the upload went through, its reply was lost.
  QvdcInitiateMultipartUploadInnerCall init(rs.options());
  init.setBucket(s("bkt"));
  init.setObject(s("mp"));
  init.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << reconcileMsg(ctx);
  QvdcUploadPartInnerCall part(rs.options());
  part.setBucket(s("bkt"));
  part.setObject(s("mp"));
  part.setUploadId(init.getResponse()->getUploadId());
  part.setPartNum(1);
  part.setBody(s("part one"));
  part.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << reconcileMsg(ctx);
  auto parts = std::make_shared<QvoObjectPartInfoList>();
  auto info = std::make_shared<QvoObjectPartInfo>();
  info->setPartNum(1);
  info->setPartEtag(part.getResponse()->getEtag());
  parts->push_back(info);
  rs.fake().server().addFaults("POST", "/", {FakeFault::resetAfterHandling()});
  QvdcCompleteMultipartUploadInnerCall complete(rs.options());
  complete.setBucket(s("bkt"));
  complete.setObject(s("mp"));
  complete.setUploadId(init.getResponse()->getUploadId());
  complete.setParts(parts);
  complete.execute(ctx);
  EXPECT_TRUE(ctx->isOk()) << reconcileMsg(ctx);
  EXPECT_EQ(rs.fake().objectData("bkt", "mp"), "part one");

  // A forbid-overwrite put: stored, reply lost; not sent again (it would meet FileAlreadyExists).
  rs.fake().server().addFaults("PUT", "/", {FakeFault::resetAfterHandling()});
  QvdcPutObjectInnerCall put(rs.options());
  put.setBucket(s("bkt"));
  put.setObject(s("once"));
  put.setBody(s("only once"));
  put.setForbidOverwrite(true);
  put.execute(ctx);
  EXPECT_TRUE(ctx->isOk()) << reconcileMsg(ctx);
  EXPECT_EQ(rs.fake().objectData("bkt", "once"), "only once");

  // An append: went in, reply lost; not appended twice.
  rs.fake().server().addFaults("POST", "/", {FakeFault::resetAfterHandling()});
  QvdcVosAppendObjectCall append(rs.options());
  append.setBucket(s("bkt"));
  append.setObject(s("log"));
  append.setBody(s("line"));
  append.execute(ctx);
  EXPECT_TRUE(ctx->isOk()) << reconcileMsg(ctx);
  EXPECT_EQ(rs.fake().objectData("bkt", "log"), "line");
}

}  // namespace
