// The register-upload-id request and call against the fake cache cluster's namespace: the
// request table as the service reads it, each answer of the service (registered, refused, a
// reply without retCode, no reply bytes), a failed exchange, a request without header, and the
// registration step of a writer's close that left its upload open.
#include <gtest/gtest.h>

#include <flatbuffers/flatbuffers.h>

#include "cachefs_fixture.h"
#include "cachewrite_backend_fixture.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/qvo_finalize_reply_result.h"
#include "corecall/fs/qvfsx_client_register_upload_id_call.h"
#include "corecall/qvfsx_simple_client2_ns_call.h"
#include "fbproto/qvfsx_register_upload_id_proto.h"
#include "fbs/cache_fs_wire_generated.h"
#include "readwrite/qvfsx_client_object_writer.h"
#include "testing/fake_object_store.h"
#include "testing/log_capture.h"

namespace cachewrite_backend_upload_test {

using qvtest::CacheService;
using qvtest::CacheUploadIdAnswer;
using StrPtr = std::shared_ptr<std::string>;

StrPtr upStr(const std::string& s) { return std::make_shared<std::string>(s); }

std::shared_ptr<QvfsxRequestHeaderProto> upHeader(const std::string& user) {
  auto h = std::make_shared<QvfsxRequestHeaderProto>();
  h->setUsername(upStr(user));
  return h;
}

std::shared_ptr<QvfsxNssCacheRegisterUploadIdRequestProto> upRequest(const char* uploadId, const char* inodeId,
                                                                      bool withHeader) {
  auto r = std::make_shared<QvfsxNssCacheRegisterUploadIdRequestProto>();
  if (uploadId) r->setUploadId(upStr(uploadId));
  if (inodeId) r->setInodeId(upStr(inodeId));
  if (withHeader) r->setRequestHeaderData(upHeader("alice")->encode());
  return r;
}

// The table as the service's own schema reads it: slot 0 the header, 1 the inode id, 2 the upload
// id; an unset field is absent. Decoding the bytes with the wrapper gives the same values, and an
// unchanged wrapper encodes to the very same bytes.
TEST(RegisterUploadIdRequestTest, TableFieldsAsTheServiceReadsThem) {
  namespace w = qvtest::fsw;
  auto r = upRequest("U-1", "I-9", true);
  const auto bytes = r->encode();
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(r->encode(), bytes) << "an unchanged wrapper keeps its bytes";
  flatbuffers::Verifier v(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
  ASSERT_TRUE(v.VerifyBuffer<w::QvfsxNssCacheRegisterUploadIdRequest>(nullptr));
  const auto* t = flatbuffers::GetRoot<w::QvfsxNssCacheRegisterUploadIdRequest>(bytes->data());
  ASSERT_NE(t->requestHeader(), nullptr);
  EXPECT_EQ(t->requestHeader()->str(), *upHeader("alice")->encode());
  ASSERT_NE(t->inodeId(), nullptr);
  EXPECT_EQ(t->inodeId()->str(), "I-9");
  ASSERT_NE(t->uploadId(), nullptr);
  EXPECT_EQ(t->uploadId()->str(), "U-1");

  auto back = QvfsxNssCacheRegisterUploadIdRequestProto::fromData(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(*back->getUploadId(), "U-1");
  EXPECT_EQ(*back->getInodeId(), "I-9");
  ASSERT_NE(back->getRequestHeader(), nullptr);
  EXPECT_EQ(*back->getRequestHeader()->getUsername(), "alice");

  auto bare = upRequest("U-1", nullptr, false);
  const auto bareBytes = bare->encode();
  const auto* b = flatbuffers::GetRoot<w::QvfsxNssCacheRegisterUploadIdRequest>(bareBytes->data());
  EXPECT_FALSE(reinterpret_cast<const flatbuffers::Table*>(b)->CheckField(w::QvfsxNssCacheRegisterUploadIdRequest::VT_REQUESTHEADER));
  EXPECT_FALSE(reinterpret_cast<const flatbuffers::Table*>(b)->CheckField(w::QvfsxNssCacheRegisterUploadIdRequest::VT_INODEID));
  EXPECT_EQ(bare->getRequestHeader(), nullptr);
  EXPECT_EQ(QvfsxNssCacheRegisterUploadIdRequestProto::fromData(upStr("not a table")), nullptr);
}

class RegisterUploadIdCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = env_.store();
    ASSERT_TRUE(store_);
    runtime_ = store_->getInternalSystem();
    env_.ns.clearRequests();
  }

  struct Result {
    bool success = false;
    int32_t code = -1;
    std::string message;
    bool registered = false;
  };

  Result run(const std::shared_ptr<QvfsxNssCacheRegisterUploadIdRequestProto>& table,
             std::shared_ptr<QvfsxClientMain> runtime = nullptr) {
    auto call = std::make_shared<QvfsxClientRegisterUploadIdCall>(runtime ? runtime : runtime_);
    call->setRequestObject(std::make_shared<QvfsxSimpleRequest>(table));
    call->execute();
    call->waitFinish();
    Result r;
    r.success = call->isSuccess();
    r.code = call->getRequestObject()->getErrorCode();
    r.message = call->getRequestObject()->getErrorMessage() ? *call->getRequestObject()->getErrorMessage() : "";
    r.registered = call->getResult();
    EXPECT_EQ(call->getMethodId(), r.code == 11002 ? 0 : 3047);
    return r;
  }

  cachefs::CacheFsCluster env_;
  std::shared_ptr<QvfsxStoreSystem> store_;
  std::shared_ptr<QvfsxClientMain> runtime_;
};

// Each answer of the service: only a retCode other than 0 registers; a refusal, a reply without
// retCode and a reply without bytes are answered calls whose result is false. The service saw the
// request bytes unchanged, with both ids.
TEST_F(RegisterUploadIdCallTest, OnlyANonZeroRetCodeRegisters) {
  struct Case {
    const char* name;
    CacheUploadIdAnswer answer;
    bool registered;
    const char* logLine;
  };
  const Case cases[] = {
      {"registered", CacheUploadIdAnswer::kRegistered, true, "Successfully register uploadId U-1 with inodeId I-9, dur "},
      {"refused", CacheUploadIdAnswer::kRefused, false, "Failed register uploadId U-1 with inodeId I-9, dur "},
      {"no retCode", CacheUploadIdAnswer::kNoRetCode, false, "Failed register uploadId U-1 with inodeId I-9, dur "},
      {"no reply bytes", CacheUploadIdAnswer::kNoAttachment, false, "Failed register uploadId U-1 with inodeId I-9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env_.ns.clearRequests();
    env_.ns.setUploadIdAnswer(c.answer);
    auto table = upRequest("U-1", "I-9", true);
    qvo::testing::LogCapture log;
    const Result r = run(table);
    EXPECT_TRUE(r.success) << r.code << " " << r.message;
    EXPECT_EQ(r.registered, c.registered);
    EXPECT_TRUE(log.contains("Receive register uploadId call, uploadId U-1 inodeId I-9")) << log.text();
    EXPECT_TRUE(log.contains(c.logLine)) << log.text();
    const auto sent = env_.ns.requests(3047);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].attachment, *table->encode());
    EXPECT_EQ(sent[0].fields.at("inodeId"), "I-9");
    EXPECT_EQ(sent[0].fields.at("uploadId"), "U-1");
  }
  EXPECT_EQ(env_.ns.registeredUploads(), (std::map<std::string, std::string>{{"I-9", "U-1"}}));
}

