// Every credential source of the fetcher against its fake, with faults: secrets files, credential
// URLs, the instance metadata service, the cluster credential service, the token service (direct
// and through the assume-role plug-in form), and the provider service end to end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/auth/qvo_auth_credentials_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider.h"
#include "core/auth/qvo_corvane_meta_client.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/qvcom_base64.h"
#include "core/qvo_cloud_auth_service.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_options.h"
#include "core/qvo_store_core.h"
#include "testing/log_capture.h"
#include "helpers/credentials_virtual_clock.h"
#include "runtime/coro/sync_await.h"
#include "testing/fake_credential_services.h"

namespace {

using qvo::testing::FakeClusterCredentialService;
using qvo::testing::FakeFault;
using qvo::testing::FakeHttpRequest;
using qvo::testing::FakeHttpResponse;
using qvo::testing::FakeHttpServer;
using qvo::testing::FakeMetadataService;
using qvo::testing::FakeTokenService;
using Options = QvoAuthStsCredentialsProviderOptions;

// Runs the credential fetcher against fake servers on loopback and temporary files, one source
// after another. A fetch either returns credentials or returns null and leaves a code and message
// in the handle context, so the failure tests check both and take a fresh context for each
// attempt. The fakes hand out scripted faults, and their request counts show how often the fetcher
// tried. Coroutine calls are driven to their end by syncAwait. The last test adds the provider
// cache and a virtual clock on top of the fetcher.
std::shared_ptr<std::string> sourcesStr(const std::string& t) { return std::make_shared<std::string>(t); }

std::string b64(const std::string& text) {
  // The string is first sized to the upper bound and then cut to the length the encoder returns,
  // so no filler bytes end up in the provider URLs built from it.
  std::string out(QvcomBase64Util::base64EncodeMaxLength(text.size()), '\0');
  out.resize(QvcomBase64Util::base64Encode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out.data()));
  return out;
}

// A fetcher of its own whose requests go to loopback with short waits.
std::shared_ptr<QvoCorvaneMetaClient> fetcher(const std::string& metadataBaseUrl = "", int32_t clusterPort = 1,
                                              int32_t portCount = 1) {
  auto f = std::make_shared<QvoCorvaneMetaClient>();
  // The settings are copied out, changed and written back with setSettings; changing the local
  // copy alone has no effect. Values not named here keep their defaults.
  auto settings = f->getSettings();
  settings.metadataBaseUrl = metadataBaseUrl;
  settings.clusterPort = clusterPort;
  settings.clusterPortCount = portCount;
  settings.retryIntervalMillis = 1;
  settings.urlRetryCount = 3;
  // The delayed faults in these tests hold an answer back for 1500 ms, three times this limit, so
  // they end as timeouts. Raising the limit past the delay would turn them into slow successes.
  settings.requestTimeoutMillis = 500;
  f->setSettings(settings);
  return f;
}

