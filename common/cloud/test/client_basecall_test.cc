// The base of the REST calls: options into a new request, the client from the service, the status
// on the handle context, and the reconcile step of requests that are not idempotent, against the
// fake object store with replies lost after the store did the work.

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/object/qvdc_object_http_base_call.h"
#include "core/object/qvdc_object_http_client.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/object/qvdc_object_utils.h"
#include "core/qvo_handle_ctx.h"
#include "helpers/client_test_support.h"
#include "runtime/coro/sync_await.h"
#include "testing/fake_object_store.h"
#include "testing/log_capture.h"

namespace {

using client_test::fixedKeys;
using client_test::optionsFor;
using qvo::testing::FakeFault;
using qvo::testing::FakeObjectStore;
using qvo::testing::ObjectDialect;

// A call made the way the REST calls make theirs: a request of the options' dialect with the
// operation set, then the options copied in.
class TestCall : public QvdcObjectHttpBaseCall {
 public:
  // The default member initialisers have already made the request and response when this body
  // runs, so the body can fill the request at once. It reads the dialect through getOptions()
  // rather than the parameter because nullptr is accepted: the base then supplies default options.
  // The options are copied in here, so a test finishes setting them up before it builds the call.
  TestCall(std::shared_ptr<QvdcObjectHttpOptions> options, QvdcObjectOperationType operation, QvoHttpMethod method)
      : QvdcObjectHttpBaseCall(std::move(options)) {
    request->setObjectType(getOptions()->getObjectType());
    request->setOperation(operation);
    request->setMethod(method);
    initRequestWithOptions(request);
  }

  // Reports its outcome through ctx alone. When no client can be had, getObjectHttpClient has
  // already put the error on ctx, so this returns with the response untouched.
  void execute(const std::shared_ptr<QvoHandleCtx>& ctx) {
    auto client = getObjectHttpClient(ctx);
    if (client == nullptr) return;
    send(client, ctx, request, response);
  }

  // Tests go on filling this request (bucket, key, query, body, reconciler) between construction
  // and execute, and read the response afterwards.
  std::shared_ptr<QvdcObjectHttpRequest> request = std::make_shared<QvdcObjectHttpRequest>();
  std::shared_ptr<QvdcObjectHttpResponse> response = std::make_shared<QvdcObjectHttpResponse>();
};

// Hex digest in the same form the fake store uses inside its quoted ETags, so a stored object's
// ETag equals this text with a quote on either side.
std::string md5Hex(const std::string& data) {
  return *QvdcObjectUtils::toHEX(QvdcObjectUtils::md5(data.data(), data.size()), false);
}

// Null options are replaced by defaults that carry no endpoint and no credential provider.
// Building the call therefore succeeds, and the failure appears in execute, when a client is asked
// for.
TEST(BaseCall, DefaultOptionsGiveNoClientAndSendNothing) {
  qvo::testing::LogCapture log;
  TestCall call(nullptr, QvdcObjectOperationType::GetObject, QvoHttpMethod::GET);
  EXPECT_EQ(call.getOptions()->getObjectType(), QvdcObjectType::Vos);
  EXPECT_EQ(call.getOptions()->getSignerVersion(), 0);
  EXPECT_TRUE(call.getOptions()->getEnableCrc64());
  EXPECT_EQ(call.getOptions()->getEndpoint(), nullptr);
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  call.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 1001);
  EXPECT_EQ(*ctx->getErrMsg(), "credential provider options is null");
  EXPECT_TRUE(log.contains("getHttpClient failed"));
}

// The code is the same 1001 as for missing credentials, so the message is what tells the two
// causes apart. The options here are complete, which leaves the null service as the cause.
TEST(BaseCall, NoClientServiceIs1001) {
  TestCall call(optionsFor("e.example", QvdcObjectType::Vos, fixedKeys("AK", "S")), QvdcObjectOperationType::GetObject,
                QvoHttpMethod::GET);
  // Taking the service away after construction is enough to make execute fail, because the client
  // is looked up when the call runs and not when it is built.
  call.setClientService(nullptr);
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  call.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 1001);
  EXPECT_EQ(*ctx->getErrMsg(), "Failed to get QvdcObjectClientService, please check your configuration.");
}

