// The object HTTP client against the fake object store on 127.0.0.1: identities and the client
// cache, initialisation failures, and a signed round trip per dialect with the reply's status
// completed by endpoint and request id.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <set>
#include <string>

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
using client_test::fixedKeys;
using client_test::objectRequest;
using client_test::optionsFor;
using qvo::testing::FakeFault;
using qvo::testing::FakeObjectStore;
using qvo::testing::ObjectDialect;

// Most tests follow one path: optionsFor builds options, clientFor turns them into a client,
// objectRequest builds a request from the same options, and sendRequest leaves its outcome in the
// response object passed in. The identity tests stop at the client and compare pointers and
// identity strings. The sending tests read both sides, the response and the fake server's journal
// or stored objects. Clients are shared through the repository that this accessor reaches by way
// of the process-wide QvoStoreCore, so equal options in separate calls can meet the same instance.
std::shared_ptr<QvoHttpClientService> service() { return QvoStoreCore::getInstance().getHttpClientService(); }

TEST(ClientIdentity, IdentityIsTheTypeAndTheCacheKey) {
  auto options = optionsFor("vos.example", QvdcObjectType::Vos, fixedKeys("AK", "SECRET"));
  auto ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(QvdcObjectHttpClient::identify(ctx, options), "TYPE:QvdcObject;" + *options->getCacheKey());
  EXPECT_TRUE(ctx->isOk());
  // Null options still give a string, the bare type without the semicolon. The failure shows only
  // in the context, so a caller has to look there and not at the returned text.
  EXPECT_EQ(QvdcObjectHttpClient::identify(ctx, nullptr), "TYPE:QvdcObject");
  EXPECT_EQ(ctx->getErrCode(), 4120);
  EXPECT_EQ(*ctx->getErrMsg(), "config is null");
}

TEST(ClientIdentity, DataAndMetadataCallsAreDifferentClients) {
  auto credentials = fixedKeys("AK", "SECRET");
  auto metadata = optionsFor("ident.example", QvdcObjectType::Vos, credentials);
  metadata->setTimeout(30000);
  // A separate object, so the longer timeout set next does not reach back into metadata. After it
  // the two differ in the timeout alone, 30000 against 90000, which makes the timeout part of the
  // identity.
  auto data = std::make_shared<QvdcObjectHttpOptions>(metadata);
  data->setTimeout(90000);
  auto a = clientFor(metadata);
  auto b = clientFor(data);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // A null context is accepted here, where the options are valid and there is no error to record.
  EXPECT_NE(QvdcObjectHttpClient::identify(nullptr, metadata), QvdcObjectHttpClient::identify(nullptr, data));
  // Equal options (a copy differing only in what the key leaves out) share the client.
  auto copy = std::make_shared<QvdcObjectHttpOptions>(metadata);
  // Region and retry count may differ between users of one client. Adding either to the cache key
  // would make the last check of this test fail.
  copy->setRegion(std::make_shared<std::string>("region-9"));
  copy->setRetryCount(1);
  EXPECT_EQ(clientFor(copy), a);
}