// Each object owns a directory of its own and deletes it with all its contents, so tests that use
// the same file names don't meet.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvo-cred-XXXXXX").string();
    // mkdtemp replaces the six X characters in the buffer it is given, which is why the pattern is
    // a writable string and not a literal.
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string write(const std::string& name, const std::string& text) const {
    std::string p = path_ + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the text has been
    // handed to the system before the path is returned. Truncation lets a test replace a file
    // under the same name with shorter text.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// ---- secrets files ----

TEST(CredentialsSecretsTest, JsonFileAndPrefixLayoutsRereadEveryTime) {
  TempDir dir;
  auto f = fetcher();
  auto ctx = std::make_shared<QvoHandleCtx>();
  std::string file = dir.write("keys.json", R"({"AccessKeyId":"id1","AccessKeySecret":"sk1","SecurityToken":"t1"})");
  auto options = std::make_shared<Options>(sourcesStr("secrets://" + file), sourcesStr("JSON"));
  auto c = f->getCredentialsFromSecrets(ctx, options);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(*c->getSecurityToken(), "t1");
  // Credentials from a file carry no update time, while those from a URL or the token service have
  // one above zero.
  EXPECT_EQ(c->getLastUpdatedTime(), 0);
  dir.write("keys.json", R"({"AccessKeyId":"id2","AccessKeySecret":"sk2"})");
  c = f->getCredentialsFromSecrets(ctx, options);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(*c->getAccessKeyId(), "id2");
  // The second file has no SecurityToken. The token is empty and not the "t1" read before, so
  // nothing is carried over from the previous read.
  EXPECT_EQ(*c->getSecurityToken(), "");

  dir.write("p-AccessKeyId", " id3\n");
  // Newlines are dropped wherever they stand, but a carriage return is kept: "sk\n3\r\n" becomes
  // "sk3\r". The leading space of the key id in the line above is trimmed as well.
  dir.write("p-AccessKeySecret", "sk\n3\r\n");
  // This path is no file but the start of file names: "AccessKeyId" and "AccessKeySecret" are
  // appended to "p-". No token file exists, which yields an empty token and no failure.
  auto prefix = std::make_shared<Options>(sourcesStr("secrets://" + dir.path() + "/p-"), sourcesStr("JSON"));
  c = f->getCredentialsFromSecrets(ctx, prefix);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(*c->getAccessKeyId(), "id3");
  EXPECT_EQ(*c->getAccessKeySecret(), "sk3\r");
  EXPECT_EQ(*c->getSecurityToken(), "");
  dir.write("p-AccessKeyId", "id4");
  EXPECT_EQ(*f->getCredentialsFromSecrets(ctx, prefix)->getAccessKeyId(), "id4");
}

TEST(CredentialsSecretsTest, FailuresCarryAClearStatus) {
  TempDir dir;
  auto f = fetcher();
  // The cases are an empty path, broken JSON, JSON without a secret, and a prefix with no files
  // behind it. Broken and incomplete JSON share one message; the missing file is named with its
  // full path.
  struct Case {
    std::string endpoint;
    std::string message;
  } cases[] = {
      {"secrets://", "SecretPrefix is not exist."},
      {"secrets://" + dir.write("bad.json", "{not json"), "Json object from Secret File hasn't enough member."},
      {"secrets://" + dir.write("partial.json", R"({"AccessKeyId":"x"})"),
       "Json object from Secret File hasn't enough member."},
      {"secrets://" + dir.path() + "/none-", "SecretFile is not exist: " + dir.path() + "/none-AccessKeyId"},
  };
  for (const auto& c : cases) {
    auto ctx = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(f->getCredentialsFromSecrets(ctx, std::make_shared<Options>(sourcesStr(c.endpoint), sourcesStr("JSON"))), nullptr);
    // The code is the same for all these failures, so the message is what tells them apart.
    EXPECT_EQ(ctx->getErrCode(), 23005) << c.endpoint;
    EXPECT_EQ(*ctx->getErrMsg(), c.message);
  }
}

// ---- credential URLs ----

class UrlSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto settings = f_->getSettings();
    // This replaces the 3 set by fetcher(). The retry test needs four tries, three for its faults
    // and one for the success.
    settings.urlRetryCount = 4;
    f_->setSettings(settings);
    server_.route("GET", "/cred", [this](const FakeHttpRequest&) {
      // The handler may run on a server thread while the test changes the body, so both sides take
      // the lock.
      std::lock_guard<std::mutex> lock(mutex_);
      return FakeHttpResponse::text(200, body_, "application/json");
    });
  }
  void setBody(std::string body) {
    std::lock_guard<std::mutex> lock(mutex_);
    body_ = std::move(body);
  }
  std::shared_ptr<QvoAuthCredentials> fetch(const std::shared_ptr<QvoHandleCtx>& ctx) {
    return qvrt::coro::syncAwait(f_->getCredentialsFromUrl(ctx, sourcesStr(url())));
  }
  std::string url() const { return server_.baseUrl() + "/cred"; }

  FakeHttpServer server_;
  std::shared_ptr<QvoCorvaneMetaClient> f_ = fetcher();
  std::mutex mutex_;
  std::string body_ = R"({"AccessKeyId":"u1","AccessKeySecret":"us1","SecurityToken":"ut1","Code":"Success"})";
};

