// Preparing a request: repeatable (dates and signatures renewed as each dialect does, no header
// twice), the signed host equal to the Host sent, and the signers' header rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_object_utils.h"
#include "core/signer/qvdc_aws_signer_v4.h"
#include "core/signer/qvdc_corvane_signer_v4.h"
#include "core/signer/qvdc_signing_context.h"
#include "signer_test_util.h"

using namespace signertest;

namespace {

constexpr int64_t kT0 = 1672653600;  // 20230102T100000Z

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Header names compared without letter case; each must occur once.
std::multiset<std::string> headerNames(const QvdcObjectHttpRequest& request) {
  std::multiset<std::string> names;
  for (const auto& [name, value] : request.getHeaders()) names.insert(lower(name));
  return names;
}

void expectNoDuplicate(const QvdcObjectHttpRequest& request) {
  auto names = headerNames(request);
  for (const auto& name : names) EXPECT_EQ(names.count(name), 1u) << name;
}

struct RepeatCase {
  const char* name;
  QvdcObjectType type;
  int32_t version;
  const char* dateHeader;
  bool dateRenewed;
};

TEST(SignerPrepareTest, PreparingAgainRenewsDateAndSignatureWithoutDuplicatingHeaders) {
  const RepeatCase cases[] = {
      {"vos v1", QvdcObjectType::Vos, 1, "Date", true},
      {"vos v4", QvdcObjectType::Vos, 0, "X-Vos-Date", true},
      {"s3 v2", QvdcObjectType::S3, 2, "Date", false},
      {"s3 v4", QvdcObjectType::S3, 4, "X-Amz-Date", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t now = kT0;
    auto request = makeRequest(c.type, QvoHttpMethod::PUT, "alpha", "dir/a b", "ak1", "secret1", "token-one-123", 0);
    request->setSignClock([&now] { return now; });
    request->setSignerVersion(c.version);
    request->setEndpoint(s("store.example.test"));
    request->setRegion(s("region-1"));
    request->setOperation(QvdcObjectOperationType::PutObject);
    request->setEnableMd5(true);
    request->setBody(s("payload"));
    request->addQueryParam("uploadId", s("u 1"));
    request->addQueryParam("partNumber", s("2"));
    request->internalPrepareRequest();
    const auto firstHeaders = headerNames(*request);
    const std::string firstDate = *request->getHeader(c.dateHeader);
    const std::string firstAuth = *request->getHeader("Authorization");
    const std::string firstUrl = *request->getUrl();
    expectNoDuplicate(*request);

    // A credential refresh and a later clock: prepared again.
    now = kT0 + 3600;
    request->setAuthCredentials(std::make_shared<QvoAuthCredentials>(s("ak2"), s("secret2"), s("token-two-456")));
    request->internalPrepareRequest();
    expectNoDuplicate(*request);
    EXPECT_EQ(headerNames(*request), firstHeaders);
    EXPECT_EQ(*request->getUrl(), firstUrl);
    EXPECT_NE(*request->getHeader("Authorization"), firstAuth);
    if (c.dateRenewed) {
      EXPECT_NE(*request->getHeader(c.dateHeader), firstDate);
    } else {
      EXPECT_EQ(*request->getHeader(c.dateHeader), firstDate);
    }
    const std::string tokenHeader = c.type == QvdcObjectType::S3 ? "X-Amz-Security-Token" : "x-vos-security-token";
    EXPECT_EQ(*request->getHeader(tokenHeader), "token-two-456");

    // Refreshed to keys without a token: the token header goes.
    request->setAuthCredentials(std::make_shared<QvoAuthCredentials>(s("ak3"), s("secret3")));
    request->internalPrepareRequest();
    EXPECT_FALSE(request->hasHeader(tokenHeader));
    expectNoDuplicate(*request);
  }
}

TEST(SignerPrepareTest, SigV4KeepsItsPayloadHashAndAnEarlierTransportHostChangesNothing) {
  auto request = makeRequest(QvdcObjectType::S3, QvoHttpMethod::PUT, "alpha", "k", "ak", "sk", "", kT0);
  request->setEndpoint(s("s3.example.test"));
  request->setRegion(s("us-east-1"));
  request->setBody(s("hello"));
  request->internalPrepareRequest();
  EXPECT_EQ(*request->getHeader("Content-Length"), "5");
  EXPECT_EQ(*request->getHeader("X-Amz-Content-Sha256"), *QvdcObjectUtils::SHA256_HEX(s("hello"), false));
  const std::string first = *request->getHeader("Authorization");
  // A transport that added the Host header while sending leaves it on the request.
  request->setHeader("Host", request->getHost());
  request->setBody(s("changed"));  // the kept hash is reused, the body is not hashed again
  request->internalPrepareRequest();
  EXPECT_EQ(*request->getHeader("X-Amz-Content-Sha256"), *QvdcObjectUtils::SHA256_HEX(s("hello"), false));
  EXPECT_EQ(*request->getHeader("Authorization"), first);
}

TEST(SignerPrepareTest, SigV4SignsExactlyTheHostThatIsSent) {
  struct Case {
    std::string bucket;
    std::string endpoint;
  };
  // Bucket names that occur inside the endpoint text used to be signed as the bare endpoint.
  const Case cases[] = {{"s3", "s3.example.test"},    {"alpha", "alpha.example.test"}, {"east", "s3.us-east-1.amazonaws.com"},
                        {"1", "s3.us-east-1.amazonaws.com"}, {"beta", "store.example.test"}, {"", "store.example.test"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bucket + " @ " + c.endpoint);
    auto request = makeRequest(QvdcObjectType::S3, QvoHttpMethod::GET, c.bucket, "k", "ak", "sk", "", kT0);
    request->setEndpoint(s(c.endpoint));
    request->setRegion(s("us-east-1"));
    request->internalPrepareRequest();
    auto block = *QvdcAwsSignerV4::getCanonicalHeader(*request);
    EXPECT_NE(block.find("\nhost:" + *request->getHost() + "\n"), std::string::npos) << block;
    EXPECT_EQ(*request->getHost(), c.bucket.empty() ? c.endpoint : c.bucket + "." + c.endpoint);
  }
  // Second-level-domain style signs bucket + "." + the signed endpoint, or the regional host.
  auto sld = makeRequest(QvdcObjectType::S3, QvoHttpMethod::GET, "alpha", "k", "ak", "sk", "", kT0);
  sld->setSecondLevelDomain(true);
  sld->setEndpoint(s("10.0.0.1:9000"));
  sld->setRegion(s("cn-north-1"));
  EXPECT_EQ(*QvdcAwsSignerV4::getSignedHost(*sld), "alpha.s3.cn-north-1.amazonaws.com.cn");
  sld->setS3SldSignedEndpoint(s("gw.example.test"));
  EXPECT_EQ(*QvdcAwsSignerV4::getSignedHost(*sld), "alpha.gw.example.test");
}

TEST(SignerPrepareTest, SigV4HeaderRules) {
  auto request = makeRequest(QvdcObjectType::S3, QvoHttpMethod::GET, "alpha", "", "ak", "sk", "", kT0);
  request->setEndpoint(s("s3.example.test"));
  request->setRegion(s(""));
  request->setHeader("user-agent", s("lower"));
  request->setHeader("User-Agent", s("exact"));
  request->setHeader("X-Amzn-Trace-Id", s("trace"));
  request->setHeader("X-Amz-Meta-A", s(" 2 "));
  request->setHeader("x-amz-meta-a", s("1"));
  request->setHeader("x-amz-meta-runs", s("a  b   c"));
  request->internalPrepareRequest();
  const std::string auth = *request->getHeader("Authorization");
  EXPECT_NE(auth.find("SignedHeaders=content-length;host;user-agent;x-amz-content-sha256;x-amz-date;x-amz-meta-a;"
                      "x-amz-meta-runs, "),
            std::string::npos)
      << auth;
  EXPECT_NE(auth.find("/20230102//s3/aws4_request"), std::string::npos) << auth;
  auto block = *QvdcAwsSignerV4::getCanonicalHeader(*request);
  EXPECT_NE(block.find("x-amz-meta-a:1,2\n"), std::string::npos) << block;
  EXPECT_NE(block.find("x-amz-meta-runs:a b c"), std::string::npos) << block;
  EXPECT_NE(block.find("user-agent:lower\n"), std::string::npos) << block;
  EXPECT_EQ(*request->getHeader("X-Amz-Meta-A"), "2");             // trimmed on the request too
  EXPECT_EQ(*request->getHeader("x-amz-meta-runs"), "a  b   c");   // inner runs stay on the wire
  EXPECT_EQ(*request->getHeader("Content-Length"), "0");
}

TEST(SignerPrepareTest, SigV4HashesALocalFileRange) {
  char tmpl[] = "/tmp/qvdc-body-XXXXXX";
  int fd = ::mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  const std::string content = "0123456789abcdef";
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
  auto request = makeRequest(QvdcObjectType::S3, QvoHttpMethod::PUT, "alpha", "k", "ak", "sk", "", kT0);
  request->setEndpoint(s("s3.example.test"));
  request->setBodyWithLocalFile(s(tmpl), 6, 4);
  request->internalPrepareRequest();
  EXPECT_EQ(*request->getHeader("Content-Length"), "6");
  EXPECT_EQ(*request->getHeader("X-Amz-Content-Sha256"), *QvdcObjectUtils::SHA256_HEX(s("456789"), false));
  ::unlink(tmpl);
}

TEST(SignerPrepareTest, VosV4TrimsSignedValuesAndSignsNoHost) {
  auto request = makeRequest(QvdcObjectType::Vos, QvoHttpMethod::GET, "alpha", "k", "ak", "sk", "", kT0);
  request->setEndpoint(s("vos.example.test"));
  request->setHeader("x-vos-meta-runs", s("  a  b  "));
  request->setHeader("X-Vos-Meta-A", s("2"));
  request->setHeader("x-vos-meta-a", s("1"));
  request->setHeader("Range", s("bytes=0-1"));
  request->internalPrepareRequest();
  auto block = *QvdcCorvaneSignerV4::getCanonicalHeader(*request);
  EXPECT_EQ(block,
            "content-type:text/plain\nx-vos-content-sha256:UNSIGNED-PAYLOAD\nx-vos-date:20230102T100000Z\n"
            "x-vos-meta-a:1,2\nx-vos-meta-runs:a b");
  EXPECT_EQ(*request->getHeader("x-vos-meta-runs"), "a  b");
  // Empty region: an empty field in the scope.
  EXPECT_NE(request->getHeader("Authorization")->find("Credential=ak/20230102//vos/xketykp_k1_gbbwppw,Signature="),
            std::string::npos);
}

TEST(SignerPrepareTest, HeaderSignaturesSignTheTrimmedValueThatIsSent) {
  for (auto type : {QvdcObjectType::Vos, QvdcObjectType::S3}) {
    auto request = makeRequest(type, QvoHttpMethod::PUT, "alpha", "k", "ak", "sk", "tok1234567", kT0);
    request->setSignerVersion(type == QvdcObjectType::S3 ? 2 : 1);
    const std::string prefix = type == QvdcObjectType::S3 ? "x-amz-" : "x-vos-";
    request->setHeader(prefix + "meta-pad", s("  value  "));
    request->setHeader("Content-Type", s(" text/xml "));
    request->internalPrepareRequest();
    EXPECT_EQ(*request->getHeader(prefix + "meta-pad"), "value");
    EXPECT_EQ(*request->getHeader("Content-Type"), "text/xml");
    std::string printed = *request->getSigningContext()->toString();
    EXPECT_NE(printed.find("\ntext/xml\n"), std::string::npos);
  }
}

TEST(SignerPrepareTest, DialectHeadersMd5AndSignerChoice) {
  struct Case {
    const char* name;
    QvdcObjectType type;
    int32_t version;
    QvdcObjectOperationType op;
    bool md5;
    std::string authPrefix;
  };
  const Case cases[] = {
      {"vos put v4", QvdcObjectType::Vos, 0, QvdcObjectOperationType::PutObject, true, "VOS4-HMAC-SHA256 "},
      {"vos append v1", QvdcObjectType::Vos, 1, QvdcObjectOperationType::AppendObject, true, "VOS "},
      {"vos get", QvdcObjectType::Vos, 4, QvdcObjectOperationType::GetObject, false, "VOS4-HMAC-SHA256 "},
      {"vos version 2 is v4", QvdcObjectType::Vos, 2, QvdcObjectOperationType::UploadPart, true, "VOS4-HMAC-SHA256 "},
      {"s3 put v4 has no md5", QvdcObjectType::S3, 0, QvdcObjectOperationType::PutObject, false, "AWS4-HMAC-SHA256 "},
      {"s3 part v2", QvdcObjectType::S3, 2, QvdcObjectOperationType::UploadPart, true, "AWS "},
      {"s3 version 1 is v4", QvdcObjectType::S3, 1, QvdcObjectOperationType::PutObject, false, "AWS4-HMAC-SHA256 "},
      {"s3 version 3 is v4", QvdcObjectType::S3, 3, QvdcObjectOperationType::PutObject, false, "AWS4-HMAC-SHA256 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = makeRequest(c.type, QvoHttpMethod::PUT, "alpha", "k", "ak", "sk", "", kT0);
    request->setSignerVersion(c.version);
    request->setOperation(c.op);
    request->setEnableMd5(true);
    request->setBody(s(""));
    request->internalPrepareRequest();
    EXPECT_EQ(request->hasHeader("Content-MD5"), c.md5);
    if (c.md5) {
      EXPECT_EQ(*request->getHeader("Content-MD5"), "1B2M2Y8AsgTpgAmY7PhCfg==");
    }
    EXPECT_EQ(request->getHeader("Authorization")->rfind(c.authPrefix, 0), 0u) << *request->getHeader("Authorization");
    EXPECT_EQ(request->hasHeader("Content-Type"), c.type == QvdcObjectType::Vos);
  }
  // User headers: applied in the vendor dialect (replacing the default content type), not in S3.
  auto userHeaders = std::make_shared<QvoStringPairMap>();
  (*userHeaders)[s("Content-Type")] = s("application/json");
  (*userHeaders)[s("x-vos-meta-user")] = s("u");
  for (auto type : {QvdcObjectType::Vos, QvdcObjectType::S3}) {
    auto request = makeRequest(type, QvoHttpMethod::PUT, "alpha", "k", "ak", "sk", "", kT0);
    request->setUserRequestHeaders(userHeaders);
    request->internalPrepareRequest();
    EXPECT_EQ(*request->getHeader("Content-Type"), type == QvdcObjectType::Vos ? "application/json" : "");
    EXPECT_EQ(request->hasHeader("x-vos-meta-user"), type == QvdcObjectType::Vos);
  }
}

// The Host sent keeps a port that is not the scheme's default; under SigV4 in virtual-host mode
// the signed host is exactly the Host sent.
TEST(MendSignerPrepareHost, HostKeepsAPortThatIsNotTheSchemesDefault) {
  struct Case {
    bool sld;
    bool https;
    std::string endpoint;
    std::string host;
  };
  const Case cases[] = {
      {true, false, "127.0.0.1:9000", "127.0.0.1:9000"},  {true, false, "127.0.0.1:80", "127.0.0.1"},
      {true, true, "127.0.0.1:443", "127.0.0.1"},         {true, true, "127.0.0.1:80", "127.0.0.1:80"},
      {true, false, "[::1]:9000", "[::1]:9000"},          {true, false, "[::1]", "[::1]"},
      {true, false, "store.test", "store.test"},          {true, false, "store.test:9000,other:1", "store.test:9000"},
      {false, false, "127.0.0.1:9000", "alpha.127.0.0.1:9000"},
      {false, true, "store.test:8443", "alpha.store.test:8443"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint + (c.sld ? " path style" : " virtual host") + (c.https ? " https" : " http"));
    auto request = makeRequest(QvdcObjectType::S3, QvoHttpMethod::GET, "alpha", "k", "ak", "sk", "", kT0);
    request->setEndpoint(s(c.endpoint));
    request->setEnableHttps(c.https);
    request->setSecondLevelDomain(c.sld);
    request->setRegion(s("us-east-1"));
    request->internalPrepareRequest();
    ASSERT_NE(request->getHost(), nullptr);
    EXPECT_EQ(*request->getHost(), c.host);
    if (!c.sld) {
      auto block = *QvdcAwsSignerV4::getCanonicalHeader(*request);
      EXPECT_NE(block.find("host:" + c.host + "\n"), std::string::npos) << block;
    }
  }
}

}  // namespace
