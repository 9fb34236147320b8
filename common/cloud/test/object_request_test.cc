// The object request record: defaults, key storage per dialect, query parameters, addressing.
#include <gtest/gtest.h>

#include "core/object/qvdc_object_http_request.h"
#include "core/signer/qvdc_signing_context.h"

namespace {

QvoSharedString requestStr(const std::string& text) { return std::make_shared<std::string>(text); }

TEST(ObjectRequestTest, FreshRequest) {
  auto request = std::make_shared<QvdcObjectHttpRequest>();
  EXPECT_EQ(request->getObjectType(), QvdcObjectType::Vos);
  EXPECT_EQ(request->getSignerVersion(), 0);
  EXPECT_EQ(*request->getEndpoint(), "");
  EXPECT_EQ(*request->getRegion(), "");
  EXPECT_EQ(*request->getBucket(), "");
  EXPECT_EQ(*request->getObject(), "");
  EXPECT_EQ(request->getAuthCredentials(), nullptr);
  EXPECT_EQ(request->getUserRequestHeader(), nullptr);
  EXPECT_TRUE(request->getQueryParams().empty());
  ASSERT_NE(request->getSigningContext(), nullptr);
  EXPECT_EQ(*request->getSigningContext()->toString(),
            "{product: \"<null>\", region: \"<null>\", bucket: \"<null>\", key: \"<null>\", signTime: 0, "
            "signedHeaders: \"<null>\", stringToSign: \"<null>\"}\n");
}

TEST(ObjectRequestTest, KeyStorageAndQueryParameters) {
  auto s3 = std::make_shared<QvdcObjectHttpRequest>();
  s3->setObjectType(QvdcObjectType::S3);
  s3->setObject(requestStr("dir/a b%"));
  EXPECT_EQ(*s3->getObject(), "dir/a%20b%25");
  auto vos = std::make_shared<QvdcObjectHttpRequest>();
  vos->setObject(requestStr("dir/a b%"));
  EXPECT_EQ(*vos->getObject(), "dir/a b%");

  vos->addQueryParam("uploadId", requestStr("1"));
  vos->addQueryParam("uploadId", requestStr("2"));
  vos->addQueryParam("uploads", requestStr(""));
  EXPECT_EQ(*vos->getQueryParam("uploadId"), "2");
  EXPECT_EQ(*vos->getQueryParam("uploads"), "");
  EXPECT_EQ(vos->getQueryParam("acl"), nullptr);
}

TEST(ObjectRequestTest, SignerTypePredicates) {
  EXPECT_TRUE(QvdcSignerType::isV4(QvdcObjectType::Vos, 0));
  EXPECT_TRUE(QvdcSignerType::isV4(QvdcObjectType::S3, 4));
  EXPECT_TRUE(QvdcSignerType::isV1(QvdcObjectType::S3, 1));
  EXPECT_TRUE(QvdcSignerType::isV2(QvdcObjectType::Vos, 2));
  EXPECT_FALSE(QvdcSignerType::isV4(static_cast<QvdcObjectType>(7), 4));
  EXPECT_FALSE(QvdcSignerType::isV4(QvdcObjectType::S3, 3));
}

TEST(ObjectRequestTest, AddressingOfBothDialects) {
  struct Case {
    QvdcObjectType type;
    bool sld;
    bool https;
    std::string endpoint;
    std::string key;
    std::string host;
    std::string rootUrl;
    std::string url;
  };
  const Case cases[] = {
      {QvdcObjectType::Vos, false, false, "vos.example.test", "d/a b", "alpha.vos.example.test",
       "http://alpha.vos.example.test", "http://alpha.vos.example.test/d%2Fa%20b?uploads"},
      {QvdcObjectType::S3, false, true, "s3.example.test", "d/a b", "alpha.s3.example.test",
       "https://alpha.s3.example.test", "https://alpha.s3.example.test/d/a%20b?uploads"},
      {QvdcObjectType::Vos, true, false, "10.0.0.1:80, 10.0.0.2:80", "d/a", QvdcObjectHttpRequest::kVosSldHost,
       "http://10.0.0.1:80, 10.0.0.2:80", "http://10.0.0.1:80/alpha/d%2Fa?uploads"},
      {QvdcObjectType::S3, true, false, ",10.0.0.2:9000,10.0.0.3:9000", "", "10.0.0.2:9000",
       ",10.0.0.2:9000,10.0.0.3:9000", "http://10.0.0.2:9000/alpha/?uploads"},
  };
  for (const auto& c : cases) {
    auto request = std::make_shared<QvdcObjectHttpRequest>();
    request->setObjectType(c.type);
    request->setSecondLevelDomain(c.sld);
    request->setEnableHttps(c.https);
    request->setEndpoint(requestStr(c.endpoint));
    request->setBucket(requestStr("alpha"));
    request->setObject(requestStr(c.key));
    request->addQueryParam("uploads", requestStr(""));
    request->internalPrepareRequest();
    EXPECT_EQ(*request->getHost(), c.host) << c.url;
    EXPECT_EQ(*request->getRootUrl(), c.rootUrl) << c.url;
    EXPECT_EQ(*request->getUrl(), c.url);
  }
}

}  // namespace
