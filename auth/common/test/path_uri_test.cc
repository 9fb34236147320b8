// Storage URIs as the authorization client parses them, the layered store settings and static
// credentials of a path, the local user and the network-error test.
#include <gtest/gtest.h>

#include <cstring>

#include "auth/common/qvauth_common_util.h"
#include "auth/common/qvauth_file_store_conf.h"
#include "auth/common/qvauth_path.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/qvo_status.h"
#include "testing/log_capture.h"

namespace {

std::shared_ptr<QvauthPath> uriPath(const char* text) {
  return std::make_shared<QvauthPath>(std::make_shared<std::string>(text));
}

// One URI and what each getter must return for it. A port of -1 means that none was given, and
// invalid rows expect empty strings throughout.
struct UriRow {
  const char* text;
  bool valid;
  const char* scheme;
  const char* host;
  int port;
  const char* bucket;
  const char* endpoint;  // getEndpoint (with ":port" when a port is set)
  const char* rawPath;
  const char* path;
  const char* query;
  const char* key;
};

class PathUriTable : public ::testing::TestWithParam<UriRow> {};

// Shows how the parts relate. For the first row the host logs.region.example splits at its first
// dot into bucket logs and endpoint region.example. The raw path /a/b/ keeps its trailing slash,
// the path drops it, and the key is the raw path without the leading slash, a/b/.
TEST_P(PathUriTable, Parses) {
  const UriRow& r = GetParam();
  auto p = uriPath(r.text);
  EXPECT_EQ(p->isValid(), r.valid);
  EXPECT_EQ(p->getScheme(), r.scheme);
  EXPECT_EQ(p->getHost(), r.host);
  EXPECT_EQ(p->getPort(), r.port);
  EXPECT_EQ(p->getBucket(), r.bucket);
  EXPECT_EQ(p->getEndpoint(), r.endpoint);
  EXPECT_EQ(p->getRawPath(), r.rawPath);
  EXPECT_EQ(p->getPath(), r.path);
  EXPECT_EQ(p->getQuery(), r.query);
  // The key is compared only for valid URIs; for the others the table makes no promise about it.
  if (r.valid) {
    EXPECT_EQ(p->getKey(), r.key);
  }
}

// The rows cover the edges of the grammar. Surrounding spaces are trimmed, but a space inside the
// query makes the URI invalid. A question mark starts a query only when it directly follows the
// host; after a path it stays part of the key. A colon without digits gives port 0. An empty host
// is accepted for local and tarvo but not for vos, s3 or hdfs, and hdfs reports a fixed endpoint
// instead of one cut from the host.
INSTANTIATE_TEST_SUITE_P(
    Uris, PathUriTable,
    ::testing::Values(
        UriRow{"vos://logs.region.example/a/b/", true, "vos", "logs.region.example", -1, "logs", "region.example",
               "/a/b/", "/a/b", "", "a/b/"},
        UriRow{"  s3://bucket/key", true, "s3", "bucket", -1, "bucket", "", "/key", "/key", "", "key"},
        UriRow{"vos://b.ep:8080/x", true, "vos", "b.ep", 8080, "b", "ep:8080", "/x", "/x", "", "x"},
        UriRow{"vos://b.ep:/x", true, "vos", "b.ep", 0, "b", "ep:0", "/x", "/x", "", "x"},
        // Only a colon and digits: nothing before the colon, so all of it is the host.
        UriRow{"tarvo://:123/x", true, "tarvo", ":123", -1, ":123", "", "/x", "/x", "", "x"},
        UriRow{"vos://b/dir?x=1", true, "vos", "b", -1, "b", "", "/dir?x=1", "/dir?x=1", "", "dir?x=1"},
        UriRow{"vos://b?x=1", true, "vos", "b", -1, "b", "", "/", "/", "x=1", ""},
        UriRow{"vos://b?x=1  ", true, "vos", "b", -1, "b", "", "/", "/", "x=1", ""},
        UriRow{"vos://b?x=1 y", false, "", "", -1, "", "", "", "", "", ""},
        UriRow{"hdfs://nn:9000/user", true, "hdfs", "nn", 9000, "nn", "hdfs-fake-endpoint:9000", "/user", "/user",
               "", "user"},
        UriRow{"vos:///key", false, "", "", -1, "", "", "", "", "", ""},
        UriRow{"hdfs:///x", false, "", "", -1, "", "", "", "", "", ""},
        UriRow{"local:///tmp/x", true, "local", "", -1, "", "", "/tmp/x", "/tmp/x", "", "tmp/x"},
        UriRow{"tarvo:///", true, "tarvo", "", -1, "", "", "/", "/", "", ""},
        UriRow{"bucket/key", false, "", "", -1, "", "", "", "", "", ""},
        UriRow{"vos:/b/k", false, "", "", -1, "", "", "", "", "", ""}));

TEST(PathUri, EmptyBucketOfObjectSchemeIsLoggedAndNullTextIsInvalid) {
  qvo::testing::LogCapture log;
  // The text is well formed, but this scheme needs a bucket, so the failure must be logged with
  // its reason and with the resulting validity.
  EXPECT_FALSE(uriPath("s3:///k")->isValid());
  EXPECT_TRUE(log.contains("Failed to parse path due to bucket is empty."));
  EXPECT_TRUE(log.contains("Path s3:///k valid 0"));
  // A null pointer is accepted by the constructor and yields an invalid path instead of a crash.
  QvauthPath none(nullptr);
  EXPECT_FALSE(none.isValid());
  EXPECT_TRUE(log.contains("Input path is nullptr."));
  // The text form keeps the trailing slash that getPath would remove.
  EXPECT_EQ(uriPath("vos://b.ep:81/a/")->toString(), "vos://b.ep:81/a/");
}

TEST(PathStoreConf, BucketSettingWinsOverSchemeAndThereIsNoPlainFallback) {
  QvauthFileStoreConf conf;
  // Values at three levels for the same setting: for one bucket, for a scheme, and plain. The
  // different texts show which level answered.
  conf.setKv({{"fs.s3.bucket.logs.accessKeyId", "AK-LOGS"},
              {"fs.s3.accessKeyId", "AK-S3"},
              {"fs.s3.accessKeySecret", "SK-S3"},
              {"accessKeyId", "AK-PLAIN"},
              {"accessKeySecret", "SK-PLAIN"}});
  EXPECT_EQ(conf.getValue("s3", "logs", "accessKeyId", "d"), "AK-LOGS");
  EXPECT_EQ(conf.getValue("s3", "data", "accessKeyId", "d"), "AK-S3");
  // No vos key exists, so the caller's default is returned although a plain accessKeyId is set.
  // Plain keys are reached only through the two-argument form below.
  EXPECT_EQ(conf.getValue("vos", "data", "accessKeyId", "d"), "d");
  EXPECT_EQ(conf.getValue("", "data", "accessKeyId", "d"), "d");
  EXPECT_EQ(conf.getValue("accessKeyId", "d"), "AK-PLAIN");

  std::shared_ptr<std::string> id, secret, token;
  // Each setting is resolved on its own, so the id comes from the bucket level and the secret from
  // the scheme level.
  ASSERT_TRUE(conf.getCredentials(uriPath("s3://logs/x"), id, secret, token));
  EXPECT_EQ(*id, "AK-LOGS");
  EXPECT_EQ(*secret, "SK-S3");
  // A token that is not configured comes back as an empty string, not as null.
  EXPECT_EQ(*token, "");
  ASSERT_TRUE(conf.getCredentials(uriPath("s3://data/x"), id, secret, token));
  EXPECT_EQ(*id, "AK-S3");
}

TEST(PathStoreConf, EmptyBucketSettingShadowsTheSchemeOne) {
  QvauthFileStoreConf conf;
  conf.setKv({{"fs.s3.accessKeyId", "AK-S3"},
              {"fs.s3.accessKeySecret", "SK-S3"},
              {"fs.s3.securityToken", "T-S3"},
              {"fs.s3.bucket.open.accessKeySecret", ""},
              {"fs.s3.bucket.open.securityToken", ""}});
  // A key that is present with an empty value counts as set, so the lookup stops at the bucket
  // level and does not go on to SK-S3.
  EXPECT_EQ(conf.getValue("s3", "open", "accessKeySecret", "d"), "");
  EXPECT_EQ(conf.getValue("s3", "open", "accessKeyId", "d"), "AK-S3");
  std::shared_ptr<std::string> id, secret, token;
  // The empty secret makes the credentials incomplete. The call fails and leaves the id unset,
  // although an id was found at the scheme level.
  EXPECT_FALSE(conf.getCredentials(uriPath("s3://open/x"), id, secret, token));
  EXPECT_EQ(id, nullptr);
  // Keys of a longer bucket name, then of a shorter one, on the same thread.
  ASSERT_TRUE(conf.getCredentials(uriPath("s3://a-much-longer-bucket-name/x"), id, secret, token));
  ASSERT_TRUE(conf.getCredentials(uriPath("s3://b/x"), id, secret, token));
  EXPECT_EQ(*id, "AK-S3");
  EXPECT_EQ(*secret, "SK-S3");
  EXPECT_EQ(*token, "T-S3");
}

TEST(PathStoreConf, CredentialOptionsOfAPath) {
  auto conf = std::make_shared<QvauthFileStoreConf>();
  conf->setKv({{"fs.vos.accessKeyId", "AK"},
               {"fs.vos.securityToken", "TOKEN"},
               {"fs.s3.accessKeyId", "AK3"},
               {"fs.s3.accessKeySecret", "SK3"},
               {"fs.s3.securityToken", "T3"},
               {"fs.s3.bucket.p.provider.endpoint", "provider://X?user=u"},
               {"fs.s3.bucket.p.accessKeyId", "AKP"},
               {"fs.s3.bucket.p.accessKeySecret", "SKP"}});
  std::shared_ptr<QvoAuthCredentialsProviderOptions> out;
  // A key id without a secret gives nothing, even with a token.
  EXPECT_FALSE(QvauthCommonUtil::getCredentialsFromStoreConf(uriPath("vos://b/x"), out, conf));
  EXPECT_EQ(out, nullptr);

  ASSERT_TRUE(QvauthCommonUtil::getCredentialsFromStoreConf(uriPath("s3://b/x"), out, conf));
  // The result is held by its base type, so the cast is what tells which kind of options was
  // chosen.
  auto simple = std::dynamic_pointer_cast<QvoAuthSimpleCredentialsProviderOptions>(out);
  ASSERT_NE(simple, nullptr);

  // A provider endpoint wins over static keys of the same scheme and bucket.
  ASSERT_TRUE(QvauthCommonUtil::getCredentialsFromStoreConf(uriPath("s3://p/x"), out, conf));
  auto sts = std::dynamic_pointer_cast<QvoAuthStsCredentialsProviderOptions>(out);
  ASSERT_NE(sts, nullptr);
  EXPECT_EQ(*sts->getProviderEndpoint(), "provider://X?user=u");
  // No token format is configured above, so JSON is the default.
  EXPECT_EQ(*sts->getTokenFormat(), "JSON");

  qvo::testing::LogCapture log;
  // Keeps the earlier pointer to show that an invalid path leaves the output untouched instead of
  // clearing it.
  auto before = out;
  EXPECT_FALSE(QvauthCommonUtil::getCredentialsFromStoreConf(uriPath("vos:///x"), out, conf));
  EXPECT_EQ(out, before);
  EXPECT_TRUE(log.contains(" is invalid."));
}

TEST(PathUtil, NetworkErrorCodes) {
  // The value 10000 still counts as a network error and 10001 no longer does, which pins the upper
  // edge. Zero is not an error of this kind, while -1 is.
  for (int code : {1, 10000, -1, 2001}) EXPECT_TRUE(QvauthErrorCodeParser::isNetworkErr(code)) << code;
  for (int code : {0, 10001, 13008}) EXPECT_FALSE(QvauthErrorCodeParser::isNetworkErr(code)) << code;
}

// Follows the getpwuid_r contract for an unknown uid: the return value is 0 and only the null
// result tells that no entry exists.
int noPasswdEntry(uid_t, struct passwd*, char*, size_t, struct passwd** result) {
  *result = nullptr;
  return 0;
}

// The other way to fail: the lookup itself reports an error number.
int failingLookup(uid_t, struct passwd*, char*, size_t, struct passwd** result) {
  *result = nullptr;
  return EIO;
}

int namedLookup(uid_t uid, struct passwd* pw, char* buf, size_t len, struct passwd** result) {
  std::memset(pw, 0, sizeof(*pw));
  std::strncpy(buf, "fake-user", len);
  // The name must point into the caller's buffer, as with the real getpwuid_r, because the entry
  // is read after this function has returned.
  pw->pw_name = buf;
  pw->pw_uid = uid;
  *result = pw;
  return 0;
}

// A uid without a passwd entry (a container without one) gives a status, never an exception.
TEST(PathUtil, LocalUserWithoutPasswdEntryIsAStatus) {
  // An absent entry and a failed lookup must look the same to the caller: a null name and status
  // 4120.
  for (auto lookup : {&noPasswdEntry, &failingLookup}) {
    QvauthCommonUtil::setPasswdLookup(lookup);
    std::shared_ptr<QvoStatus> status;
    std::shared_ptr<std::string> name;
    EXPECT_NO_THROW(name = QvauthCommonUtil::getLocalUser(&status));
    EXPECT_EQ(name, nullptr);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->code(), 4120);
    EXPECT_EQ(status->toString(), "Invalid input: effective user name cannot be found with UID.");
    QvauthFileStoreConf conf;
    // Without a user name setKv reports false, yet it has stored the settings: the user is empty
    // and k can still be read.
    EXPECT_FALSE(conf.setKv({{"k", "v"}}));
    EXPECT_EQ(*conf.getUser(), "");
    EXPECT_EQ(conf.getValue("k", ""), "v");
  }
  QvauthCommonUtil::setPasswdLookup(&namedLookup);
  EXPECT_EQ(*QvauthCommonUtil::getLocalUser(), "fake-user");
  // The replacement is static state that would outlast this test, so it is reset. The last check
  // then needs a real passwd entry for the user running the tests.
  QvauthCommonUtil::setPasswdLookup(nullptr);
  ASSERT_NE(QvauthCommonUtil::getLocalUser(), nullptr);
}

TEST(PathUtil, SmallHelpers) {
  EXPECT_EQ(*QvauthCommonUtil::makeAddress("127.0.0.1", 8000), "127.0.0.1:8000");
  EXPECT_EQ(QvauthCommonUtil::getDay()->size(), 10u);
  EXPECT_EQ(QvauthCommonUtil::getSecond()->size(), 19u);
  for (int i = 0; i < 200; ++i) {
    // Both ends of the range are inclusive, so 0, 1 and 2 are allowed. Repeated draws make a value
    // outside the range likely to show up.
    const int32_t v = QvauthCommonUtil::thread_safe_rand_range_int32(0, 2);
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 2);
  }
  // A range of a single value is legal and must return that value.
  EXPECT_EQ(QvauthCommonUtil::thread_safe_rand_range_int32(5, 5), 5);
}

}  // namespace
