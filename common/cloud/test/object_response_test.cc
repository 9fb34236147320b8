// Status text of the object response.
#include <gtest/gtest.h>

#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/object/qvdc_object_utils.h"
#include "core/qvo_auth_credentials.h"
#include "core/signer/qvdc_signing_context.h"

namespace {

QvoSharedString responseStr(const std::string& text) { return std::make_shared<std::string>(text); }

TEST(ObjectResponseTest, SuccessKeepsItsMessage) {
  QvdcObjectHttpResponse response;
  response.setHeader("x-vos-request-id", responseStr("req-1"));
  response.setStatus(0, responseStr("fine"));
  EXPECT_EQ(*response.getStatus()->getErrMsg(), "fine");
  ASSERT_NE(response.getObjectStatus(), nullptr);
}

TEST(ObjectResponseTest, FailureGetsRequestIdCodeAndDocumentOnce) {
  QvdcObjectHttpResponse response;
  response.setStatus(2001, responseStr("404 Not Found"));
  EXPECT_EQ(*response.getStatus()->getErrMsg(), "404 Not Found [RequestId]: ");
  EXPECT_EQ(*response.getStatus()->getErrMsg(), "404 Not Found [RequestId]: ");

  QvdcObjectHttpResponse head;
  head.setHeader("x-vos-request-id", responseStr("req-2"));
  head.setHeader("x-vos-ec", responseStr("0026-00000001"));
  head.setHeader("x-vos-err", responseStr(QvdcObjectUtils::base64Encode("<Error><Code>NoSuchKey</Code>\r\nforged</Error>")));
  head.setStatus(2001, responseStr("404 Not Found"));
  const std::string text = *head.getStatus()->getErrMsg();
  EXPECT_EQ(text,
            "404 Not Found [RequestId]: req-2 [EC]: 0026-00000001 [Error]: <Error><Code>NoSuchKey</Code>\\x0D\\x0Aforged"
            "</Error>");
  EXPECT_EQ(*head.getStatus()->getErrMsg(), text);

  QvdcObjectHttpResponse withBody;
  withBody.setHeader("x-vos-err", responseStr(QvdcObjectUtils::base64Encode("doc")));
  withBody.setBody(responseStr("<Error/>"));
  withBody.setStatus(2001, responseStr("400 Bad Request"));
  EXPECT_EQ(withBody.getStatus()->getErrMsg()->find("[Error]"), std::string::npos);

  QvdcObjectHttpResponse undecodable;
  undecodable.setHeader("x-vos-err", responseStr("!!"));
  undecodable.setStatus(2001, responseStr("x"));
  EXPECT_EQ(*undecodable.getStatus()->getErrMsg(), "x [RequestId]: ");
}

TEST(ObjectResponseTest, RejectedSignaturePutsTheSigningContextInFront) {
  auto request = std::make_shared<QvdcObjectHttpRequest>();
  request->setBucket(responseStr("alpha"));
  request->setEndpoint(responseStr("store.example.test"));
  request->setAuthCredentials(std::make_shared<QvoAuthCredentials>(responseStr("ak"), responseStr("hidden-secret"), responseStr("tok1234567")));
  request->internalPrepareRequest();

  QvdcObjectHttpResponse plain;
  plain.setStatus(2001, responseStr("403 Forbidden SignatureDoesNotMatch"));
  EXPECT_EQ(plain.getStatus()->getErrMsg()->find("[signingContext]"), std::string::npos);

  QvdcObjectHttpResponse response;
  response.setSigningContext(request->getSigningContext());
  response.setStatus(2001, responseStr("403 Forbidden SignatureDoesNotMatch"));
  const std::string text = *response.getStatus()->getErrMsg();
  EXPECT_EQ(text.rfind("[signingContext]: {product: \"vos\"", 0), 0u) << text;
  EXPECT_NE(text.find("}\n403 Forbidden SignatureDoesNotMatch [RequestId]: "), std::string::npos) << text;
  EXPECT_EQ(text.find("hidden-secret"), std::string::npos);
  EXPECT_EQ(text.find("tok1234567"), std::string::npos);
  EXPECT_EQ(*response.getStatus()->getErrMsg(), text);

  response.reset();
  EXPECT_TRUE(response.isOk());
  EXPECT_EQ(response.getRetryCnt(), 0);
  EXPECT_EQ(*response.getBody(), "");
}

}  // namespace