TEST_F(UrlSourceTest, RetriesServerErrorsAndTimeoutsThenRereadsAChangedSource) {
  // The faults are used up one per request: 500, then 503, then an answer that comes too late. The
  // fourth request reaches the normal handler.
  server_.addFaults("GET", "/cred", {FakeFault::withStatus(500), FakeFault::withStatus(503),
                                     FakeFault::delayed(std::chrono::milliseconds(1500))});
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto c = fetch(ctx);
  ASSERT_NE(c, nullptr) << QvoStrUtil::toPrint(ctx->getErrMsg());
  EXPECT_EQ(*c->getAccessKeyId(), "u1");
  EXPECT_GT(c->getLastUpdatedTime(), 0);
  // Four requests with a setting of 4 show that urlRetryCount counts all tries, the first one
  // included.
  EXPECT_EQ(server_.countRequests("GET", "/cred"), 4u);
  // This body has no "Code" member and is still accepted. The new key id shows that the fetcher
  // asks the server again and keeps no answer of its own.
  setBody(R"({"AccessKeyId":"u2","AccessKeySecret":"us2","SecurityToken":"ut2"})");
  EXPECT_EQ(*fetch(ctx)->getAccessKeyId(), "u2");
}

TEST_F(UrlSourceTest, MalformedEmptyAndPartialRepliesFail) {
  // The last two bodies are valid JSON but lack a token or give it as a number. A URL source must
  // deliver the token as a string, unlike a secrets file, where it may be missing.
  for (const char* body : {"{not json", "", "[]", R"({"AccessKeyId":"a","AccessKeySecret":"b"})",
                           R"({"AccessKeyId":"a","AccessKeySecret":"b","SecurityToken":7})"}) {
    setBody(body);
    auto ctx = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(fetch(ctx), nullptr) << body;
    EXPECT_EQ(ctx->getErrCode(), 23005);
    EXPECT_EQ(*ctx->getErrMsg(), "Failed to parse sts response from server " + url());
  }
  // Four errors use up all four tries. The message then speaks of the retries, so an unreachable
  // source can be told from one that answers with unusable text.
  server_.addFaults("GET", "/cred", FakeFault::statuses({500, 500, 500, 500}));
  auto ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(fetch(ctx), nullptr);
  EXPECT_EQ(*ctx->getErrMsg(), "Failed to get secret from server " + url() + " after 4 retries.");
}

// ---- instance metadata ----

TEST(CredentialsInstanceRoleTest, RoleFromTheServiceThenItsCredentials) {
  FakeMetadataService metadata;
  // The trailing newline is part of the reply and must be stripped, as the name goes into the URL
  // of the next request. The name read back below is plain "DataRole".
  metadata.setRoleListing("DataRole\n");
  metadata.setRole("DataRole", "role");
  metadata.setRole("Configured", "conf");
  auto f = fetcher(metadata.baseUrl());
  // Before any lookup the fetcher holds a built-in default name.
  EXPECT_EQ(*f->getGzrRoleName(), "CorvaneGZRInstanceForPYXRole");
  qvrt::coro::syncAwait(f->setGzrRoleName(sourcesStr("Configured")));
  // The service's answer wins over the name passed in, although the fake knows a role called
  // "Configured" too.
  EXPECT_EQ(*f->getGzrRoleName(), "DataRole");
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto c = qvrt::coro::syncAwait(f->getCredentialsFromGzrService(ctx));
  ASSERT_NE(c, nullptr) << QvoStrUtil::toPrint(ctx->getErrMsg());
  EXPECT_EQ(*c->getAccessKeyId(), "role-1-ak");

  // A reply that is no role name never reaches the URL: the name held stays.
  metadata.setRoleListing("../../evil\r\nHost: x");
  // With null there is no configured name to fall back on, so the fetcher keeps "DataRole" from
  // the earlier lookup.
  qvrt::coro::syncAwait(f->setGzrRoleName(nullptr));
  EXPECT_EQ(*f->getGzrRoleName(), "DataRole");

  // An unreachable service leaves the configured name.
  metadata.server().addFaults("GET", "/latest/meta-data/kzm/security-credentials/", FakeFault::statuses({503, 503, 503}));
  qvrt::coro::syncAwait(f->setGzrRoleName(sourcesStr("Configured")));
  EXPECT_EQ(*f->getGzrRoleName(), "Configured");

  // The reply lacks a token. As with credential URLs, that is a failure and not a set of
  // credentials with an empty token.
  metadata.setRoleBody("Configured", R"({"AccessKeyId":"a","AccessKeySecret":"b"})");
  ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(qvrt::coro::syncAwait(f->getCredentialsFromGzrService(ctx)), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 23005);

  // An empty listing differs from a failed request: the service answered that no role is bound.
  // The configured name isn't used as a fallback then, and the fetch reports the missing role.
  metadata.setRoleListing("");
  qvrt::coro::syncAwait(f->setGzrRoleName(sourcesStr("Configured")));
  ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(qvrt::coro::syncAwait(f->getCredentialsFromGzrService(ctx)), nullptr);
  EXPECT_EQ(*ctx->getErrMsg(), "the GZR hasn't bind any role");
}

