// Cache key of the object HTTP options: what separates clients and what must not.
#include <gtest/gtest.h>

#include "core/object/qvdc_object_http_options.h"

namespace {

// Checks the text of the cache key built from the HTTP options, and how the options are set and
// copied. Some tests compare the whole key, which fixes the order and spelling of its parts;
// others change fields and look only at whether two keys stay equal. A small credentials stub
// supplies the provider's part of the key.
QvoSharedString optionsStr(const std::string& text) { return std::make_shared<std::string>(text); }

// Returns whatever key it was given, null included, so a test controls the last part of the
// options' key.
class KeyedCredentials : public QvoAuthCredentialsProviderOptions {
 public:
  explicit KeyedCredentials(std::shared_ptr<std::string> key) : key_(std::move(key)) {}
  std::string type() const override { return "TEST"; }
  std::string getProviderType() const override { return "TEST"; }
  std::shared_ptr<std::string> getCacheKey() const override { return key_; }

 private:
  std::shared_ptr<std::string> key_;
};

TEST(ObjectOptionsTest, DefaultKey) {
  QvdcObjectHttpOptions options;
  // A null endpoint is written out as "<null>" and a missing provider as EMPTY_CREDENTIAL.
  // Switches that are off, such as HTTPS and MD5, add nothing.
  EXPECT_EQ(*options.getCacheKey(), "ENDPOINT:<null>;TIMEOUT:30000;CRC64;VOS:V4;EMPTY_CREDENTIAL");
  EXPECT_STREQ(options.type(), "QvdcObjectHttpClient");
}

TEST(ObjectOptionsTest, EveryKeyedFieldInOrder) {
  QvdcObjectHttpOptions options(optionsStr("ep.example"), std::make_shared<KeyedCredentials>(optionsStr("PROVIDER:x")));
  options.setTimeout(1234);
  options.setEnableHttps(true);
  options.setEnableCrc64(false);
  options.setEnableMd5(true);
  options.setObjectType(QvdcObjectType::S3);
  options.setSignerVersion(2);
  options.setSecondLevelDomain(true);
  options.setTenant(optionsStr("t1"));
  EXPECT_EQ(*options.getCacheKey(), "ENDPOINT:ep.example;TIMEOUT:1234;HTTPS;MD5;S3:V2;SLD;TENANT:t1;PROVIDER:x");
  options.setTenant(optionsStr(""));
  options.setCredentialProviderOptions(std::make_shared<KeyedCredentials>(nullptr));
  // An empty tenant drops its part altogether. A provider whose key is null adds nothing after the
  // last semicolon, which still differs from having no provider.
  EXPECT_EQ(*options.getCacheKey(), "ENDPOINT:ep.example;TIMEOUT:1234;HTTPS;MD5;S3:V2;SLD;");
}

// Version 0 selects V4 in both dialects and 2 selects V2. Numbers without a scheme of their own
// fall to V1, such as 3 for S3 and 7 for Vos.
TEST(ObjectOptionsTest, SignerVersionTable) {
  struct Case {
    QvdcObjectType type;
    int32_t version;
    const char* part;
  };
  const Case cases[] = {
      {QvdcObjectType::Vos, 0, ";VOS:V4"}, {QvdcObjectType::Vos, 4, ";VOS:V4"}, {QvdcObjectType::Vos, 2, ";VOS:V2"},
      {QvdcObjectType::S3, 2, ";S3:V2"},   {QvdcObjectType::S3, 1, ";S3:V1"},   {QvdcObjectType::S3, 3, ";S3:V1"},
      {QvdcObjectType::S3, 0, ";S3:V4"},   {QvdcObjectType::Vos, 7, ";VOS:V1"},
  };
  for (const auto& c : cases) {
    QvdcObjectHttpOptions options;
    options.setObjectType(c.type);
    options.setSignerVersion(c.version);
    EXPECT_NE(options.getCacheKey()->find(c.part), std::string::npos) << c.version << " " << *options.getCacheKey();
  }
}

// Region, retry count, signed endpoint and request headers must not change the key, so options
// that differ only in these share it.
TEST(ObjectOptionsTest, UnkeyedFieldsShareAKeyAndTheMapSeparates) {
  QvdcObjectHttpOptions a(optionsStr("ep"), nullptr);
  QvdcObjectHttpOptions b(optionsStr("ep"), nullptr);
  b.setRegion(optionsStr("r1"));
  b.setRetryCount(9);
  b.setS3SldSignedEndpoint(optionsStr("signed"));
  auto headers = std::make_shared<QvdcObjectHttpOptions::HeaderMap>();
  (*headers)["x-vos-meta-a"] = optionsStr("1");
  b.setRequestHeaders(headers);
  EXPECT_EQ(*a.getCacheKey(), *b.getCacheKey());

  b.setString("fs.vos.something", "1");
  EXPECT_NE(b.getCacheKey()->find(";HASH="), std::string::npos);
  QvdcObjectHttpOptions c(optionsStr("ep"), nullptr);
  c.setString("fs.vos.something", "2");
  // The endpoints match and the extra fields set on b are not part of the key, so the difference
  // comes from the map's values, "1" against "2".
  EXPECT_NE(*b.getCacheKey(), *c.getCacheKey());
}

TEST(ObjectOptionsTest, RegionKeepsEarlierValueAndCopyIsDeep) {
  auto options = std::make_shared<QvdcObjectHttpOptions>(optionsStr("ep"), std::make_shared<KeyedCredentials>(optionsStr("k")));
  options->setRegion(optionsStr("r1"));
  // Empty and null are ignored, so a region once set cannot be cleared through the setter.
  options->setRegion(optionsStr(""));
  options->setRegion(nullptr);
  EXPECT_EQ(*options->getRegion(), "r1");
  auto headers = std::make_shared<QvdcObjectHttpOptions::HeaderMap>();
  (*headers)["h"] = optionsStr("v");
  options->setRequestHeaders(headers);
  options->setSignerVersion(2);
  options->setTimeout(77);

  // The copy gets its own endpoint string and its own header map, but shares the provider and the
  // header value strings. Adding a header to one side leaves the other alone; changing a value
  // string in place shows in both.
  QvdcObjectHttpOptions copy(options);
  EXPECT_EQ(*copy.getCacheKey(), *options->getCacheKey());
  EXPECT_NE(copy.getEndpoint().get(), options->getEndpoint().get());
  EXPECT_EQ(copy.getCredentialProviderOptions(), options->getCredentialProviderOptions());
  EXPECT_NE(copy.getRequestHeaders().get(), headers.get());
  EXPECT_EQ(copy.getRequestHeaders()->at("h").get(), headers->at("h").get());
  EXPECT_EQ(copy.getTimeout(), 77);

  // A null source gives the defaults. The braces matter: with parentheses the line would declare a
  // function.
  QvdcObjectHttpOptions fromNull(std::shared_ptr<QvdcObjectHttpOptions>{});
  EXPECT_EQ(*fromNull.getCacheKey(), *QvdcObjectHttpOptions().getCacheKey());
}

}  // namespace
