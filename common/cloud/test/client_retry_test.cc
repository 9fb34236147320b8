// Which failures the object HTTP client retries, when it forces a credential refresh, and the
// back-off between attempts (on a recording clock: no real waiting), against the fake store.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/http/qvo_http_transport_settings.h"
#include "core/object/qvdc_object_http_client.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_store_core.h"
#include "helpers/client_test_support.h"
#include "testing/fake_object_store.h"

namespace {

using client_test::clientFor;
using client_test::Credential;
using client_test::fixedKeys;
using client_test::objectRequest;
using client_test::uniqueName;
using client_test::optionsFor;
using client_test::SteeredProvider;
using client_test::SteeredProviderOptions;
using qvo::testing::FakeFault;
using qvo::testing::FakeObjectStore;
using qvo::testing::ObjectDialect;

// Sends GETs to a fake store that can reject or fail them, then counts the attempts, the forced
// credential refreshes and the waits between attempts. A test first calls client(), which also
// sets options_, then get(), which resets the journal and the clock and sends one request;
// attempts() and the clock then describe that request alone. SteeredProvider supplies a list of
// credentials and moves to the next one on a forced refresh. A separate table test asks
// shouldRetry directly, without a store, how the words of a status decide for temporary and for
// fixed credentials.
class ClientRetry : public ::testing::TestWithParam<ObjectDialect> {
 protected:
  void SetUp() override {
    // The options type has to be registered before a client is built from SteeredProviderOptions.
    // It runs again for every test, so repeating it has to be harmless.
    SteeredProviderOptions::registerType();
    store_->putObject("alpha", "k", "value");
  }

  // A client of its own per call (a fresh identity), virtual-host style on the fake.
  std::shared_ptr<QvdcObjectHttpClient> client(std::shared_ptr<QvoAuthCredentialsProviderOptions> credentials,
                                               int32_t retries = 5) {
    // Replaces the options that get() builds its requests from, so a test uses a client before it
    // creates the next one.
    options_ = optionsFor(endpoint_, dialect_, std::move(credentials));
    options_->setRetryCount(retries);
    options_->setTenant(std::make_shared<std::string>(uniqueName("tenant")));
    auto c = clientFor(options_);
    EXPECT_NE(c, nullptr);
    return c;
  }

  // Clears the journal and the recorded waits before sending, which lets a test call it repeatedly
  // and check each request by itself. Queued faults are left alone, so a test that queues more
  // than it uses has to clear them.
  std::shared_ptr<QvdcObjectHttpResponse> get(const std::shared_ptr<QvdcObjectHttpClient>& c, const std::string& key) {
    auto request = objectRequest(dialect_, QvoHttpMethod::GET, "alpha", key, options_);
    auto response = std::make_shared<QvdcObjectHttpResponse>();
    store_->server().clearJournal();
    clock_.clock().clear();
    c->sendRequest(request, response);
    return response;
  }

  // Each try of the retry loop reaches the store as one GET, so the journal count is the number of
  // attempts since the last get().
  size_t attempts() { return store_->server().countRequests("GET"); }