// ---- cluster credential service ----

TEST(CredentialsClusterTest, ValuesFromTheConfiguredPortAndFailures) {
  FakeClusterCredentialService cluster;
  cluster.setValue("/role-access-key-id", "cid");
  cluster.setValue("/role-access-key-secret", "csk");
  cluster.setValue("/role-security-token", "ctok");
  cluster.setValue("/cluster-region", "Region-X");
  // A server error and a slow answer are retried on the same port.
  cluster.server().addFaults("GET", "/role-access-key-secret",
                             {FakeFault::withStatus(502), FakeFault::delayed(std::chrono::milliseconds(1500))});
  // With a port count of 1 there is no second port to move to, so the retries have to happen on
  // this one.
  auto f = fetcher("", cluster.port(), 1);
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto c = qvrt::coro::syncAwait(f->getCredentialsFromPyxService(ctx));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(*c->getAccessKeySecret(), "csk");
  // Three requests for the secret: the 502, the one that timed out, and the one that was answered.
  EXPECT_EQ(cluster.server().countRequests("GET", "/role-access-key-secret"), 3u);
  EXPECT_EQ(*c->getSecurityToken(), "ctok");
  // The region comes back in lower case. Once read it is cached, so the change made on the next
  // line no longer shows.
  EXPECT_EQ(*f->getClusterRegionName(), "region-x");
  cluster.setValue("/cluster-region", "other");
  EXPECT_EQ(*f->getClusterRegionName(), "region-x");
  EXPECT_EQ(*f->getClusterNetworkType(), "classical");  // not answered: default, not cached

  // The text "unknown" counts as no value. The fetch fails on it, even though the key id and
  // secret are still served, and doesn't hand out credentials with that word as the token.
  cluster.setValue("/role-security-token", "unknown");
  ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(qvrt::coro::syncAwait(f->getCredentialsFromPyxService(ctx)), nullptr);
  EXPECT_EQ(*ctx->getErrMsg(), "failed to get token from PYX meta server.");
}

TEST(CredentialsClusterTest, ScanTakesTheFirstPortThatAnswersAndSaysWhich) {
  // This server answers each request with 503, so its port is open but yields no value.
  FakeClusterCredentialService failing;
  failing.server().fallback([](const FakeHttpRequest&) { return FakeHttpResponse::text(503, ""); });
  std::unique_ptr<FakeClusterCredentialService> second;
  try {
    // The scan walks consecutive ports, so the second server must sit exactly one above the first.
    // Another process may hold that port; the test is then skipped, as that says nothing about the
    // scan.
    second = std::make_unique<FakeClusterCredentialService>(static_cast<uint16_t>(failing.port() + 1));
  } catch (...) {
    GTEST_SKIP() << "the next port is taken";
  }
  second->setValue("/role-access-key-id", "scanned");
  ::qvo::testing::LogCapture capture;
  // A count of 2 makes the scan cover the failing port and the one after it.
  auto f = fetcher("", failing.port(), 2);
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto value = qvrt::coro::syncAwait(f->trySend(ctx, "/role-access-key-id", "unknown"));
  EXPECT_EQ(*value, "scanned");
  EXPECT_TRUE(capture.contains("on port " + std::to_string(second->port())));
}