TEST(ClientIdentity, CacheIsBoundedAndKeepsEndpointsAndCredentialsApart) {
  auto repository = service()->getHttpClientRepository();
  const int capacity = repository->getCacheCapacity();
  std::set<QvdcObjectHttpClient*> seen;
  // Keeps each client alive to the end of the test. Without it an evicted client could be freed
  // and its address given to a new one, and the pointer set would report a duplicate that is none.
  std::vector<std::shared_ptr<QvdcObjectHttpClient>> held;
  // Five endpoints more than the cache holds, so the last rounds run against a full cache and have
  // to evict.
  for (int i = 0; i < capacity + 5; ++i) {
    auto c = clientFor(optionsFor("ep" + std::to_string(i) + ".example", QvdcObjectType::S3, fixedKeys("AK", "SECRET")));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(seen.insert(c.get()).second) << "endpoint " << i << " got another endpoint's client";
    held.push_back(c);
    // Checked after each insertion, so the size may not exceed the limit even between two lookups.
    EXPECT_LE(repository->getCacheSize(), capacity);
  }
  // One endpoint, two credentials: two clients with their own providers.
  auto x = clientFor(optionsFor("shared.example", QvdcObjectType::S3, fixedKeys("AK1", "S1")));
  auto y = clientFor(optionsFor("shared.example", QvdcObjectType::S3, fixedKeys("AK2", "S2")));
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  EXPECT_NE(x, y);
  EXPECT_NE(x->getCredentialProvider(), y->getCredentialProvider());
  // One credential, two endpoints: never the same client.
  auto z = clientFor(optionsFor("other.example", QvdcObjectType::S3, fixedKeys("AK1", "S1")));
  EXPECT_NE(x, z);
  // Options and keys are built afresh here, so x is found again by the content of the key and not
  // by object identity, and adding y and z has not pushed it out.
  EXPECT_EQ(clientFor(optionsFor("shared.example", QvdcObjectType::S3, fixedKeys("AK1", "S1"))), x);
}

TEST(ClientInit, FailuresGiveNoClient) {
  // Default options: no credential provider options.
  auto ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(clientFor(std::make_shared<QvdcObjectHttpOptions>(), ctx), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 1001);
  EXPECT_EQ(*ctx->getErrMsg(), "credential provider options is null");

  // Provider options of a type nobody registered: the credential service's error.
  class UnknownOptions : public QvoAuthCredentialsProviderOptions {
   public:
    std::string type() const override { return "NO-SUCH-PROVIDER"; }
    std::string getProviderType() const override { return "NO-SUCH-PROVIDER"; }
    std::shared_ptr<std::string> getCacheKey() const override { return std::make_shared<std::string>("x"); }
  };
  // A fresh context, since the old one still holds 1001 and would make the isOk check below pass
  // by itself.
  ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(clientFor(optionsFor("init.example", QvdcObjectType::Vos, std::make_shared<UnknownOptions>()), ctx),
            nullptr);
  EXPECT_FALSE(ctx->isOk());
}

// The parameter is a pair of store dialect and HTTP library. gtest builds a new fixture for each
// test, so stored objects, journal and options do not carry over from one to the next.
class ClientRoundTrip : public ::testing::TestWithParam<std::tuple<ObjectDialect, QvoHttpLibType>> {
 protected:
  void SetUp() override {
    // The key pair has to match the one store_ is created with below, or the signed requests would
    // not be accepted.
    options_ = optionsFor(store_.endpoint(), dialect_, fixedKeys("AK", "SECRET"));
    options_->setHttpLib(std::get<1>(GetParam()));
  }

  // Must stay ahead of dialect_, whose initialiser calls store_.dialect(): members are initialised
  // in the order of declaration. GetParam() can be used this early because gtest sets the
  // parameter before it constructs the fixture.
  client_test::LoopbackStore store_{std::get<0>(GetParam()), {{"AK", "SECRET", "", false}}};
  QvdcObjectType dialect_ = store_.dialect();
  std::shared_ptr<QvdcObjectHttpOptions> options_;
};