// Covers the copy done in the constructor, one dialect and region choice per row, and then
// checkRequestEndpoint on its own.
TEST(BaseCall, OptionsGoIntoTheRequest) {
  struct Case {
    QvdcObjectType dialect;
    std::string endpoint;
    std::string region;  // options region
    std::string sldSigned;
    std::string expectedRegion;
  };
  // The expected region is the options' one when it has text, otherwise the one named in the
  // endpoint. In row two the empty region gives way to "us-west-2" from
  // "s3.us-west-2.amazonaws.com"; in row three "eu-central-1" wins over that same endpoint.
  const std::vector<Case> cases = {
      {QvdcObjectType::Vos, "e.example", "region-7", "", "region-7"},
      {QvdcObjectType::S3, "s3.us-west-2.amazonaws.com", "", "", "us-west-2"},
      {QvdcObjectType::S3, "s3.us-west-2.amazonaws.com", "eu-central-1", "s3.signed.example", "eu-central-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint + " " + c.region);
    auto options = optionsFor(c.endpoint, c.dialect, fixedKeys("AK", "S"));
    // An empty region is passed as a pointer to an empty string, not as null, so row two exercises
    // the empty case.
    options->setRegion(std::make_shared<std::string>(c.region));
    options->setS3SldSignedEndpoint(std::make_shared<std::string>(c.sldSigned));
    options->setSecondLevelDomain(true);
    options->setEnableHttps(true);
    options->setEnableMd5(true);
    options->setSignerVersion(2);
    auto headers = std::make_shared<QvdcObjectHttpOptions::HeaderMap>();
    (*headers)["x-vos-meta-a"] = std::make_shared<std::string>("1");
    options->setRequestHeaders(headers);
    TestCall call(options, QvdcObjectOperationType::PutObject, QvoHttpMethod::PUT);
    const auto& r = *call.request;
    EXPECT_EQ(*r.getEndpoint(), c.endpoint);
    EXPECT_EQ(*r.getRegion(), c.expectedRegion);
    EXPECT_EQ(*r.getS3SldSignedEndpoint(), c.sldSigned);  // empty stays the request's empty string
    EXPECT_TRUE(r.isSecondLevelDomain());
    EXPECT_TRUE(r.enableHttps());
    EXPECT_TRUE(r.enableMd5());
    EXPECT_EQ(r.getSignerVersion(), 2);
    ASSERT_NE(r.getUserRequestHeader(), nullptr);
    // This has to stop the test on failure, because the next line dereferences begin(), which is
    // not allowed on an empty map.
    ASSERT_EQ(r.getUserRequestHeader()->size(), 1u);
    // The request's map holds its keys behind pointers, unlike the options' map, which is indexed
    // by text. The key is therefore compared through a dereference instead of being looked up.
    EXPECT_EQ(*r.getUserRequestHeader()->begin()->first, "x-vos-meta-a");
  }
  // The request's endpoint falls back to the options' one.
  TestCall call(optionsFor("fallback.example", QvdcObjectType::Vos, fixedKeys("AK", "S")),
                QvdcObjectOperationType::GetObject, QvoHttpMethod::GET);
  // Starts null and is passed by reference, so checkRequestEndpoint can fill it in. The second
  // call passes a value that is already set and expects it unchanged.
  QvoSharedString endpoint;
  call.checkRequestEndpoint(endpoint);
  EXPECT_EQ(*endpoint, "fallback.example");
  endpoint = std::make_shared<std::string>("own.example");
  call.checkRequestEndpoint(endpoint);
  EXPECT_EQ(*endpoint, "own.example");
}

// The expected value is computed here independently of multipartEtag. The first ETag is passed
// with its quotes and the second bare, since both spellings have to be accepted; text that is no
// MD5 gives an empty result instead of a wrong ETag.
TEST(BaseCall, MultipartEtagIsTheStoresForm) {
  // MD5 over the binary part digests, then the part count.
  const std::string a = md5Hex("part one"), b = md5Hex("part two");
  std::string binary;
  for (const auto& hex : {a, b}) {
    // Two hex digits make one byte, for example "0f" becomes 15. Each 32-digit digest shrinks to
    // 16 bytes, so the hash below runs over 32 bytes and not over 64 characters of text.
    for (size_t i = 0; i < hex.size(); i += 2) binary.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  EXPECT_EQ(QvdcObjectHttpBaseCall::multipartEtag({"\"" + a + "\"", b}), md5Hex(binary) + "-2");
  EXPECT_EQ(QvdcObjectHttpBaseCall::multipartEtag({"not-an-md5"}), "");
}

// Requests that are not idempotent, their replies lost after the store did the work.
class Reconcile : public ::testing::TestWithParam<ObjectDialect> {
 protected:
  // This fixture has no recording clock, so any back-off would really wait; an interval of 1 keeps
  // that short. The keys match the one credential given to store_, so failures in these tests come
  // from the injected faults or from conflicts and not from signing.
  void SetUp() override {
    options_ = optionsFor(store_.endpoint(), dialect_, fixedKeys("AK", "SECRET"));
    options_->setRetryInterval(1);
  }

  // Builds a call on bucket "alpha" without sending it. The caller adds query parameters, body and
  // reconciler first, then runs execute. The calls of one test share options_.
  std::unique_ptr<TestCall> call(QvdcObjectOperationType operation, QvoHttpMethod method, const std::string& key) {
    auto c = std::make_unique<TestCall>(options_, operation, method);
    c->request->setBucket(std::make_shared<std::string>("alpha"));
    c->request->setObject(std::make_shared<std::string>(key));
    return c;
  }

  // Starts a multipart upload of two parts; returns the upload id and the part ETags.
  std::string uploadTwoParts(const std::string& key, std::vector<std::string>& etags) {
    auto init = call(QvdcObjectOperationType::InitiateMultipartUpload, QvoHttpMethod::POST, key);
    // A null value adds the parameter as a bare name, which is how the multipart protocol marks an
    // initiate request.
    init->request->addQueryParam("uploads", nullptr);
    auto ctx = std::make_shared<QvdcStoreHandleCtx>();
    init->execute(ctx);
    EXPECT_TRUE(ctx->isOk()) << ctx->getStatus()->toString();
    std::smatch m;
    // The body is kept in a named string because the match results point into it and are read
    // again when the upload id is taken out.
    const std::string body = *init->response->getBody();
    EXPECT_TRUE(std::regex_search(body, m, std::regex("<UploadId>([^<]+)</UploadId>"))) << body;
    const std::string uploadId = m[1];
    // Part numbers start at 1. The ETags are collected in part order, which matters because
    // multipartEtag hashes the digests in the order given.
    for (int n = 1; n <= 2; ++n) {
      auto part = call(QvdcObjectOperationType::UploadPart, QvoHttpMethod::PUT, key);
      part->request->addQueryParam("partNumber", std::make_shared<std::string>(std::to_string(n)));
      part->request->addQueryParam("uploadId", std::make_shared<std::string>(uploadId));
      // Part number and key go into the content, so the parts have different ETags and uploads
      // under different keys do not look alike.
      part->request->setBody(std::make_shared<std::string>("part " + std::to_string(n) + " of " + key));
      part->execute(ctx);
      EXPECT_TRUE(ctx->isOk()) << ctx->getStatus()->toString();
      etags.push_back(*part->response->getHeader("ETag"));
    }
    return uploadId;
  }

  // Must stay declared before dialect_, whose initialiser reads it: members are initialised in
  // declaration order.
  client_test::LoopbackStore store_{GetParam(), {{"AK", "SECRET", "", false}}};
  QvdcObjectType dialect_ = store_.dialect();
  std::shared_ptr<QvdcObjectHttpOptions> options_;
};

// Runs the same lost reply twice, without and with the reconcile step, to show that the step
// changes what the caller is told and not what the store did.
TEST_P(Reconcile, CompletedUploadWhoseReplyWasLostIsSuccess) {
  for (bool withStep : {false, true}) {
    SCOPED_TRACE(withStep ? "with reconcile step" : "without");
    // A key of its own for each pass, so the second pass cannot find the object the first one
    // completed.
    const std::string key = withStep ? "big-2" : "big-1";
    std::vector<std::string> etags;
    const std::string uploadId = uploadTwoParts(key, etags);
    auto complete = call(QvdcObjectOperationType::CompleteMultipartUpload, QvoHttpMethod::POST, key);
    complete->request->addQueryParam("uploadId", std::make_shared<std::string>(uploadId));
    complete->request->setBody(std::make_shared<std::string>(
        "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>" + etags[0] +
        "</ETag></Part><Part><PartNumber>2</PartNumber><ETag>" + etags[1] + "</ETag></Part></CompleteMultipartUpload>"));
    if (withStep) {
      // The expected ETag can be worked out before sending because the part ETags are known. The
      // last argument is -1 where the put test passes a byte count, and the check still succeeds
      // on this 30-byte object, so no size is demanded here.
      complete->setReconciler(complete->objectHolds(std::make_shared<std::string>("alpha"),
                                                    std::make_shared<std::string>(key),
                                                    QvdcObjectHttpBaseCall::multipartEtag(etags), -1));
    }
    // Queued only now because initiating the upload is a POST as well and would have used up the
    // fault. The journal is cleared for the same reason: the count below must cover the completion
    // alone.
    store_->server().addFaults("POST", "/", {FakeFault::resetAfterHandling()});
    store_->server().clearJournal();
    auto ctx = std::make_shared<QvdcStoreHandleCtx>();
    complete->execute(ctx);
    // The upload was completed either way; only the reconcile step finds out.
    EXPECT_TRUE(store_->objectData("alpha", key).has_value());
    EXPECT_EQ(store_->server().countRequests("POST"), 1u);  // never replayed
    if (withStep) {
      EXPECT_TRUE(ctx->isOk()) << ctx->getStatus()->toString();
      EXPECT_TRUE(complete->isReconciled());
      // Drops the opening quote and takes 34 characters: 32 hex digits plus "-2". substr(1) throws
      // on an empty string, so this relies on the reconcile step having put an ETag into the
      // response.
      EXPECT_EQ(QvdcObjectHttpBaseCall::multipartEtag(etags),
                QvoStrUtil::toStrAllowingEmtpy(complete->response->getHeader("ETag")).substr(1, 34));
      // The single HEAD is the probe. The reply to the POST was lost, so the ETag checked above
      // can only have come from this request.
      EXPECT_EQ(store_->server().countRequests("HEAD"), 1u);
    } else {
      EXPECT_FALSE(ctx->isOk());
      EXPECT_FALSE(complete->isReconciled());
    }
  }
}

TEST_P(Reconcile, StepFindingOtherContentKeepsTheFailure) {
  // A lost reply, but the object holds something else: the failure stands.
  std::vector<std::string> etags;
  const std::string uploadId = uploadTwoParts("other", etags);
  auto complete = call(QvdcObjectOperationType::CompleteMultipartUpload, QvoHttpMethod::POST, "other");
  complete->request->addQueryParam("uploadId", std::make_shared<std::string>(uploadId));
  // Completes the upload with part 1 alone, so the stored object's ETag is built from one digest
  // and ends in "-1".
  complete->request->setBody(std::make_shared<std::string>(
      "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>" + etags[0] +
      "</ETag></Part></CompleteMultipartUpload>"));
  // Expects the ETag of both parts, ending in "-2". The probe finds an object under the key but
  // with another ETag, and mere existence must not count as success.
  complete->setReconciler(complete->objectHolds(std::make_shared<std::string>("alpha"),
                                                std::make_shared<std::string>("other"),
                                                QvdcObjectHttpBaseCall::multipartEtag(etags), -1));
  store_->server().addFaults("POST", "/", {FakeFault::resetAfterHandling()});
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  complete->execute(ctx);
  EXPECT_FALSE(ctx->isOk());
  EXPECT_FALSE(complete->isReconciled());
}

// Covers the tests declared under the name Reconcile. Those declared through the alias
// VosReconcile register as a suite of their own and are instantiated separately at the end, for
// one dialect.
INSTANTIATE_TEST_SUITE_P(Dialects, Reconcile, ::testing::Values(ObjectDialect::kVos, ObjectDialect::kS3));

using VosReconcile = Reconcile;

// First a put that was stored but lost its reply, then a put that met a real conflict. The
// reconcile step may turn the first into success but must leave the second alone.
TEST_P(VosReconcile, ForbidOverwritePutWhoseReplyWasLostIsSuccess) {
  const std::string data = "written once";
  for (bool withStep : {false, true}) {
    SCOPED_TRACE(withStep ? "with reconcile step" : "without");
    const std::string key = withStep ? "once-2" : "once-1";
    auto put = call(QvdcObjectOperationType::PutObject, QvoHttpMethod::PUT, key);
    put->request->setHeader("x-vos-forbid-overwrite", std::make_shared<std::string>("true"));
    put->request->setBody(std::make_shared<std::string>(data));
    if (withStep) {
      // An object stored by one put has the plain MD5 of its data as ETag, without a part count.
      // The size is checked too, here 12 bytes for "written once".
      put->setReconciler(put->objectHolds(std::make_shared<std::string>("alpha"), std::make_shared<std::string>(key),
                                          md5Hex(data), static_cast<int64_t>(data.size())));
    }
    // Stored, reply lost. Sent again it would meet FileAlreadyExists: it is not sent again.
    store_->server().addFaults("PUT", "/", {FakeFault::resetAfterHandling()});
    // Forgets the recorded requests but leaves the fault just queued in place.
    store_->server().clearJournal();
    auto ctx = std::make_shared<QvdcStoreHandleCtx>();
    put->execute(ctx);
    EXPECT_EQ(store_->server().countRequests("PUT"), 1u);
    EXPECT_EQ(store_->objectData("alpha", key), data);
    if (withStep) {
      EXPECT_TRUE(ctx->isOk()) << ctx->getStatus()->toString();
      EXPECT_TRUE(put->isReconciled());
      // The put's own reply never arrived, so this ETag was filled in from the probe. A caller can
      // read it as if the put had answered normally.
      EXPECT_EQ(QvoStrUtil::toStrAllowingEmtpy(put->response->getHeader("ETag")), "\"" + md5Hex(data) + "\"");
    } else {
      EXPECT_FALSE(ctx->isOk());
    }
  }
  // Someone else's object under the key, no reply lost: the conflict is reported, with no probe.
  store_->putObject("alpha", "taken", "not ours");
  auto put = call(QvdcObjectOperationType::PutObject, QvoHttpMethod::PUT, "taken");
  put->request->setHeader("x-vos-forbid-overwrite", std::make_shared<std::string>("true"));
  put->request->setBody(std::make_shared<std::string>(data));
  // The step is armed here as well, so the absence of a HEAD below means it was not consulted: the
  // store gave a definite answer, which leaves nothing to find out.
  put->setReconciler(put->objectHolds(std::make_shared<std::string>("alpha"), std::make_shared<std::string>("taken"),
                                      md5Hex(data), static_cast<int64_t>(data.size())));
  store_->server().clearJournal();
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  put->execute(ctx);
  EXPECT_NE(ctx->getStatus()->toString().find("FileAlreadyExists"), std::string::npos);
  EXPECT_EQ(store_->server().countRequests("HEAD"), 0u);
  EXPECT_EQ(store_->objectData("alpha", "taken"), "not ours");
}

TEST_P(VosReconcile, AppendWhoseReplyWasLostIsCheckedNotReplayed) {
  // Sends one append to "log" and returns the status code, 0 meaning success, together with
  // whether the reconcile step supplied that success.
  auto append = [&](int64_t position, const std::string& data, bool withStep) {
    auto c = call(QvdcObjectOperationType::AppendObject, QvoHttpMethod::POST, "log");
    c->request->addQueryParam("append", nullptr);
    c->request->addQueryParam("position", std::make_shared<std::string>(std::to_string(position)));
    c->request->setBody(std::make_shared<std::string>(data));
    if (withStep) {
      // The step compares the object with where this append should have brought it: position plus
      // size, for example 6 + 7 = 13 for "second;".
      c->setReconciler(c->appendReached(std::make_shared<std::string>("alpha"), std::make_shared<std::string>("log"),
                                        position, static_cast<int64_t>(data.size()), ""));
    }
    auto ctx = std::make_shared<QvdcStoreHandleCtx>();
    c->execute(ctx);
    return std::make_pair(ctx->getStatus()->code(), c->isReconciled());
  };
  // A plain success leaves the reconciled flag false even with a step set, since the store's own
  // reply settled the matter.
  EXPECT_EQ(append(0, "first;", true), std::make_pair(0, false));
  store_->server().addFaults("POST", "/", {FakeFault::resetAfterHandling()});
  store_->server().clearJournal();
  // Position 6 is the length of "first;". The data goes in and the reply is lost, so the probe
  // finds 13 bytes and the result is success with the flag set.
  EXPECT_EQ(append(6, "second;", true), std::make_pair(0, true));
  EXPECT_EQ(store_->server().countRequests("POST"), 1u);  // appended once, never twice
  EXPECT_EQ(store_->objectData("alpha", "log"), "first;second;");
  // Without the step the same loss is reported as a failure although the data went in.
  store_->server().addFaults("POST", "/", {FakeFault::resetAfterHandling()});
  // Starts at 13 and brings the object to 19 bytes despite the reported failure, which is why the
  // next append uses position 19.
  auto [code, reconciled] = append(13, "third;", false);
  EXPECT_NE(code, 0);
  EXPECT_FALSE(reconciled);
  EXPECT_EQ(store_->objectData("alpha", "log"), "first;second;third;");
  // A lost reply of an append that did not go in (position taken by another writer) stays failed.
  store_->server().addFaults("POST", "/", {FakeFault::resetBeforeReply()});
  // This fault drops the connection without the append being done. The object stays at 19 bytes,
  // short of 19 + 7 = 26, so the step cannot confirm it.
  EXPECT_NE(append(19, "fourth;", true).first, 0);
  EXPECT_EQ(store_->objectData("alpha", "log"), "first;second;third;");
}

// One dialect only, because these tests use the x-vos-forbid-overwrite header and the append
// operation.
INSTANTIATE_TEST_SUITE_P(Vos, VosReconcile, ::testing::Values(ObjectDialect::kVos));

}  // namespace
