// Secrets never reach a log line or a status text: a request signed with a wrong secret is
// refused, the response composes its status text (with the signing context in front, as for
// every "SignatureDoesNotMatch"), and every log line of the run is captured at the highest
// verbosity.
#include <gtest/gtest.h>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/signer/qvdc_signing_context.h"
#include "core/vev2_glog.h"
#include "signer_test_util.h"

using namespace signertest;

namespace {

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::string all() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    text_.append(msg.payload.data(), msg.payload.size());
    text_.push_back('\n');
  }
  void flush_() override {}

 private:
  std::string text_;
};

class SignerSecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = spdlog::default_logger();
    sink_ = std::make_shared<CaptureSink>();
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
    previousV_ = FLAGS_v.load();
    FLAGS_v = 99;
  }
  void TearDown() override {
    FLAGS_v = previousV_;
    spdlog::set_default_logger(previous_);
  }

  std::shared_ptr<spdlog::logger> previous_;
  std::shared_ptr<CaptureSink> sink_;
  int32_t previousV_ = 0;
};

constexpr const char* kSecret = "Secret/Key+ThatMustNotLeak0123456789abcd";
constexpr const char* kWrongSecret = "WrongSecret/AlsoMustNotLeak987654321zyxw";
constexpr const char* kToken = "SessionTokenValue/ThatMustNotLeak=";
constexpr const char* kUserValue = "private-user-metadata-value";

struct Dialect {
  const char* name;
  QvdcObjectType type;
  int32_t version;
  const char* metaHeader;
};

TEST_F(SignerSecretsTest, RejectedSignatureDiagnosticsAndLogsHoldNoSecret) {
  const Dialect dialects[] = {{"vos v1", QvdcObjectType::Vos, 1, "x-vos-meta-owner"},
                              {"vos v4", QvdcObjectType::Vos, 0, "x-vos-meta-owner"},
                              {"s3 v2", QvdcObjectType::S3, 2, "x-amz-meta-owner"},
                              {"s3 v4", QvdcObjectType::S3, 4, "x-amz-meta-owner"}};
  for (const auto& d : dialects) {
    SCOPED_TRACE(d.name);
    auto prepare = [&d](const char* secret) {
      auto request = makeRequest(d.type, QvoHttpMethod::PUT, "alpha", "dir/k", "AKIDVISIBLE", secret, kToken,
                                 1672653600);
      request->setSignerVersion(d.version);
      request->setEndpoint(s("store.example.test"));
      request->setRegion(s("region-1"));
      request->setHeader(d.metaHeader, s(kUserValue));
      request->addQueryParam("uploadId", s("u1"));
      request->internalPrepareRequest();
      return request;
    };
    auto sent = prepare(kWrongSecret);
    auto expected = prepare(kSecret);
    // The receiving side computes another signature: a forced mismatch.
    ASSERT_NE(*sent->getHeader("Authorization"), *expected->getHeader("Authorization"));
    const std::string sentAuthorization = *sent->getHeader("Authorization");
    const size_t at = sentAuthorization.find("Signature=");
    const std::string signature = at != std::string::npos ? sentAuthorization.substr(at + 10)
                                                          : sentAuthorization.substr(sentAuthorization.rfind(':') + 1);
    ASSERT_GE(signature.size(), 20u);

    // The reply of the receiving side, as the transport reports it.
    QvdcObjectHttpResponse response;
    response.setHeader("x-vos-request-id", s("req-1"));
    response.setSigningContext(sent->getSigningContext());
    response.setStatus(2001, s("403 Forbidden SignatureDoesNotMatch"));
    const std::string diagnostic = *response.getStatus()->getErrMsg();
    ASSERT_EQ(diagnostic.rfind("[signingContext]: {", 0), 0u) << diagnostic;
    LOG(ERROR) << diagnostic;
    const std::string logs = sink_->all();

    for (const std::string& text : {diagnostic, logs}) {
      EXPECT_EQ(text.find(kSecret), std::string::npos);
      EXPECT_EQ(text.find(kWrongSecret), std::string::npos);
      EXPECT_EQ(text.find(kToken), std::string::npos);
      EXPECT_EQ(text.find(signature), std::string::npos);
    }
    // The header piece shows names, not the values that may carry secrets or user data.
    const std::string headerPiece = diagnostic.substr(diagnostic.find("header: ["));
    const std::string headerList = headerPiece.substr(0, headerPiece.find("], "));
    EXPECT_EQ(headerList.find(kUserValue), std::string::npos) << headerList;
    EXPECT_NE(headerList.find(d.metaHeader), std::string::npos) << headerList;
    // The access key id and the masked token are shown.
    EXPECT_NE(diagnostic.find("ak: \"AKIDVISIBLE\""), std::string::npos);
    EXPECT_NE(diagnostic.find("token: \"" + QvdcSigningContext::maskToken(kToken) + "\""), std::string::npos);
    EXPECT_NE(diagnostic.find("signTime: 1672653600"), std::string::npos);
  }
  // Version-1 and version-2 signers log their string to sign at this verbosity, token masked.
  const std::string logs = sink_->all();
  EXPECT_NE(logs.find("Signed Str PUT\n"), std::string::npos);
  EXPECT_NE(logs.find(QvdcSigningContext::maskToken(kToken)), std::string::npos);
}

TEST(SigningContextTest, MaskingRules) {
  EXPECT_EQ(QvdcSigningContext::maskToken("0123456789"), "012*****89");
  EXPECT_EQ(QvdcSigningContext::maskToken("abcde"), "abcde");
  EXPECT_EQ(QvdcSigningContext::maskToken("abcdef"), "abc*ef");
  EXPECT_EQ(QvdcSigningContext::maskTokenIn("x:tok1234567\ny:tok1234567", "tok1234567"), "x:tok*****67\ny:tok*****67");
  EXPECT_EQ(QvdcSigningContext::printableHeaderValue("Authorization", "AWS ak:c2lnbmF0dXJl", ""), "AWS ak:***");
  EXPECT_EQ(QvdcSigningContext::printableHeaderValue(
                "Authorization", "AWS4-HMAC-SHA256 Credential=ak/x, SignedHeaders=host, Signature=abcdef", ""),
            "AWS4-HMAC-SHA256 Credential=ak/x, SignedHeaders=host, Signature=***");
  EXPECT_EQ(QvdcSigningContext::printableHeaderValue("Content-Type", "text/plain", ""), "text/plain");
  EXPECT_EQ(QvdcSigningContext::printableHeaderValue("x-amz-copy-source", "/b/k", ""), "***");
}

TEST(SigningContextTest, TextOfAFilledContext) {
  auto request = makeRequest(QvdcObjectType::S3, QvoHttpMethod::GET, "alpha", "k", "ak", "sk", "", 1672653600);
  request->setEndpoint(s("s3.example.test"));
  request->internalPrepareRequest();
  const std::string text = *request->getSigningContext()->toString();
  EXPECT_EQ(text.rfind("{product: \"vos\", region: \"\", bucket: \"alpha\", key: \"k\", query: [], header: [", 0), 0u)
      << text;
  EXPECT_NE(text.find("ak: \"ak\", signTime: 1672653600, signedHeaders: \"content-length;host;"), std::string::npos);
  EXPECT_EQ(text.find("token: "), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text[text.size() - 2], '}');
  // Without the request the query and header pieces are left out.
  auto context = request->getSigningContext();
  request.reset();
  EXPECT_EQ(context->toString()->find("header: ["), std::string::npos);
}

}  // namespace
