// The credential and settings helpers of a path, the conversions of the cache service's
// credential record, and the per-operation backend context with its HTTP options.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/qvfsx_util.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/object/qvdc_object_http_options.h"
#include "fbproto/qvfsx_records_proto.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "filestore/qvfsx_file_store_conf.h"
#include "filestore/qvfsx_file_store_op_context.h"
#include "filestore_test_util.h"
#include "testing/log_capture.h"

namespace {

using Map = QvfsxFileStoreConf::Map;
using StrPtr = std::shared_ptr<std::string>;

// Follows credentials and settings from their sources to the options used for HTTP requests. The
// QvfsxUtil helpers read a path's settings from a conf or convert a credential record of the cache
// service, and both routes end in a provider options object. QvfsxFileStoreOpContext holds such an
// object together with timeouts, endpoint, flags and user headers, and getRequestOptions carries
// them over. The tests turn provider options into text with describe, so that tables can compare a
// kind and its fields as one string.
std::shared_ptr<QvfsxFileStoreConf> ctxConfWith(const Map& kv) {
  auto conf = std::make_shared<QvfsxFileStoreConf>();
  conf->setKv(kv);
  return conf;
}

// Shows a null pointer as "<null>", so an unset string can't be mistaken for an empty one in the
// compared text.
std::string str(const StrPtr& s) { return s ? *s : std::string("<null>"); }

// What a credential-provider options object says, as one text.
std::string describe(const std::shared_ptr<QvoAuthCredentialsProviderOptions>& o) {
  if (o == nullptr) {
    return "<none>";
  }
  // The concrete type decides the text: a successful cast to the STS options reports endpoint and
  // format, otherwise the static-key options are tried.
  if (auto sts = std::dynamic_pointer_cast<QvoAuthStsCredentialsProviderOptions>(o)) {
    return "STS " + str(sts->getProviderEndpoint()) + " " + str(sts->getTokenFormat());
  }
  auto simple = std::dynamic_pointer_cast<QvoAuthSimpleCredentialsProviderOptions>(o);
  if (simple == nullptr || simple->getCredentials() == nullptr) {
    return "<other>";
  }
  const auto& c = simple->getCredentials();
  // With an empty token the text ends in a blank, as in "SIMPLE AK SK ", and that trailing blank
  // is part of the expected strings.
  return "SIMPLE " + str(c->getAccessKeyId()) + " " + str(c->getAccessKeySecret()) + " " + str(c->getSecurityToken());
}

// One settings map and path, with the return flag and the output expected from each of the three
// helpers. A false flag does not by itself say whether the output was written, so both are listed.
struct HelperCase {
  const char* what;
  Map kv;
  const char* url;
  bool regionFound;
  const char* region;  // output after the call; "<untouched>" when left alone
  bool endpointFound;
  const char* endpoint;
  bool credentialFound;
  const char* credential;
};

const Map kFull = {{"zidarizivi.vos.region", "cn-a"},
                   {"zidarizivi.vos.endpoint", "ep-a"},
                   {"zidarizivi.vos.accessKeyId", "AK"},
                   {"zidarizivi.vos.accessKeySecret", "SK"}};

// Two kinds of failure differ here. A path with an empty bucket or an invalid path leaves region
// and endpoint "<untouched>", while a usable path without the setting clears them to "" and still
// returns false. A provider endpoint wins over a complete static key pair, even from the vozedevo
// prefix, and its format comes out as JSON when no format is set.
const std::vector<HelperCase> kHelperCases = {
    {"empty bucket", kFull, "tarvo:///a", false, "<untouched>", false, "<untouched>", false, "<none>"},
    {"invalid path", kFull, "vos:///key", false, "<untouched>", false, "<untouched>", false, "<none>"},
    {"static keys without token", kFull, "vos://bkt/a", true, "cn-a", true, "ep-a", true, "SIMPLE AK SK "},
    {"empty region", {{"zidarizivi.vos.region", ""}}, "vos://bkt/a", false, "", false, "", false, "<none>"},
    {"provider endpoint beats static keys",
     {{"zidarizivi.vos.accessKeyId", "AK"},
      {"zidarizivi.vos.accessKeySecret", "SK"},
      {"vozedevo.vos.bkt.provider.endpoint", "http://127.0.0.1:9/cred"}},
     "vos://bkt/a", false, "", false, "", true, "STS http://127.0.0.1:9/cred JSON"},
    {"key without secret", {{"zidarizivi.vos.accessKeyId", "AK"}}, "vos://bkt/a", false, "", false, "", false,
     "<none>"},
    {"token carried",
     {{"zidarizivi.vos.accessKeyId", "AK"},
      {"zidarizivi.vos.accessKeySecret", "SK"},
      {"zidarizivi.vos.securityToken", "TK"}},
     "vos://bkt/a", false, "", false, "", true, "SIMPLE AK SK TK"},
};

TEST(FilestoreHelpers, PathSettingsTable) {
  for (const HelperCase& c : kHelperCases) {
    auto conf = ctxConfWith(c.kv);
    auto path = fstest::urlOf(c.url);
    // The marker is set anew for every row, so a value left by the previous row can't pass as this
    // row's output.
    StrPtr region = std::make_shared<std::string>("<untouched>");
    EXPECT_EQ(QvfsxUtil::getRegionFromStoreConf(path, region, conf), c.regionFound) << c.what;
    EXPECT_EQ(*region, c.region) << c.what;
    std::string endpoint = "<untouched>";
    EXPECT_EQ(QvfsxUtil::getEndpointFromStoreConf(path, endpoint, conf), c.endpointFound) << c.what;
    EXPECT_EQ(endpoint, c.endpoint) << c.what;
    std::shared_ptr<QvoAuthCredentialsProviderOptions> cred;
    EXPECT_EQ(QvfsxUtil::getCredentialsFromStoreConf(path, cred, conf), c.credentialFound) << c.what;
    EXPECT_EQ(describe(cred), c.credential) << c.what;
  }
}

TEST(FilestoreHelpers, SignerVersionKeys) {
  struct Row {
    Map kv;
    int32_t expected;
  };
  // The vozedevo key is asked first here, unlike in the scoped lookup. A value counts if it starts
  // with an integer after optional blanks, so "  -2x" gives -2. "none" and "v4" have no leading
  // number and let the zidarizivi key decide, giving 1. 99999999999 is above the int32 maximum of
  // 2147483647 and yields 0, the same as no setting.
  const std::vector<Row> rows = {
      {{{"vozedevo.vos.signer.version", "4"}, {"zidarizivi.vos.signer.version", "1"}}, 4},
      {{{"zidarizivi.vos.signer.version", "1"}}, 1},
      {{}, 0},
      {{{"vozedevo.vos.signer.version", "none"}, {"zidarizivi.vos.signer.version", "1"}}, 1},
      {{{"vozedevo.vos.signer.version", "  -2x"}}, -2},
      {{{"vozedevo.vos.signer.version", "v4"}, {"zidarizivi.vos.signer.version", "1"}}, 1},
      {{{"vozedevo.vos.signer.version", "99999999999"}}, 0},
  };
  for (const Row& r : rows) {
    // The helper takes no path, so the version can't vary by bucket.
    EXPECT_EQ(QvfsxUtil::getVosSignerVersionFromStoreConf(ctxConfWith(r.kv)), r.expected);
  }
}

TEST(FilestoreHelpers, SecondLevelDomainFlag) {
  struct Row {
    const char* value;
    bool expected;
  };
  // The empty string is stored as a real value here, and it reads as false just as "yes" and "on"
  // do.
  for (const Row& r : {Row{"yes", false}, Row{"on", false}, Row{"", false}, Row{"true", true}, Row{"1", true},
                       Row{"True", true}}) {
    // The typed null selects the constructor that takes provider options; the class has another
    // one for credential records.
    auto ctx = std::make_shared<QvfsxFileStoreOpContext>(std::shared_ptr<QvoAuthCredentialsProviderOptions>());
    // The flag starts as the opposite of the expected value, which proves that fillFileStoreConf
    // writes false as well as true.
    ctx->setUseSLD(!r.expected);
    QvfsxUtil::fillFileStoreConf(fstest::urlOf("vos://bkt/a"),
                                 ctx, ctxConfWith({{"zidarizivi.vos.second.level.domain.enable", r.value}}));
    EXPECT_EQ(ctx->getUseSLD(), r.expected) << r.value;
  }
  auto ctx = std::make_shared<QvfsxFileStoreOpContext>(std::shared_ptr<QvoAuthCredentialsProviderOptions>());
  // Set to true beforehand because an unwanted write from the empty settings would turn it false.
  ctx->setUseSLD(true);
  QvfsxUtil::fillFileStoreConf(fstest::urlOf("vos:///key"), ctx, ctxConfWith({}));
  EXPECT_TRUE(ctx->getUseSLD()) << "an invalid path leaves the context alone";
}

// Builds a provider record in the shape the conversion reads: the provider table is encoded to
// bytes and nested in the outer record, with the token flag off to mark which half is filled. A
// null endpoint leaves that field unset.
std::shared_ptr<QvfsxCloudCredentialProto> providerRecord(const char* endpoint, int8_t format) {
  QvfsxCloudCredentialProviderProto provider;
  provider.setEndpoint(endpoint ? std::make_shared<std::string>(endpoint) : nullptr);
  provider.setFormat(format);
  auto record = std::make_shared<QvfsxCloudCredentialProto>();
  record->setProviderData(provider.encode());
  record->setIsToken(false);
  return record;
}

TEST(FilestoreHelpers, CredentialRecordConversions) {
  auto token = QvfsxUtil::genCloudCredential(std::make_shared<std::string>("AK"), std::make_shared<std::string>("SK"));
  ASSERT_TRUE(token->getIsToken());
  // Through the wire form and back.
  auto decoded = QvfsxCloudCredentialProto::fromData(token->encode());
  ASSERT_NE(decoded, nullptr);
  ASSERT_NE(decoded->getToken(), nullptr);
  EXPECT_EQ(decoded->getToken()->getAccessKeyToken(), nullptr) << "the token stays unset";
  // The token is unset in the record but arrives as an empty string in the options; a null one
  // would be shown as "<null>".
  EXPECT_EQ(describe(QvfsxUtil::convertCloudCredentialInfo(decoded)), "SIMPLE AK SK ");

  struct Row {
    const char* what;
    std::shared_ptr<QvfsxCloudCredentialProto> record;
    const char* expected;
  };
  // A record may claim to be a token and still carry no token data, so the flag alone is not
  // enough to read it.
  auto tokenWithoutData = std::make_shared<QvfsxCloudCredentialProto>();
  tokenWithoutData->setIsToken(true);
  auto garbage = std::make_shared<QvfsxCloudCredentialProto>();
  garbage->setIsToken(true);
  // Bytes that are not a valid table must be rejected before fields are read from them.
  garbage->setTokenData(std::make_shared<std::string>("not a table"));
  // Format 0 becomes PLAIN and 1 becomes JSON; an unknown 2 keeps the provider but leaves the
  // format text empty. Missing or unreadable data, a null record, and an endpoint that is absent,
  // has no host or uses the file scheme yield no options at all.
  const std::vector<Row> rows = {
      {"plain format", providerRecord("https://cred.example/x", 0), "STS https://cred.example/x PLAIN"},
      {"json format", providerRecord("https://cred.example/x", 1), "STS https://cred.example/x JSON"},
      {"unknown format", providerRecord("https://cred.example/x", 2), "STS https://cred.example/x "},
      {"token flag without data", tokenWithoutData, "<none>"},
      {"token data that does not verify", garbage, "<none>"},
      {"provider without data", std::make_shared<QvfsxCloudCredentialProto>(), "<none>"},
      {"null record", nullptr, "<none>"},
      {"provider endpoint not a URL", providerRecord("file:///etc/passwd", 1), "<none>"},
      {"provider endpoint without host", providerRecord("http:///x", 1), "<none>"},
      {"provider endpoint missing", providerRecord(nullptr, 1), "<none>"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(describe(QvfsxUtil::convertCloudCredentialInfo(r.record)), r.expected) << r.what;
  }
}

TEST(FilestoreHelpers, PlainHttpProviderWarnsOncePerEndpoint) {
  qvo::testing::LogCapture log;
  // The address carries user info and a signed query, so the log checks below can show which parts
  // are left out.
  const char* remote = "http://user:pw@cred-remote.example:8080/role?Signature=topsecret";
  // The second round repeats the same endpoint and must add no further warning, although the
  // conversion itself succeeds both times.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(describe(QvfsxUtil::convertCloudCredentialInfo(providerRecord(remote, 1))),
              std::string("STS ") + remote + " JSON");
  }
  // Loopback addresses over HTTP and a remote host over HTTPS convert normally and add nothing to
  // the warning count.
  EXPECT_NE(describe(QvfsxUtil::convertCloudCredentialInfo(providerRecord("http://127.0.0.1:1/c", 1))), "<none>");
  EXPECT_NE(describe(QvfsxUtil::convertCloudCredentialInfo(providerRecord("http://localhost:1/c", 1))), "<none>");
  EXPECT_NE(describe(QvfsxUtil::convertCloudCredentialInfo(providerRecord("https://cred-tls.example/c", 1))),
            "<none>");
  const std::string text = log.text();
  size_t warnings = 0;
  // The search covers the whole captured text, so a warning for one of the three later endpoints
  // would raise the count too.
  for (size_t at = text.find("over plain HTTP"); at != std::string::npos; at = text.find("over plain HTTP", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 1u) << text;
  // The log names scheme, host and port, enough to find the setting without printing the rest of
  // the address.
  EXPECT_TRUE(log.contains("http://cred-remote.example:8080"));
  EXPECT_TRUE(log.linesWithAny({"topsecret", "pw@"}).empty());
}

// ---- the per-operation context ----

TEST(FilestoreOpContext, DefaultsAndReplacedValues) {
  // Even with a null record the context is usable: no credential, no client reuse, and the default
  // limits below.
  QvfsxFileStoreOpContext fromNull{std::shared_ptr<QvfsxCloudCredentialProto>()};
  EXPECT_EQ(fromNull.getCredential(), nullptr);
  EXPECT_FALSE(fromNull.isReuseClient());
  EXPECT_FALSE(fromNull.hasEmbedClient());
  EXPECT_EQ(fromNull.getUserRequestHeaders(), nullptr);
  auto o = fromNull.getRequestOptions();
  EXPECT_EQ(o->getRetryCount(), 5);
  EXPECT_EQ(o->getTimeout(), 30000);
  EXPECT_EQ(o->getConnectionTimeout(), 5000);
  EXPECT_EQ(o->getIdleTimeout(), 30000);
  // Headers that were not set stay null in the options; an empty map is a different state, covered
  // by the header test.
  EXPECT_EQ(o->getRequestHeaders(), nullptr);

  // The first four fields are what the setters receive, and the fields ending in Out are what the
  // request options must report.
  struct Row {
    int32_t retry;
    int64_t timeout;
    int64_t connect;
    int64_t idle;
    int32_t retryOut;
    int64_t timeoutOut;
    int64_t connectOut;
    int64_t idleOut;
  };
  // Zero and negative numbers give the defaults 5, 30000, 5000 and 30000, while 1 is already kept.
  // So a retry count of 0 can't be used to turn retries off.
  const Row rows[] = {
      {0, 0, 0, 0, 5, 30000, 5000, 30000},
      {-3, -1, -7, -100, 5, 30000, 5000, 30000},
      {1, 1, 1, 1, 1, 1, 1, 1},
      {9, 12345, 678, 91011, 9, 12345, 678, 91011},
  };
  for (const Row& r : rows) {
    // A new context per row keeps an earlier row's valid numbers from hiding a missing
    // replacement.
    QvfsxFileStoreOpContext ctx{std::shared_ptr<QvoAuthCredentialsProviderOptions>()};
    ctx.setRetryCount(r.retry);
    ctx.setTimeout(r.timeout);
    ctx.setConnectionTimeout(r.connect);
    ctx.setIdleTimeout(r.idle);
    auto opts = ctx.getRequestOptions();
    EXPECT_EQ(opts->getRetryCount(), r.retryOut) << r.retry;
    EXPECT_EQ(opts->getTimeout(), r.timeoutOut) << r.timeout;
    EXPECT_EQ(opts->getConnectionTimeout(), r.connectOut) << r.connect;
    EXPECT_EQ(opts->getIdleTimeout(), r.idleOut) << r.idle;
  }
}

TEST(FilestoreOpContext, RequestOptionsCarryTheContext) {
  auto record = QvfsxUtil::genCloudCredential(std::make_shared<std::string>("AK"), std::make_shared<std::string>("SK"));
  // The constructor converts the record at once, so getCredential returns provider options and not
  // the record; the second argument is the reuse flag.
  QvfsxFileStoreOpContext ctx(record, true);
  EXPECT_TRUE(ctx.isReuseClient());
  EXPECT_EQ(describe(ctx.getCredential()), "SIMPLE AK SK ");
  ctx.setEndpoint(std::make_shared<std::string>("ep"));
  ctx.setRegion(std::make_shared<std::string>("cn-x"));
  ctx.setUseSLD(true);
  ctx.setEnableHttps(true);
  ctx.setObjectType(QvdcObjectType::S3);
  ctx.setVosSignerVersion(4);
  auto o = ctx.getRequestOptions();
  EXPECT_EQ(str(o->getEndpoint()), "ep");
  EXPECT_EQ(str(o->getRegion()), "cn-x");
  EXPECT_TRUE(o->isSecondLevelDomain());
  EXPECT_TRUE(o->getEnableHttps());
  EXPECT_EQ(o->getObjectType(), QvdcObjectType::S3);
  EXPECT_EQ(o->getSignerVersion(), 4);
  // Compares pointers: the options refer to the very provider object that the context holds.
  EXPECT_EQ(o->getCredentialProviderOptions(), ctx.getCredential());
}

// Wraps a name and a value in the record type that the header list is made of. Both must be
// non-null, because they are turned into strings directly.
std::shared_ptr<QvfsxUserRequestHeaderProto> header(const char* key, const char* value) {
  auto h = std::make_shared<QvfsxUserRequestHeaderProto>();
  h->setKey(std::make_shared<std::string>(key));
  h->setValue(std::make_shared<std::string>(value));
  return h;
}

TEST(FilestoreOpContext, UserRequestHeaders) {
  using List = QvfsxFileStoreOpContext::HeaderList;
  QvfsxFileStoreOpContext ctx{std::shared_ptr<QvoAuthCredentialsProviderOptions>()};
  ctx.setUserRequestHeaders(nullptr);
  EXPECT_EQ(ctx.getUserRequestHeaders(), nullptr) << "a null list changes nothing";
  // After an empty list the map exists but holds nothing, and the request options pass on that
  // empty map instead of null.
  ctx.setUserRequestHeaders(std::make_shared<List>());
  ASSERT_NE(ctx.getUserRequestHeaders(), nullptr) << "an empty list leaves an empty map";
  EXPECT_TRUE(ctx.getUserRequestHeaders()->empty());
  auto o = ctx.getRequestOptions();
  ASSERT_NE(o->getRequestHeaders(), nullptr);
  EXPECT_TRUE(o->getRequestHeaders()->empty());

  qvo::testing::LogCapture log;
  // Within one list the first x-a wins over the second, and Authorization is refused because user
  // headers must not replace the request's own.
  ctx.setUserRequestHeaders(std::make_shared<List>(
      List{header("x-a", "first-value"), header("x-a", "second-value"), header("Authorization", "Bearer hidden-tok")}));
  // A second call merges into the existing map: x-a keeps first-value and x-b is added, which
  // gives the two entries counted below.
  ctx.setUserRequestHeaders(std::make_shared<List>(List{header("x-a", "third-value"), header("x-b", "b-value")}));
  const auto& map = *ctx.getUserRequestHeaders();
  EXPECT_EQ(map.size(), 2u) << "Authorization is the request's own";
  EXPECT_EQ(*map.at("x-a"), "first-value");
  EXPECT_EQ(*map.at("x-b"), "b-value");
  EXPECT_EQ(map.count("Authorization"), 0u);
  EXPECT_EQ(ctx.getRequestOptions()->getRequestHeaders(), ctx.getUserRequestHeaders()) << "shared, not copied";
  // The refusal is logged by header name, while the check that follows keeps header values out of
  // the log.
  EXPECT_TRUE(log.contains("User request header Authorization refused"));
  EXPECT_TRUE(log.linesWithAny({"first-value", "hidden-tok", "b-value"}).empty()) << log.text();
}

TEST(FilestoreOpContext, ProviderOptionsConstructor) {
  auto provider = std::make_shared<QvoAuthStsCredentialsProviderOptions>(std::make_shared<std::string>("http://x"),
                                                                         std::make_shared<std::string>("JSON"));
  // Provider options given directly are kept as the same object, with no conversion, and the other
  // settings start from the same defaults as with a record.
  QvfsxFileStoreOpContext ctx(provider);
  EXPECT_EQ(ctx.getCredential(), provider);
  EXPECT_FALSE(ctx.isReuseClient());
  EXPECT_EQ(ctx.getRetryCount(), 5);
  EXPECT_EQ(ctx.getVosSignerVersion(), 0);
}

}  // namespace