// ---- token service ----

class TokenServiceTest : public ::testing::Test {
 protected:
  // The fake's certificate is signed by its own authority, which the client doesn't know by
  // default. The setting is static, so TearDown clears it to keep it out of later tests.
  void SetUp() override { QvoHttpTransportSettings::setTrustedCaFile(sts_.certificates().caCertFile()); }
  void TearDown() override { QvoHttpTransportSettings::setTrustedCaFile(""); }

  // The default secret must equal the one registered in sts_ below; a test passes another one to
  // have its signature refused. The short retry interval keeps the tests with server errors quick.
  std::shared_ptr<QvoOptions> properties(const std::string& secret = "long-term-secret-Abc") {
    auto p = std::make_shared<QvoOptions>();
    p->setString("assume.role.sts.accessKeyId", "LTAI-test");
    p->setString("assume.role.sts.accessKeySecret", secret);
    p->setString("assume.role.sts.endpoint", sts_.endpoint());
    p->setString("assume.role.roleArn", "acs:ram::1:role/reader");
    p->setString("assume.role.roleSessionName", "session-1");
    p->setString("assume.role.retry.interval.mills", "1");
    return p;
  }
  // The properties may be null here, and one of the failure cases passes them that way.
  std::shared_ptr<QvoAuthCredentials> fetch(std::shared_ptr<QvoOptions> props, std::shared_ptr<QvoHandleCtx> ctx) {
    auto options = std::make_shared<Options>(sourcesStr("ASSUME_ROLE"), sourcesStr("JSON"), std::move(props));
    return qvrt::coro::syncAwait(f_->getCredentialsFromSts(ctx, options));
  }

  FakeTokenService sts_{{{"LTAI-test", "long-term-secret-Abc"}}};
  std::shared_ptr<QvoCorvaneMetaClient> f_ = fetcher();
};

TEST_F(TokenServiceTest, AssumeRoleOverVerifiedTls) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto c = fetch(properties(), ctx);
  ASSERT_NE(c, nullptr) << QvoStrUtil::toPrint(ctx->getErrMsg());
  // The values are compared with what the fake last issued, so they must have come through the TLS
  // connection and the XML reader unchanged.
  auto issued = sts_.lastIssued();
  ASSERT_TRUE(issued.has_value());
  EXPECT_EQ(*c->getAccessKeyId(), issued->accessKeyId);
  EXPECT_EQ(*c->getSecurityToken(), issued->securityToken);
  EXPECT_EQ(*c->getExpiration(), issued->expiration);
  EXPECT_GT(c->getLastUpdatedTime(), 0);
  EXPECT_EQ(sts_.requests().back().at("Action"), "AssumeRole");
  // No duration is configured, so the parameter is left out and the service's own default applies.
  EXPECT_EQ(sts_.requests().back().count("DurationSeconds"), 0u);
}

TEST_F(TokenServiceTest, AnUntrustedCertificateIsRefused) {
  // Takes back the trust that SetUp installed, so the same server now shows a certificate from an
  // unknown authority. The single try set below keeps the failure short.
  QvoHttpTransportSettings::setTrustedCaFile("");
  auto p = properties();
  p->setString("assume.role.retry.count", "1");
  auto ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(fetch(p, ctx), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 23005);
  // Null alone would also fit a reply lost after the request. A count of zero shows that the
  // service never issued a token.
  EXPECT_EQ(sts_.issuedCount(), 0);
}