TEST_P(ClientRoundTrip, PutThenGetIsSignedAndCompleted) {
  auto client = clientFor(options_);
  ASSERT_NE(client, nullptr);
  // The slash and the space in the key make the path encoding matter: the path sent and the path
  // signed have to agree for the store to accept the call.
  auto put = objectRequest(dialect_, QvoHttpMethod::PUT, "alpha", "dir/a b.txt", options_);
  put->setBody(std::make_shared<std::string>("hello object"));
  auto putResponse = std::make_shared<QvdcObjectHttpResponse>();
  client->sendRequest(put, putResponse);
  // Diagnostics only: prints what the server received, headers included. ADD_FAILURE lets the test
  // run on, and the ASSERT after this block ends it.
  if (!putResponse->isOk()) {
    for (const auto& e : store_->server().journal()) {
      std::string h;
      for (const auto& x : e.headers.entries()) h += x.name + ": " + x.value + "\n";
      ADD_FAILURE() << e.method << " " << e.target << " " << e.status << "\n" << h;
    }
  }
  ASSERT_TRUE(putResponse->isOk()) << putResponse->getStatus()->toString();
  // Looks into the store directly, so a PUT that reports success without storing the body is
  // caught before the GET.
  EXPECT_EQ(store_->objectData("alpha", "dir/a b.txt"), "hello object");

  auto get = objectRequest(dialect_, QvoHttpMethod::GET, "alpha", "dir/a b.txt", options_);
  auto getResponse = std::make_shared<QvdcObjectHttpResponse>();
  client->sendRequest(get, getResponse);
  ASSERT_TRUE(getResponse->isOk()) << getResponse->getStatus()->toString();
  EXPECT_EQ(*getResponse->getBody(), "hello object");
  // The status knows where it went and what the store called it.
  auto status = getResponse->getObjectStatus();
  EXPECT_EQ(*status->getEndPoint(), *options_->getEndpoint());
  EXPECT_FALSE(QvoStrUtil::isEmpty(status->getRequestId()));
  EXPECT_EQ(*status->getRequestId(), *getResponse->getRequestId());
  EXPECT_EQ(getResponse->getSigningContext(), get->getSigningContext());

  // A missing key is final at once, with the store's request id in the text.
  auto missing = objectRequest(dialect_, QvoHttpMethod::GET, "alpha", "nothing-here", options_);
  auto missingResponse = std::make_shared<QvdcObjectHttpResponse>();
  // Drops the PUT and the first GET from the journal. Otherwise the count at the end would be 2
  // and hide whether the missing key was retried.
  store_->server().clearJournal();
  client->sendRequest(missing, missingResponse);
  EXPECT_EQ(missingResponse->getStatus()->code(), 6404);
  EXPECT_NE(missingResponse->getStatus()->toString().find("[RequestId]: " + *missingResponse->getRequestId()),
            std::string::npos);
  // One request means that 6404 is not retried; a retry would raise the count to 2 or more.
  EXPECT_EQ(store_->server().countRequests("GET"), 1u);
}

TEST_P(ClientRoundTrip, NothingIsSentWithoutEndpointOrCredentials) {
  auto client = clientFor(options_);
  ASSERT_NE(client, nullptr);
  auto request = objectRequest(dialect_, QvoHttpMethod::GET, "alpha", "k", options_);
  // Only the request is changed, after the client was created from options with a working
  // endpoint. The client therefore has to judge the request's own endpoint at send time.
  request->setEndpoint(std::make_shared<std::string>());
  auto response = std::make_shared<QvdcObjectHttpResponse>();
  client->sendRequest(request, response);
  EXPECT_EQ(response->getStatus()->code(), 23005);
  // With a start position of 0, rfind can match only at the front, so it returns 0 for a prefix
  // and npos otherwise. Text after the prefix is left open.
  EXPECT_EQ(response->getStatus()->toString().rfind("Failed to get object endpoint, please check your configuration.", 0),
            0u);
  EXPECT_EQ(store_->server().journal().size(), 0u);
}

// Two dialects times two libraries give four combinations, so each TEST_P above runs four times.
INSTANTIATE_TEST_SUITE_P(DialectsAndBackends, ClientRoundTrip,
                         ::testing::Combine(::testing::Values(ObjectDialect::kVos, ObjectDialect::kS3),
                                            ::testing::Values(QVO_HTTP_LIB_CORO, QVO_HTTP_LIB_CURL)));