// Failures of the call: no request header (nothing sent), a failed exchange (the namespace call's
// code and message), a runtime without namespace connector; the result stays false in each.
TEST_F(RegisterUploadIdCallTest, FailuresLeaveTheResultFalse) {
  Result none = run(upRequest("U-1", "I-9", false));
  EXPECT_FALSE(none.success);
  EXPECT_EQ(none.code, 11002);
  EXPECT_EQ(none.message, "Client RequestHeader is null");
  EXPECT_FALSE(none.registered);
  EXPECT_TRUE(env_.ns.requests(3047).empty());

  env_.cluster.addFault(CacheService::kNamespace, 3047, qvtest::CacheFault::rpcError(2001, "namespace busy"));
  Result failed = run(upRequest("U-1", "I-9", true));
  EXPECT_FALSE(failed.success);
  EXPECT_NE(failed.code, 0);
  EXPECT_NE(failed.message.find("namespace busy"), std::string::npos) << failed.message;
  EXPECT_FALSE(failed.registered);

  auto unconnected = env_.store({}, "alice", false);
  Result lone = run(upRequest("U-1", "I-9", true), unconnected->getInternalSystem());
  EXPECT_FALSE(lone.success);
  EXPECT_EQ(lone.code, 13008);
  EXPECT_EQ(lone.message, "Namespace Connector is not initialized.");
  EXPECT_FALSE(lone.registered);
  EXPECT_TRUE(env_.ns.registeredUploads().empty());
}