TEST_F(TokenServiceTest, ServerErrorsAreRetriedWithAFreshSignature) {
  sts_.failNext(2, 503);
  auto ctx = std::make_shared<QvoHandleCtx>();
  ASSERT_NE(fetch(properties(), ctx), nullptr) << QvoStrUtil::toPrint(ctx->getErrMsg());
  auto requests = sts_.requests();
  // Two failures and one success make three requests; the fake records the failed ones too.
  ASSERT_EQ(requests.size(), 3u);
  std::set<std::string> nonces;
  std::set<std::string> signatures;
  for (const auto& r : requests) {
    nonces.insert(r.at("SignatureNonce"));
    signatures.insert(r.at("Signature"));
  }
  EXPECT_EQ(nonces.size(), 3u);
  // The nonce is part of the signed text, so a new nonce must change the signature. Sending the
  // first request again unchanged would leave one value in each set.
  EXPECT_EQ(signatures.size(), 3u);
  EXPECT_EQ(sts_.rejectedCount(), 0);
}

TEST_F(TokenServiceTest, RefusalsStopAtOnceAndEveryFailureIsClear) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(fetch(properties("wrong-secret"), ctx), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 23005);
  EXPECT_NE(QvoStrUtil::toPrint(ctx->getErrMsg()), std::string("<null>"));
  EXPECT_NE(std::string(QvoStrUtil::toPrint(ctx->getErrMsg())).find("SignatureDoesNotMatch"), std::string::npos);
  // A refusal ends the fetch after one request, while a 503 is tried again. Repeating a request
  // signed with the wrong secret could not succeed.
  EXPECT_EQ(sts_.requests().size(), 1u);

  // One scripted reply is enough for a null result. A further try would have met the normal
  // service with the right secret, so an unreadable answer isn't retried either.
  sts_.answerNext(1, "not xml at all");
  ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(fetch(properties(), ctx), nullptr);
  EXPECT_EQ(*ctx->getErrMsg(), "Failed to get secrets from STS with roleArn: acs:ram::1:role/reader roleSessionName: session-1");

  sts_.answerNext(1, "");
  ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(fetch(properties(), ctx), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 23005);

  // Each case removes one required property from an otherwise complete set, so the message must
  // name that property and not a later problem.
  struct Case {
    const char* drop;
    const char* message;
  } cases[] = {
      {"assume.role.sts.accessKeyId", "Failed to get STS AK for ASSUME_ROLE."},
      {"assume.role.roleArn", "Failed to get secret from STS with ASSUME_ROLE, because roleArn is empty."},
      {"assume.role.roleSessionName", "Failed to get secret from STS with ASSUME_ROLE, because roleSessionName is empty."},
  };
  for (const auto& c : cases) {
    auto p = properties();
    // getAll gives access to the stored map itself, so erasing here changes what the fetch sees.
    // Each round builds a new set.
    p->getAll().erase(c.drop);
    ctx = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(fetch(p, ctx), nullptr);
    EXPECT_EQ(*ctx->getErrMsg(), c.message);
  }
  ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(fetch(nullptr, ctx), nullptr);
  EXPECT_EQ(*ctx->getErrMsg(),
            "Failed to get secret from STS with ASSUME_ROLE, because the credential properties is empty.");
}

TEST_F(TokenServiceTest, DurationAndServiceIdentityReachTheService) {
  // Setting assumeRoleFor switches the request to the service identity action, although roleArn is
  // still configured. The duration is sent with that action as well.
  auto p = properties();
  p->setString("assume.role.durationSeconds", "7200");
  p->setString("assume.role.assumeRoleFor", "svc-identity");
  auto ctx = std::make_shared<QvoHandleCtx>();
  ASSERT_NE(fetch(p, ctx), nullptr) << QvoStrUtil::toPrint(ctx->getErrMsg());
  auto last = sts_.requests().back();
  EXPECT_EQ(last.at("Action"), "AssumeRoleWithServiceIdentity");
  EXPECT_EQ(last.at("AssumeRoleFor"), "svc-identity");
  EXPECT_EQ(last.at("DurationSeconds"), "7200");
}

