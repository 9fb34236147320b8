// The four signers against published and independently computed vectors: one table per signer.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_object_utils.h"
#include "core/signer/qvdc_aws_signer_v2.h"
#include "core/signer/qvdc_aws_signer_v4.h"
#include "core/signer/qvdc_corvane_signer_v1.h"
#include "core/signer/qvdc_corvane_signer_v4.h"
#include "core/signer/qvdc_signing_context.h"
#include "signer_test_util.h"

using namespace signertest;

namespace {

constexpr const char* kAwsAk = "AKIAIOSFODNN7EXAMPLE";
constexpr const char* kAwsSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
constexpr int64_t k20130524 = 1369353600;    // 20130524T000000Z
constexpr int64_t k20230102T10 = 1672653600;  // 20230102T100000Z

using Headers = std::vector<std::pair<std::string, std::string>>;
using Params = std::vector<std::pair<std::string, std::string>>;

struct SigV4Case {
  const char* name;
  QvoHttpMethod method;
  std::string key;
  Params params;
  Headers headers;
  std::string expectedSignature;
  std::string expectedSignedHeaders;
};

TEST(SignerVectorsTest, AwsSigV4KeyDerivation) {
  auto request = std::make_shared<QvdcObjectHttpRequest>();
  request->setObjectType(QvdcObjectType::S3);
  request->setRegion(s("us-east-1"));
  request->setService(s("iam"));
  request->setAuthCredentials(std::make_shared<QvoAuthCredentials>(s("ak"), s("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY")));
  auto key = QvdcAwsSignerV4::getSigningKey(*request, 1329264000 /* 20120215 */, false);
  EXPECT_EQ(*QvdcObjectUtils::toHEX(key, false), "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
}

TEST(SignerVectorsTest, AwsSigV4PublishedExamplesThroughPreparation) {
  const std::string emptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const SigV4Case cases[] = {
      {"get object with range", QvoHttpMethod::GET, "test.txt", {},
       {{"Range", "bytes=0-9"}, {"X-Amz-Content-Sha256", emptyHash}},
       "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41",
       "host;range;x-amz-content-sha256;x-amz-date"},
      {"put object", QvoHttpMethod::PUT, "test$file.text", {},
       {{"Date", "Fri, 24 May 2013 00:00:00 GMT"},
        {"x-amz-storage-class", "REDUCED_REDUNDANCY"},
        {"X-Amz-Content-Sha256", "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072"}},
       "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd",
       "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class"},
      {"get lifecycle", QvoHttpMethod::GET, "", {{"lifecycle", ""}}, {{"X-Amz-Content-Sha256", emptyHash}},
       "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543", "host;x-amz-content-sha256;x-amz-date"},
      {"list objects", QvoHttpMethod::GET, "", {{"max-keys", "2"}, {"prefix", "J"}},
       {{"X-Amz-Content-Sha256", emptyHash}},
       "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7", "host;x-amz-content-sha256;x-amz-date"},
      // Without a preset payload hash the signer adds Content-Length: 0 and signs it.
      {"get object, hash computed", QvoHttpMethod::GET, "test.txt", {}, {{"Range", "bytes=0-9"}},
       "f5ce209c120daef7a45e768dc9c2d188268700cf6cc0024b5fd3fe3bcf5b2e58",
       "content-length;host;range;x-amz-content-sha256;x-amz-date"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = makeRequest(QvdcObjectType::S3, c.method, "examplebucket", c.key, kAwsAk, kAwsSecret, "", k20130524);
    request->setEndpoint(s("s3.amazonaws.com"));
    request->setRegion(s("us-east-1"));
    for (const auto& [name, value] : c.params) request->addQueryParam(name, s(value));
    for (const auto& [name, value] : c.headers) request->setHeader(name, s(value));
    request->internalPrepareRequest();
    const std::string authorization = *request->getHeader("Authorization");
    EXPECT_EQ(authorization, "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
                             "SignedHeaders=" + c.expectedSignedHeaders + ", Signature=" + c.expectedSignature);
    EXPECT_EQ(*request->getHeader("X-Amz-Date"), "20130524T000000Z");
    EXPECT_EQ(*request->getHost(), "examplebucket.s3.amazonaws.com");
  }
}

struct HeaderSignerCase {
  const char* name;
  QvoHttpMethod method;
  std::string bucket;
  std::string key;
  Params params;
  Headers headers;
  std::string ak;
  std::string secret;
  std::string token;
  std::string expected;
};

TEST(SignerVectorsTest, AwsV2PublishedAndPublicAlgorithmVectorsThroughPreparation) {
  const HeaderSignerCase cases[] = {
      {"get object", QvoHttpMethod::GET, "johnsmith", "photos/puppy.jpg", {},
       {{"Date", "Tue, 27 Mar 2007 19:36:42 +0000"}}, kAwsAk, kAwsSecret, "",
       "AWS AKIAIOSFODNN7EXAMPLE:bWq2s1WEIj+Ydj0vQ697zp+IXMU="},
      {"put object", QvoHttpMethod::PUT, "johnsmith", "photos/puppy.jpg", {},
       {{"Content-Type", "image/jpeg"}, {"Date", "Tue, 27 Mar 2007 21:15:45 +0000"}}, kAwsAk, kAwsSecret, "",
       "AWS AKIAIOSFODNN7EXAMPLE:MyyxeRY7whkBe+bq8fHCL/2kKUg="},
      {"list", QvoHttpMethod::GET, "johnsmith", "", {{"prefix", "photos"}, {"max-keys", "50"}, {"marker", "puppy"}},
       {{"Date", "Tue, 27 Mar 2007 19:42:41 +0000"}}, kAwsAk, kAwsSecret, "",
       "AWS AKIAIOSFODNN7EXAMPLE:htDYFYduRNen8P9ZfE/s9SuKy0U="},
      {"acl", QvoHttpMethod::GET, "johnsmith", "", {{"acl", ""}}, {{"Date", "Tue, 27 Mar 2007 19:44:46 +0000"}},
       kAwsAk, kAwsSecret, "", "AWS AKIAIOSFODNN7EXAMPLE:c2WLPFtWHVgbEmeEG93a4cG37dM="},
      {"token and part upload", QvoHttpMethod::PUT, "alpha", "dir/a b.txt", {{"partNumber", "1"}, {"uploadId", "xyz"}},
       {{"Date", "Mon, 02 Jan 2023 10:00:00 GMT"}}, "testid", "testsecret", "tok1234567",
       "AWS testid:AfEYnDKTlDXnpxLrnfPfwbGV9KA="},
      // The public algorithm signs the value as given ("a b"), not its encoding ("a%20b").
      {"sub-resource value with a blank", QvoHttpMethod::PUT, "alpha", "dir/a b.txt",
       {{"partNumber", "1"}, {"uploadId", "a b"}}, {{"Date", "Mon, 02 Jan 2023 10:00:00 GMT"}}, "testid",
       "testsecret", "tok1234567", "AWS testid:S+3CyFfYBLp00+q3+m5b6ha3UE0="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = makeRequest(QvdcObjectType::S3, c.method, c.bucket, c.key, c.ak, c.secret, c.token, k20230102T10);
    request->setEndpoint(s("s3.amazonaws.com"));
    request->setSignerVersion(2);
    for (const auto& [name, value] : c.params) request->addQueryParam(name, s(value));
    for (const auto& [name, value] : c.headers) request->setHeader(name, s(value));
    request->internalPrepareRequest();
    EXPECT_EQ(*request->getHeader("Authorization"), c.expected);
  }
}

TEST(SignerVectorsTest, AwsV2SignsRestoreAndTaggingAsSubResources) {
  // Real S3 servers include these in the version-2 resource.
  auto request = makeRequest(QvdcObjectType::S3, QvoHttpMethod::POST, "alpha", "k", "testid", "testsecret", "", 0);
  request->setSignerVersion(2);
  request->setEndpoint(s("s3.example.test"));
  request->setHeader("Date", s("Mon, 02 Jan 2023 10:00:00 GMT"));
  request->addQueryParam("restore", s(""));
  request->addQueryParam("prefix", s("p"));
  request->internalPrepareRequest();
  std::string printed = *request->getSigningContext()->toString();
  EXPECT_NE(printed.find("/alpha/k?restore\""), std::string::npos) << printed;
  // The URL still carries every parameter.
  EXPECT_EQ(*request->getUrl(), "http://alpha.s3.example.test/k?prefix=p&restore");
}

TEST(SignerVectorsTest, VosV1GivesTheV2ValuesForTheSameInputsAndItsOwnVector) {
  const HeaderSignerCase cases[] = {
      {"get object", QvoHttpMethod::GET, "johnsmith", "photos/puppy.jpg", {},
       {{"Date", "Tue, 27 Mar 2007 19:36:42 +0000"}}, kAwsAk, kAwsSecret, "",
       "VOS AKIAIOSFODNN7EXAMPLE:bWq2s1WEIj+Ydj0vQ697zp+IXMU="},
      {"put object", QvoHttpMethod::PUT, "johnsmith", "photos/puppy.jpg", {},
       {{"Content-Type", "image/jpeg"}, {"Date", "Tue, 27 Mar 2007 21:15:45 +0000"}}, kAwsAk, kAwsSecret, "",
       "VOS AKIAIOSFODNN7EXAMPLE:MyyxeRY7whkBe+bq8fHCL/2kKUg="},
      {"bucket", QvoHttpMethod::GET, "johnsmith", "", {}, {{"Date", "Tue, 27 Mar 2007 19:42:41 +0000"}}, kAwsAk,
       kAwsSecret, "", "VOS AKIAIOSFODNN7EXAMPLE:htDYFYduRNen8P9ZfE/s9SuKy0U="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = makeRequest(QvdcObjectType::Vos, c.method, c.bucket, c.key, c.ak, c.secret, c.token, 0);
    for (const auto& [name, value] : c.headers) request->setHeader(name, s(value));
    QvdcCorvaneSignerV1::setAuthorizeHeader(*request, s(""));
    EXPECT_EQ(*request->getHeader("Authorization"), c.expected);
  }
  auto acl = makeRequest(QvdcObjectType::Vos, QvoHttpMethod::GET, "johnsmith", "", kAwsAk, kAwsSecret, "", 0);
  acl->setHeader("Date", s("Tue, 27 Mar 2007 19:44:46 +0000"));
  QvdcCorvaneSignerV1::setAuthorizeHeader(*acl, s("?acl"));
  EXPECT_EQ(*acl->getHeader("Authorization"), "VOS AKIAIOSFODNN7EXAMPLE:c2WLPFtWHVgbEmeEG93a4cG37dM=");

  // Through the preparation: Date from the clock, default Content-Type, the token header.
  auto request = makeRequest(QvdcObjectType::Vos, QvoHttpMethod::GET, "alpha", "dir/a b.txt", "testid", "testsecret",
                             "tok1234567", k20230102T10);
  request->setSignerVersion(1);
  request->setEndpoint(s("vos.example.test"));
  request->setHeader("x-vos-range-behavior", s("standard"));
  request->setHeader("Range", s("bytes=0-9"));
  request->internalPrepareRequest();
  EXPECT_EQ(*request->getHeader("Date"), "Mon, 02 Jan 2023 10:00:00 GMT");
  EXPECT_EQ(*request->getHeader("Authorization"), "VOS testid:5RzhmdIUFPEK0Ng6KA3YA8fgy5o=");
  EXPECT_EQ(*request->getUrl(), "http://alpha.vos.example.test/dir%2Fa%20b.txt");
}

TEST(SignerVectorsTest, VosV4ComputedVectorsThroughPreparation) {
  struct Case {
    const char* name;
    QvoHttpMethod method;
    std::string key;
    Params params;
    Headers headers;
    std::string token;
    std::string expectedSignature;
  };
  const Case cases[] = {
      {"get with range behaviour", QvoHttpMethod::GET, "dir/a b.txt", {},
       {{"x-vos-range-behavior", "standard"}, {"Range", "bytes=0-9"}}, "",
       "05d307df54635c3e65803c9749924dc9c3e133fca3e448727d4cfa0f68bf91b5"},
      {"part upload with token", QvoHttpMethod::PUT, "k", {{"partNumber", "1"}, {"uploadId", "a b"}}, {}, "tok1234567",
       "57133a86897dffcd2fef85258404767f7b5362840f4aba0b75e12e388d844de4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = makeRequest(QvdcObjectType::Vos, c.method, "alpha", c.key, "testid", "testsecret", c.token,
                               k20230102T10);
    request->setRegion(s("region-1"));
    request->setEndpoint(s("vos.example.test"));
    for (const auto& [name, value] : c.params) request->addQueryParam(name, s(value));
    for (const auto& [name, value] : c.headers) request->setHeader(name, s(value));
    request->internalPrepareRequest();
    EXPECT_EQ(*request->getHeader("X-Vos-Date"), "20230102T100000Z");
    EXPECT_EQ(*request->getHeader("X-Vos-Content-Sha256"), "UNSIGNED-PAYLOAD");
    EXPECT_EQ(*request->getHeader("Authorization"),
              "VOS4-HMAC-SHA256 Credential=testid/20230102/region-1/vos/xketykp_k1_gbbwppw,Signature=" +
                  c.expectedSignature);
  }
}

TEST(SignerVectorsTest, VosV4CanonicalRequestOfTheGetVector) {
  auto request = makeRequest(QvdcObjectType::Vos, QvoHttpMethod::GET, "alpha", "dir/a b.txt", "testid", "testsecret",
                             "", k20230102T10);
  request->setHeader("Content-Type", s("text/plain"));
  request->setHeader("X-Vos-Date", s("20230102T100000Z"));
  request->setHeader("x-vos-range-behavior", s("standard"));
  request->setHeader("Range", s("bytes=0-9"));
  auto payload = QvdcCorvaneSignerV4::buildHashedPayload(*request, false);
  auto cr = QvdcCorvaneSignerV4::getCanonicalRequest(*request, s(""), payload);
  EXPECT_EQ(*cr,
            "GET\n/alpha/dir/a%20b.txt\n\ncontent-type:text/plain\nx-vos-content-sha256:UNSIGNED-PAYLOAD\n"
            "x-vos-date:20230102T100000Z\nx-vos-range-behavior:standard\n\n\nUNSIGNED-PAYLOAD");
  EXPECT_EQ(*QvdcObjectUtils::SHA256_HEX(cr, false), "1dbc057eb13f038127437029892282a40aac5039675ae497e366085be6f14cf8");
}

}  // namespace