// The step of a writer's close: nothing is sent for an absent or empty upload id; otherwise the
// request carries the upload id, the inode id and the encoded header, and the step answers the
// service's decision.
TEST_F(RegisterUploadIdCallTest, TheClosesRegistrationStep) {
  EXPECT_TRUE(QvfsxClientRegisterUploadIdCall::registerUpload(runtime_, nullptr, upStr("I-1"), upHeader("alice")));
  EXPECT_TRUE(QvfsxClientRegisterUploadIdCall::registerUpload(runtime_, upStr(""), upStr("I-1"), upHeader("alice")));
  EXPECT_TRUE(env_.ns.requests(3047).empty());

  EXPECT_TRUE(QvfsxClientRegisterUploadIdCall::registerUpload(runtime_, upStr("U-2"), upStr("I-2"), upHeader("alice")));
  env_.ns.setUploadIdAnswer(CacheUploadIdAnswer::kRefused);
  EXPECT_FALSE(QvfsxClientRegisterUploadIdCall::registerUpload(runtime_, upStr("U-3"), upStr("I-3"), upHeader("alice")));
  EXPECT_FALSE(QvfsxClientRegisterUploadIdCall::registerUpload(runtime_, upStr("U-4"), upStr("I-4"), nullptr));
  const auto sent = env_.ns.requests(3047);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].fields.at("uploadId"), "U-2");
  EXPECT_EQ(sent[0].fields.at("inodeId"), "I-2");
  EXPECT_EQ(env_.ns.registeredUploads(), (std::map<std::string, std::string>{{"I-2", "U-2"}}));
}

// The namespace checks a 3047 request as the service does: a table without request header is
// refused with an RPC error and not logged.
TEST_F(RegisterUploadIdCallTest, TheNamespaceRefusesARequestWithoutHeader) {
  auto bytes = upRequest("U-1", "I-9", false)->encode();
  auto call = std::make_shared<QvfsxSimpleClient2NsCall>(runtime_, 3047, QvfsxSimpleRequest::fromBytes(bytes));
  call->executeSync();
  EXPECT_FALSE(call->isSuccess());
  EXPECT_TRUE(env_.ns.requests(3047).empty());
  EXPECT_TRUE(env_.ns.registeredUploads().empty());
}

// End to end: an object writer closed without completing leaves its upload open in the object
// store, and the registration step hands that upload's id to the namespace under the writer's
// inode id.
TEST_F(RegisterUploadIdCallTest, AnUploadLeftOpenIsRegisteredUnderTheInodeId) {
  qvo::testing::FakeObjectStore objects(qvo::testing::FakeObjectStore::Options{
      .dialect = qvo::testing::ObjectDialect::kVos, .credentials = {{"AK", "SK", "", false}}});
  objects.createBucket("wbk");
  const std::string port = std::to_string(objects.server().port());
  ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo({"wbk.localhost:" + port + ":127.0.0.1:"}));
  struct Restore {
    ~Restore() { QvoHttpTransportSettings::setConnectTo({}); }
  } restore;
  auto store = env_.store({{"vozedevo.vos.endpoint", "localhost:" + port},
                           {"vozedevo.vos.accessKeyId", "AK"},
                           {"vozedevo.vos.accessKeySecret", "SK"},
                           {"vozedevo.qvo.https.enable", "false"},
                           {"vozedevo.qvo.retry.count", "0"},
                           {"vozedevo.qvo.metrics.level", "0"}});
  auto runtime = store->getInternalSystem();
  env_.ns.clearRequests();
  cachewrite_backend::WriteSetup setup;
  setup.url = "vos://wbk/open";
  setup.inodeId = "inode-open";
  auto context = cachewrite_backend::writeContextOf(setup);
  auto writer = std::make_shared<QvfsxClientObjectWriter>(runtime);
  auto ctx = std::make_shared<QvoHandleCtx>();
  ASSERT_EQ(writer->init(context, ctx), 0) << cachewrite_backend::wbMsg(ctx);
  const std::string data(4096, 'q');
  auto w = cachewrite_backend::writeCall(data);
  writer->write(w);
  ASSERT_TRUE(cachewrite_backend::succeeded(w));
  auto close = cachewrite_backend::finalizeCall();
  writer->close(close, false);
  ASSERT_TRUE(cachewrite_backend::succeeded(close));
  std::shared_ptr<QvoGetFinalizeReplyResult> reply;
  writer->getFinalizeReply(ctx, reply);
  ASSERT_TRUE(ctx->isOk()) << cachewrite_backend::wbMsg(ctx);
  ASSERT_NE(reply, nullptr);
  ASSERT_NE(reply->getUploadId(), nullptr);
  EXPECT_TRUE(QvfsxClientRegisterUploadIdCall::registerUpload(runtime, reply->getUploadId(), context->getTmpInodeId(),
                                                              context->getHeader()));
  EXPECT_EQ(objects.uploadsInProgress("wbk"), 1u);
  EXPECT_FALSE(objects.objectData("wbk", "open").has_value());
  const auto sent = env_.ns.requests(3047);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].fields.at("uploadId"), *reply->getUploadId());
  EXPECT_EQ(sent[0].fields.at("inodeId"), "inode-open");
  EXPECT_EQ(env_.ns.registeredUploads(),
            (std::map<std::string, std::string>{{"inode-open", *reply->getUploadId()}}));
}

}  // namespace cachewrite_backend_upload_test