TEST_F(TokenServiceTest, PluginFormDecodesTheKeysIntoACopy) {
  // The two keys travel as Base64 and the other values as plain text. The 20-byte secret encodes
  // to 28 characters ending in "=", so a piece must be split at its first "=" or the padding would
  // be lost.
  std::string endpoint = "provider://ASSUME_ROLE?assume.role.sts.accessKeyId=" + b64("LTAI-test") +
                         "&assume.role.sts.accessKeySecret=" + b64("long-term-secret-Abc") +
                         "&assume.role.sts.endpoint=" + sts_.endpoint() +
                         "&assume.role.roleArn=acs:ram::1:role/reader&assume.role.roleSessionName=s2"
                         "&assume.role.retry.interval.mills=1";
  auto options = std::make_shared<Options>(sourcesStr(endpoint), sourcesStr("JSON"));
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto c = qvrt::coro::syncAwait(f_->asyncGetCredentials(ctx, options, nullptr, false));
  ASSERT_NE(c, nullptr) << QvoStrUtil::toPrint(ctx->getErrMsg());
  // The options still hold the encoded text. Decoding in place would make the second fetch below
  // decode a plain key, so the fetcher has to work on a copy.
  EXPECT_EQ(options->getProperties()->getString("assume.role.sts.accessKeySecret", ""), b64("long-term-secret-Abc"));
  // A second fetch decodes afresh and works again.
  ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_NE(qvrt::coro::syncAwait(f_->asyncGetCredentials(ctx, options, nullptr, false)), nullptr);

  // The "-" and "!" aren't in the standard Base64 alphabet. The fetch stops at decoding, before
  // the missing secret or role could be reported.
  auto bad = std::make_shared<Options>(sourcesStr("provider://ASSUME_ROLE?assume.role.sts.accessKeyId=no-base64!"), sourcesStr("JSON"));
  ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(qvrt::coro::syncAwait(f_->asyncGetCredentials(ctx, bad, nullptr, false)), nullptr);
  EXPECT_EQ(*ctx->getErrMsg(), "Failed to decode credential provider property.");
}

TEST(CredentialsPluginTest, QueryPiecesAndUnknownNames) {
  auto f = fetcher();
  std::shared_ptr<QvoOptions> seen;
  // Plug-ins are registered in static state, so the name must still be free when this test runs.
  // The function writes to a local variable of the test, which makes QUERY_PROBE a name for this
  // test alone.
  ASSERT_TRUE(QvoCorvaneMetaClient::registerPlugin(
      "QUERY_PROBE", [&seen](auto, auto options, auto, bool) -> std::shared_ptr<QvoAuthCredentials> {
        seen = options->getProperties();
        return std::make_shared<QvoAuthCredentials>(sourcesStr("p"), sourcesStr("q"));
      }));
  // A name that is taken can't be registered again; the first function stays in place, as the
  // fetch below shows.
  EXPECT_FALSE(QvoCorvaneMetaClient::registerPlugin("QUERY_PROBE", nullptr));
  // The query is cut at "&", the empty piece is skipped, and outer spaces are trimmed before the
  // split at the first "=". So "  b = 2 " gives the name "b " with the value " 2", "d=x=y" gives
  // "x=y", "e=" gives an empty value, and "c" without "=" is dropped.
  auto options = std::make_shared<Options>(sourcesStr("provider://QUERY_PROBE?a=1&&  b = 2 &c&d=x=y&e="), sourcesStr("JSON"));
  auto ctx = std::make_shared<QvoHandleCtx>();
  ASSERT_NE(qvrt::coro::syncAwait(f->asyncGetCredentials(ctx, options, nullptr, true)), nullptr);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->getString("a", "?"), "1");
  EXPECT_EQ(seen->getString("b ", "?"), " 2");
  EXPECT_FALSE(seen->contains("c"));
  EXPECT_EQ(seen->getString("d", "?"), "x=y");
  EXPECT_EQ(seen->getString("e", "?"), "");

  // An empty name, a name in the wrong case and an unregistered name end the same way. The lookup
  // is case-sensitive, so "assume_role" doesn't find ASSUME_ROLE.
  for (const char* endpoint : {"provider://", "provider://assume_role", "provider://NOT_THERE?x=1"}) {
    ctx = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(qvrt::coro::syncAwait(f->asyncGetCredentials(ctx, std::make_shared<Options>(sourcesStr(endpoint), sourcesStr("J")),
                                                           nullptr, false)),
              nullptr);
    EXPECT_EQ(*ctx->getErrMsg(), "Plugin not found.") << endpoint;
  }
}