TEST(ClientCredentials, ProviderFailureSendsNothing) {
  // Has to come before clientFor, which needs the provider type to be known when it sets up the
  // client's credentials.
  client_test::SteeredProviderOptions::registerType();
  FakeObjectStore store({.dialect = ObjectDialect::kS3, .credentials = {{"AK", "SECRET", "", false}}});
  store.createBucket("alpha");
  auto provider = std::make_shared<client_test::SteeredProvider>(true, std::vector<client_test::Credential>{
                                                                           {"AK", "SECRET", ""}});
  auto options = optionsFor(store.endpoint(), QvdcObjectType::S3,
                            std::make_shared<client_test::SteeredProviderOptions>("failing", provider));
  options->setSecondLevelDomain(true);
  auto client = clientFor(options);
  ASSERT_NE(client, nullptr);
  // The provider starts to fail only after the client exists, so the error arises inside
  // sendRequest and not while the client is created. Its code and text must reach the response
  // unchanged at the front.
  provider->failWith(23001, "token service unreachable");
  auto request = objectRequest(QvdcObjectType::S3, QvoHttpMethod::GET, "alpha", "k", options);
  auto response = std::make_shared<QvdcObjectHttpResponse>();
  client->sendRequest(request, response);
  EXPECT_EQ(response->getStatus()->code(), 23001);
  EXPECT_EQ(response->getStatus()->toString().rfind("token service unreachable", 0), 0u);
  EXPECT_EQ(store.server().journal().size(), 0u);
}

}  // namespace

namespace {

TEST(ClientShared, ParallelCallsThroughOneClientWithServerErrors) {
  client_test::ScopedRecordingClock clock;
  for (auto lib : {QVO_HTTP_LIB_CORO, QVO_HTTP_LIB_CURL}) {
    SCOPED_TRACE(lib);
    client_test::LoopbackStore store(ObjectDialect::kS3, {{"AK", "SECRET", "", false}});
    auto options = optionsFor(store.endpoint(), store.dialect(), fixedKeys("AK", "SECRET"));
    options->setHttpLib(lib);
    options->setRetryCount(25);  // more than the faults: every call ends well whatever its share
    auto client = clientFor(options);
    ASSERT_NE(client, nullptr);
    // Ten error replies, then one delay and one closed connection below, make 12 faults for 4 x 15
    // x 2 = 120 calls. Even a call that met all 12 would stay within its 25 retries.
    std::vector<FakeFault> faults = FakeFault::statuses({503, 500, 503, 502, 503, 503, 500, 503, 503, 503});
    faults.push_back(FakeFault::delayed(std::chrono::milliseconds(20)));
    faults.push_back(FakeFault::closeConnection());
    store->server().addFaults("*", "/", faults);
    constexpr int kThreads = 4, kCalls = 15;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is copied because the loop goes on changing it while the thread runs. The rest is
      // captured by reference and stays valid because the threads are joined before this round's
      // scope ends.
      threads.emplace_back([&, t] {
        for (int i = 0; i < kCalls; ++i) {
          const std::string key = "t" + std::to_string(t) + "/k" + std::to_string(i);
          auto put = objectRequest(store.dialect(), QvoHttpMethod::PUT, "alpha", key, options);
          // The body contains the key, for example "vt2/k7", so a reply handed to the wrong call
          // shows up as a mismatch.
          put->setBody(std::make_shared<std::string>("v" + key));
          auto response = std::make_shared<QvdcObjectHttpResponse>();
          client->sendRequest(put, response);
          auto get = objectRequest(store.dialect(), QvoHttpMethod::GET, "alpha", key, options);
          auto got = std::make_shared<QvdcObjectHttpResponse>();
          client->sendRequest(get, got);
          // The body is dereferenced only when both calls succeeded, as || stops at the first true
          // operand. Failures are counted and asserted after the join.
          if (!response->isOk() || !got->isOk() || *got->getBody() != "v" + key) ++failures;
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(store->listKeys("alpha").size(), static_cast<size_t>(kThreads * kCalls));
    // Shows that the faults were really handed out; with some left over, the run would have tested
    // less than intended.
    EXPECT_EQ(store->server().pendingFaults(), 0u);
  }
}

}  // namespace