  client_test::LoopbackStore store_{GetParam(),
                                   {{"AK", "SECRET", "", false},
                                    {"STS-AK", "STS-SECRET", "token-now-valid", false},
                                    {"OLD-AK", "OLD-SECRET", "token-expired", true}}};
  QvdcObjectType dialect_ = store_.dialect();
  std::string endpoint_ = store_.endpoint();
  std::shared_ptr<QvdcObjectHttpOptions> options_;
  client_test::ScopedRecordingClock clock_;
};

TEST_P(ClientRetry, RejectedSignatureIsRefreshedUnderTemporaryCredentialsOnly) {
  // Temporary credentials whose cached record went stale: one forced refresh cures it.
  auto sts = std::make_shared<SteeredProvider>(
      true, std::vector<Credential>{{"STS-AK", "STALE-SECRET", "token-now-valid"},
                                    {"STS-AK", "STS-SECRET", "token-now-valid"}});
  // The provider starts with the stale secret. The store rejects the first attempt, the forced
  // refresh moves on to the second credential, and the next attempt is signed with the secret the
  // store knows.
  auto c = client(std::make_shared<SteeredProviderOptions>(uniqueName("sts"), sts));
  auto response = get(c, "k");
  EXPECT_TRUE(response->isOk()) << response->getStatus()->toString();
  EXPECT_EQ(attempts(), 2u);
  EXPECT_EQ(sts->forcedRequests(), 1);
  EXPECT_EQ(c->getForcedRefreshCount(), 1);
  // The refresh does not replace the back-off: the usual first wait of 500 ms still comes before
  // the second attempt.
  EXPECT_EQ(clock_.clock().waitsMillis(), std::vector<int64_t>{500});

  // Fixed keys with the same fault: final at once, no refresh, no wait.
  auto fixed = client(fixedKeys("AK", "WRONG-SECRET"));
  response = get(fixed, "k");
  // The code is 6000 plus the HTTP status, so a 403 gives 6403. The same sum gives the 6404 and
  // 6503 expected further down.
  EXPECT_EQ(response->getStatus()->code(), 6403);
  EXPECT_NE(response->getStatus()->toString().find("SignatureDoesNotMatch"), std::string::npos);
  EXPECT_EQ(attempts(), 1u);
  EXPECT_EQ(fixed->getForcedRefreshCount(), 0);
  EXPECT_TRUE(clock_.clock().waitsMillis().empty());

  // A provider of fixed keys that is not the simple one behaves the same.
  auto steeredFixed = std::make_shared<SteeredProvider>(false, std::vector<Credential>{{"AK", "WRONG", ""}});
  auto c2 = client(std::make_shared<SteeredProviderOptions>(uniqueName("fixed"), steeredFixed));
  response = get(c2, "k");
  EXPECT_FALSE(response->isOk());
  EXPECT_EQ(attempts(), 1u);
  EXPECT_EQ(steeredFixed->forcedRequests(), 0);
}

// Here the store rejects the token and not the signature, and the refresh brings a different key
// pair as well as a new token. The second attempt must use all three new values together.
TEST_P(ClientRetry, ExpiredTokenForcesARefresh) {
  auto sts = std::make_shared<SteeredProvider>(
      true, std::vector<Credential>{{"OLD-AK", "OLD-SECRET", "token-expired"},
                                    {"STS-AK", "STS-SECRET", "token-now-valid"}});
  auto c = client(std::make_shared<SteeredProviderOptions>(uniqueName("expired"), sts));
  auto response = get(c, "k");
  EXPECT_TRUE(response->isOk()) << response->getStatus()->toString();
  EXPECT_EQ(attempts(), 2u);
  EXPECT_EQ(sts->forcedRequests(), 1);
}

TEST_P(ClientRetry, FailedRefreshKeepsTheRequestAndTheLoopGoesOn) {
  auto sts = std::make_shared<SteeredProvider>(
      true, std::vector<Credential>{{"STS-AK", "STALE-SECRET", "token-now-valid"},
                                    {"STS-AK", "STS-SECRET", "token-now-valid"}});
  sts->failWith(23001, "token service unreachable", true);
  auto c = client(std::make_shared<SteeredProviderOptions>(uniqueName("refresh-fails"), sts), 3);
  auto response = get(c, "k");
  // Every refresh failed: each attempt went with the stale credentials and was rejected.
  EXPECT_EQ(attempts(), 3u);
  // Three attempts have two gaps between them, and a refresh is tried in each. None follows the
  // last attempt, since nothing would use its result.
  EXPECT_EQ(sts->forcedRequests(), 2);
  // The caller gets the store's rejection and not the provider's 23001, because a failed refresh
  // does not overwrite the status of the request.
  EXPECT_EQ(response->getStatus()->code(), 6403);
  EXPECT_NE(response->getStatus()->toString().find("SignatureDoesNotMatch"), std::string::npos);
  // Once the provider answers again, the next refresh cures it.
  sts->failWith(0, "");
  // The same client is used again: failed refreshes must not leave it unable to try another one.
  response = get(c, "k");
  EXPECT_TRUE(response->isOk()) << response->getStatus()->toString();
}

TEST_P(ClientRetry, ServerErrorsBackOffAndMissingKeysDoNot) {
  auto c = client(fixedKeys("AK", "SECRET"), 5);
  // Two 503s, then the store answers: three attempts, waits doubling from the interval.
  store_->server().addFaults("GET", "/", {store_->errorFault(503, "SlowDown", "Reduce your request rate."),
                                          store_->errorFault(500, "InternalError", "We encountered an error.")});
  auto response = get(c, "k");
  EXPECT_TRUE(response->isOk()) << response->getStatus()->toString();
  EXPECT_EQ(*response->getBody(), "value");
  EXPECT_EQ(attempts(), 3u);
  EXPECT_EQ(clock_.clock().waitsMillis(), (std::vector<int64_t>{500, 1000}));

  // Failing on every attempt: the retry count bounds the attempts, no wait after the last.
  store_->server().addFaults("GET", "/", FakeFault::statuses({503, 503, 503, 503, 503, 503}));
  response = get(c, "k");
  EXPECT_EQ(response->getStatus()->code(), 6503);
  EXPECT_EQ(attempts(), 5u);
  EXPECT_EQ(clock_.clock().waitsMillis(), (std::vector<int64_t>{500, 1000, 2000, 4000}));
  // Six faults were queued and five attempts made, so one 503 is left. Without this call it would
  // answer the next GET in place of the missing-key reply.
  store_->server().clearFaults();

  // A missing key is never retried.
  response = get(c, "no-such-key");
  EXPECT_EQ(response->getStatus()->code(), 6404);
  EXPECT_NE(response->getStatus()->toString().find("NoSuchKey"), std::string::npos);
  EXPECT_EQ(attempts(), 1u);
  EXPECT_TRUE(clock_.clock().waitsMillis().empty());
}

INSTANTIATE_TEST_SUITE_P(Dialects, ClientRetry, ::testing::Values(ObjectDialect::kVos, ObjectDialect::kS3));

TEST(ClientRetryWords, FinalWordsDependOnTheCredentialKind) {
  SteeredProviderOptions::registerType();
  struct Case {
    std::string message;
    bool retriedSts;
    bool retriedFixed;
  };
  // Rejected signatures, keys and access are worth another try only when a refresh can bring new
  // credentials, while "UserDisable" goes the other way round. In the last row "400 Bad Request"
  // alone would be final for both kinds, but ExpiredToken makes it retriable for temporary
  // credentials.
  const std::vector<Case> cases = {
      {"", true, true},  // no message: tested as "null"
      {"503 Service Unavailable SlowDown", true, true},
      {"SecurityTokenExpired", true, true},
      {"404 Not Found", false, false},
      {"x [EC]: NoSuchKey", false, false},
      {"409 Conflict FileAlreadyExists", false, false},
      {"400 Bad Request", false, false},
      {"InvalidRange", false, false},
      {"RestoreAlreadyInProgress", false, false},
      {"SignatureDoesNotMatch", true, false},
      {"InvalidAccessKeyId", true, false},
      {"403 Forbidden AccessDenied", true, false},
      {"UserDisable", false, true},
      {"400 Bad Request <Code>ExpiredToken</Code>", true, false},
  };
  // Initialises a client directly instead of asking the service for one. Nothing is sent, so the
  // endpoint does not have to exist.
  auto make = [](bool sts) {
    auto provider = std::make_shared<SteeredProvider>(sts, std::vector<Credential>{{"AK", "S", ""}});
    auto options = optionsFor("words.example", QvdcObjectType::Vos,
                              std::make_shared<SteeredProviderOptions>(sts ? "words-sts" : "words-fixed", provider));
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto client = std::make_shared<QvdcObjectHttpClient>();
    client->init(ctx, options);
    EXPECT_TRUE(ctx->isOk());
    return client;
  };
  auto sts = make(true);
  auto fixed = make(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // An empty message becomes a null pointer, so the first row tests a status with no message at
    // all. The code is 6000 in each row, which leaves the words and the credential kind to decide.
    auto status = std::make_shared<QvoStatus>(6000, c.message.empty() ? nullptr : std::make_shared<std::string>(c.message));
    EXPECT_EQ(sts->shouldRetry(status), c.retriedSts);
    EXPECT_EQ(fixed->shouldRetry(status), c.retriedFixed);
  }
}

}  // namespace