// The whole road: the credential service hands out the assume-role provider, which fetches from
// the token service, serves its cache, renews before the token expires (virtual clock), keeps
// its record through a failed renewal, and never logs a secret, token or signature.
TEST_F(TokenServiceTest, ProviderFromTheServiceRenewsBeforeExpiryAndLogsNoSecret) {
  CredentialsVirtualClock clock(static_cast<int64_t>(std::time(nullptr)) * 1000);
  // The fake counts in seconds and reads the same clock, so the expiry times it issues move with
  // the virtual time that the provider is tested against.
  sts_.setClock([&clock] { return clock.nowMillis() / 1000; });
  ::qvo::testing::LogCapture capture;
  auto p = properties();
  p->setString("assume.role.durationSeconds", "900");
  auto options = std::make_shared<Options>(sourcesStr("ASSUME_ROLE"), sourcesStr("JSON"), p);
  auto ctx = std::make_shared<QvoHandleCtx>();
  std::shared_ptr<QvoAuthCredentialsProvider> provider;
  // The calls expected to reach the token service go through runAdvancing; those expected to be
  // served from the cache are made directly.
  clock.runAdvancing([&] { provider = QvoStoreCore::getInstance().getCloudAuthService()->getCredentialProvider(ctx, options); });
  ASSERT_NE(provider, nullptr) << QvoStrUtil::toPrint(ctx->getErrMsg());
  auto first = provider->getCredentials(ctx, nullptr);
  ASSERT_FALSE(first->isEmpty());
  EXPECT_EQ(sts_.issuedCount(), 1);
  // Asking again with the same options returns the same provider object, so its cached token is
  // shared and not fetched once per caller.
  EXPECT_EQ(QvoStoreCore::getInstance().getCloudAuthService()->getCredentialProvider(ctx, options), provider);

  clock.advance(std::chrono::minutes(5));
  // Five of the 15 minutes have passed. The pointers are compared, so this must be the cached
  // object and not a new one with equal values.
  EXPECT_EQ(provider->getCredentials(ctx, nullptr), first);
  clock.advance(std::chrono::minutes(6));  // four minutes left
  std::shared_ptr<QvoAuthCredentials> second;
  // After 11 of 15 minutes the token is still valid but close enough to its end to be renewed.
  // Together with the check at ten minutes left, this places the renewal point between four and
  // ten minutes before expiry.
  clock.runAdvancing([&] { second = provider->getCredentials(ctx, nullptr); });
  ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
  EXPECT_NE(*second->getAccessKeyId(), *first->getAccessKeyId());
  EXPECT_EQ(sts_.issuedCount(), 2);

  // A hundred failures are meant to outlast the retries of the forced renewal, so it can't succeed
  // late.
  sts_.failNext(100, 503);
  clock.advance(std::chrono::minutes(2));
  auto forced = std::make_shared<QvoAuthCredentialsOptions>();
  // The second token is only about two minutes old and would be served from the cache, so the
  // renewal has to be forced.
  forced->setForceUpdate(true);
  clock.runAdvancing([&] { provider->getCredentials(ctx, forced); });
  EXPECT_NE(ctx->getErrCode(), 0);
  // The failed renewal reported its error in the other context but didn't empty the cache: a new
  // caller still gets the second token.
  EXPECT_EQ(provider->getCredentials(std::make_shared<QvoHandleCtx>(), nullptr), second);

  std::vector<std::string> secrets = {"long-term-secret-Abc", *first->getAccessKeySecret(), *first->getSecurityToken(),
                                      *second->getAccessKeySecret(), *second->getSecurityToken()};
  // The signatures of all recorded requests are added, including those answered with 503, since
  // the error path writes log lines too.
  for (const auto& r : sts_.requests()) secrets.push_back(r.at("Signature"));
  EXPECT_EQ(capture.linesWithAny(secrets), std::vector<std::string>{});
  // The access key id may be logged and must be found. Without this check, a capture that recorded
  // nothing would pass the search for secrets as well.
  EXPECT_TRUE(capture.contains(*first->getAccessKeyId()));
}

}  // namespace
