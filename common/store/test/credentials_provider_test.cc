// The refreshing provider over a scripted plug-in source on a virtual clock: first fetch with
// back-off, cache, refresh on demand and before expiry, failed and empty refreshes, concurrent
// forced refreshes, and what its log lines hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/auth/qvo_auth_credentials_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider.h"
#include "core/auth/qvo_corvane_meta_client.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "runtime/coro/io_context_pool.h"
#include "runtime/coro/sleep.h"
#include "testing/fake_http_server.h"
#include "testing/log_capture.h"
#include "helpers/credentials_virtual_clock.h"

namespace {

// Runs the refreshing provider against a scripted plug-in registered with the meta client. A test
// queues answers, drives the provider through create and get, which move the virtual clock while
// the call runs, then checks the record, the context's error and the number of source calls. The
// script is process-wide and guarded by its mutex, so SetUp clears it before a test starts. Later
// fixtures build on the same base: one holds callers queued behind a refresh, one swaps the
// plug-in for a local HTTP server, and one fires sleeps on I/O threads.
std::shared_ptr<std::string> s(const std::string& t) { return std::make_shared<std::string>(t); }

// One scripted answer of the source: a status code (0 = success) and a record.
struct Answer {
  int32_t code = 0;
  std::shared_ptr<QvoAuthCredentials> record;
};

// The mutex guards all the other fields, because the plug-in may run on several threads while a
// test sets answers or reads counters.
struct Script {
  std::mutex mutex;
  std::deque<Answer> answers;
  // Served whenever the queue is empty and never used up, so one setting covers a whole run of
  // attempts. As built it is code 0 with a null record, which a refresh treats as a failure.
  Answer fallback;
  int calls = 0;
  int running = 0;
  // Highest value running has reached. It stays at 1 as long as no two source calls overlap.
  int mostRunning = 0;
  std::chrono::milliseconds delay{0};
  std::vector<bool> forces;
  std::vector<bool> onIoThread;  // per call: whether it ran on an I/O thread of the process pool
};

// Built on first use and kept for the process, because the registered plug-in outlives each
// fixture object.
Script& script() {
  static Script s;
  return s;
}

// Registered once for the process; every test resets the script.
bool registered = QvoCorvaneMetaClient::registerPlugin(
    "TEST_SCRIPT", [](auto ctx, auto, auto, bool force) -> std::shared_ptr<QvoAuthCredentials> {
      Answer answer;
      std::chrono::milliseconds delay;
      {
        // The answer and the delay are copied out under the lock, and the sleep comes after it is
        // released. Holding the lock while sleeping would keep a second call from entering, and
        // mostRunning could then never show an overlap.
        auto& sc = script();
        std::lock_guard<std::mutex> lock(sc.mutex);
        ++sc.calls;
        // The increment comes before the maximum is taken: a lone call records 1, and a second one
        // entering while the first still sleeps records 2.
        sc.mostRunning = std::max(sc.mostRunning, ++sc.running);
        sc.forces.push_back(force);
        sc.onIoThread.push_back(qvrt::coro::globalIoContextPool().currentExecutor() != nullptr);
        if (sc.answers.empty()) {
          answer = sc.fallback;
        } else {
          answer = sc.answers.front();
          sc.answers.pop_front();
        }
        delay = sc.delay;
      }
      if (delay.count() > 0) std::this_thread::sleep_for(delay);
      {
        // The count goes down before the outcome is decided, so the failing path lowers it as
        // well.
        std::lock_guard<std::mutex> lock(script().mutex);
        --script().running;
      }
      // Only a non-zero code sets an error. Code 0 with a null record returns null and leaves the
      // context untouched, which gives the tests a source that fails without saying so.
      if (answer.code != 0) {
        ctx->setError(answer.code, "scripted failure");
        return nullptr;
      }
      return answer.record;
    });

class ProviderTest : public ::testing::Test {
 protected:
  // Also called in the middle of some tests to start a second scenario. It clears the script but
  // does not turn the clock back.
  void SetUp() override {
    ASSERT_TRUE(registered);
    auto& sc = script();
    std::lock_guard<std::mutex> lock(sc.mutex);
    sc.answers.clear();
    sc.fallback = Answer{};
    sc.calls = 0;
    sc.running = 0;
    sc.mostRunning = 0;
    sc.delay = std::chrono::milliseconds(0);
    sc.forces.clear();
    sc.onIoThread.clear();
  }

  // The tag makes each value recognisable: "A" gives ak-A, secret-A-9f and token-A-7e, which the
  // log test searches for. expiresIn counts seconds from the current virtual time, and 0 leaves
  // the record without an expiration.
  std::shared_ptr<QvoAuthCredentials> record(const std::string& tag, int64_t expiresIn = 0) {
    auto r = std::make_shared<QvoAuthCredentials>(s("ak-" + tag), s("secret-" + tag + "-9f"), s("token-" + tag + "-7e"),
                                                  clock_.nowMillis());
    if (expiresIn > 0) r->setExpiration(s(clock_.isoTime(expiresIn)));
    return r;
  }

  void push(int32_t code, std::shared_ptr<QvoAuthCredentials> r) {
    std::lock_guard<std::mutex> lock(script().mutex);
    script().answers.push_back(Answer{code, std::move(r)});
  }

  int calls() {
    std::lock_guard<std::mutex> lock(script().mutex);
    return script().calls;
  }

  // Creation fetches at once and may pause between attempts. Those pauses sleep on the virtual
  // clock, so the call has to run inside runAdvancing or it would wait on a clock that stands
  // still.
  std::shared_ptr<QvoAuthCredentialsProvider> create(std::shared_ptr<QvoHandleCtx> ctx,
                                                     const std::string& endpoint = "provider://TEST_SCRIPT") {
    std::shared_ptr<QvoAuthCredentialsProvider> provider;
    clock_.runAdvancing([&] {
      provider = QvoAuthStsCredentialsProvider::create(
          ctx, std::make_shared<QvoAuthStsCredentialsProviderOptions>(s(endpoint), s("JSON")));
    });
    return provider;
  }

  // Advances the clock during the call for the same reason as create: a refresh that fails pauses
  // between its attempts.
  std::shared_ptr<QvoAuthCredentials> get(const std::shared_ptr<QvoAuthCredentialsProvider>& provider,
                                          std::shared_ptr<QvoHandleCtx> ctx, bool force) {
    auto options = std::make_shared<QvoAuthCredentialsOptions>();
    options->setForceUpdate(force);
    std::shared_ptr<QvoAuthCredentials> out;
    clock_.runAdvancing([&] { out = provider->getCredentials(ctx, options); });
    return out;
  }

  CredentialsVirtualClock clock_;
};

TEST_F(ProviderTest, FirstFetchIsCachedAndServedWithoutFetching) {
  auto a = record("A");
  push(0, a);
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto provider = create(ctx);
  ASSERT_TRUE(ctx->isOk());
  EXPECT_TRUE(provider->isSts());
  for (int i = 0; i < 3; ++i) {
    clock_.advance(std::chrono::hours(1));
    // Compares pointers, so it is the very object the source returned that is handed out. It has
    // no expiration, and after three virtual hours it is still served.
    EXPECT_EQ(get(provider, ctx, false), a);
  }
  EXPECT_EQ(calls(), 1);
}

// An error code and an empty record both count as failed attempts and are tried again, while 5002
// ends the sequence at once.
TEST_F(ProviderTest, FirstFetchRetriesOnTheVirtualClockAndStopsAt5002) {
  push(23005, nullptr);
  push(0, std::make_shared<QvoAuthCredentials>());  // empty: tried again
  auto a = record("A");
  push(0, a);
  const int64_t start = clock_.nowMillis();
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto provider = create(ctx);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(calls(), 3);
  // Three attempts have two pauses between them, 1000 ms and 4000 ms, so exactly 5000 ms of
  // virtual time pass.
  EXPECT_EQ(clock_.nowMillis() - start, 1000 + 4000);
  EXPECT_EQ(get(provider, ctx, false), a);

  // Sets the call count back to 0, so the check below counts only the second provider's attempts.
  SetUp();
  push(5002, nullptr);
  auto ctx2 = std::make_shared<QvoHandleCtx>();
  auto failed = create(ctx2, "provider://TEST_SCRIPT?x=1");
  EXPECT_EQ(ctx2->getErrCode(), 5002);
  // Had 5002 been retried, the empty queue would have served the fallback and the count would be
  // above 1.
  EXPECT_EQ(calls(), 1);
}

TEST_F(ProviderTest, ForcedRequestsRefreshOnlyOnceTheIntervalHasPassed) {
  push(0, record("A"));
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto provider = create(ctx);
  // Ten seconds is inside the default interval of 60000 ms, so even a forced request gets the
  // cached record.
  clock_.advance(std::chrono::seconds(10));
  EXPECT_EQ(*get(provider, ctx, true)->getAccessKeyId(), "ak-A");
  EXPECT_EQ(calls(), 1);
  // 10 + 51 = 61 seconds since the first fetch, just past the interval, so the next forced request
  // reaches the source.
  clock_.advance(std::chrono::seconds(51));
  push(0, record("B"));
  EXPECT_EQ(*get(provider, ctx, true)->getAccessKeyId(), "ak-B");
  EXPECT_EQ(calls(), 2);
  // The caller's force flag is passed on to the plug-in.
  EXPECT_TRUE(script().forces.back());
  EXPECT_EQ(*get(provider, ctx, false)->getAccessKeyId(), "ak-B");
}

TEST_F(ProviderTest, FailedOrEmptyRefreshKeepsTheGoodRecord) {
  auto a = record("A");
  push(0, a);
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto provider = create(ctx);

  struct Case {
    const char* name;
    int32_t code;
    bool emptyRecord;
  } cases[] = {{"error", 23005, false}, {"empty record", 0, true}, {"no record", 0, false}};
  for (const auto& c : cases) {
    // Two minutes is past the 60-second interval. Without this step the forced request would be
    // answered from the cache and the failure never met.
    clock_.advance(std::chrono::minutes(2));
    {
      std::lock_guard<std::mutex> lock(script().mutex);
      // Set as the fallback, not queued, because one refresh makes several attempts and each must
      // meet the same failure.
      script().fallback = Answer{c.code, c.emptyRecord ? std::make_shared<QvoAuthCredentials>() : nullptr};
    }
    // The script is not reset between the cases, so the attempts are counted as a difference.
    int before = calls();
    auto got = get(provider, ctx, true);
    // A failing refresh makes six attempts before it gives up, whichever of the three failures it
    // meets.
    EXPECT_EQ(calls() - before, 6) << c.name;
    // The forced caller gets an empty record, not a null pointer, and finds the reason in its
    // context.
    EXPECT_TRUE(got->isEmpty()) << c.name;
    EXPECT_NE(ctx->getErrCode(), 0) << c.name;
    auto ctx2 = std::make_shared<QvoHandleCtx>();
    // A later unforced request gets the old record by pointer, with a clean context: the failed
    // refresh neither replaced the record nor left its error behind for others.
    EXPECT_EQ(get(provider, ctx2, false), a) << c.name;
    EXPECT_TRUE(ctx2->isOk());
  }
}

TEST_F(ProviderTest, ConcurrentForcedRefreshesReachTheSourceOnce) {
  push(0, record("A"));
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto provider = create(ctx);
  clock_.advance(std::chrono::minutes(2));
  // Only one B is queued. A second fetch would draw the fallback's null record.
  push(0, record("B"));
  {
    std::lock_guard<std::mutex> lock(script().mutex);
    // Real time, not virtual: it keeps the first refresh in flight while the other threads arrive.
    script().delay = std::chrono::milliseconds(100);
  }
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<QvoAuthCredentials>> got(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      auto options = std::make_shared<QvoAuthCredentialsOptions>();
      options->setForceUpdate(true);
      // Calls the provider directly, without get, so the clock stands still. The source succeeds
      // at the first attempt, so no pause needs it to move, and a thread arriving late finds a
      // record younger than the interval.
      got[i] = provider->getCredentials(std::make_shared<QvoHandleCtx>(), options);
    });
  }
  for (auto& t : threads) t.join();
  // One call for the first fetch and one for the refresh shared by all eight threads.
  EXPECT_EQ(calls(), 2);
  for (const auto& r : got) EXPECT_EQ(*r->getAccessKeyId(), "ak-B");
}

TEST_F(ProviderTest, RefreshesBeforeExpiryWithoutTheCallersHelp) {
  push(0, record("A", 3600));
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto provider = create(ctx);
  // With 30 of its 60 minutes left the record is still served from the cache.
  clock_.advance(std::chrono::minutes(30));
  EXPECT_EQ(*get(provider, ctx, false)->getAccessKeyId(), "ak-A");
  EXPECT_EQ(calls(), 1);
  // 30 + 26 = 56 minutes have passed, which is close enough to expiry for an unforced request to
  // renew the record.
  clock_.advance(std::chrono::minutes(26));  // four minutes left
  push(0, record("B", 3600));
  EXPECT_EQ(*get(provider, ctx, false)->getAccessKeyId(), "ak-B");
  EXPECT_EQ(calls(), 2);
  // The plug-in sees force as false, because this renewal was the provider's own decision.
  EXPECT_FALSE(script().forces.back());

  // An early renewal that fails serves the still valid record; the error is not the caller's.
  clock_.advance(std::chrono::minutes(57));
  {
    std::lock_guard<std::mutex> lock(script().mutex);
    // B was given 3600 seconds, so after 57 minutes it has about three left: due for renewal, yet
    // still valid. The fallback makes every attempt of that renewal fail.
    script().fallback = Answer{23005, nullptr};
  }
  auto ctx2 = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(*get(provider, ctx2, false)->getAccessKeyId(), "ak-B");
  EXPECT_TRUE(ctx2->isOk());
}

TEST_F(ProviderTest, InitWithOtherOptionsFailsWithoutFetching) {
  QvoAuthStsCredentialsProvider provider;
  auto ctx = std::make_shared<QvoHandleCtx>();
  // The options are refused before any fetch. The error goes into the context, and a call count of
  // 0 shows the source was not reached.
  provider.init(ctx, nullptr);
  EXPECT_EQ(ctx->getErrCode(), 23003);
  EXPECT_NE(ctx->getErrMsg()->find("_providerOptions null"), std::string::npos);
  EXPECT_EQ(calls(), 0);
}

TEST_F(ProviderTest, NoLogLineHoldsASecretOrToken) {
  ::qvo::testing::LogCapture capture;
  // Starts with a failure so that the lines logged on the retry path are captured too.
  push(23005, nullptr);
  push(0, record("A"));
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto provider = create(ctx, "provider://TEST_SCRIPT?hidden.key=query-secret-Q1");
  clock_.advance(std::chrono::minutes(2));
  push(0, record("B"));
  get(provider, ctx, true);
  get(provider, ctx, false);
  // Shows that the provider did write lines to the capture. Without it the search for secrets
  // below would also pass on an empty log.
  EXPECT_TRUE(capture.contains("ak-A"));  // key ids are logged by design
  EXPECT_TRUE(capture.contains("Auth updated"));
  // Compared with an empty vector, not just counted, so a failure prints the offending lines.
  EXPECT_EQ(capture.linesWithAny({"secret-A-9f", "token-A-7e", "secret-B-9f", "token-B-7e", "query-secret-Q1"}),
            std::vector<std::string>{});
}

// Callers that queued behind a refresh take its outcome, a failure as well as a success: during an
// outage concurrent callers cost one attempt sequence between them, never one each.
class MendCredentialsRefresh : public ProviderTest {
 protected:
  // Counts matches that do not overlap, going on after the end of each one. part must not be
  // empty, or the search would find the same position for ever.
  static size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size())) ++n;
    return n;
  }
};

TEST_F(MendCredentialsRefresh, QueuedCallersTakeTheOutcomeOfTheRefreshAhead) {
  struct Case {
    const char* name;
    Answer answer;
    int sourceCalls;
  } cases[] = {
      {"outage", Answer{23005, nullptr}, 6},
      {"renewed", Answer{0, nullptr}, 1},  // the record is set below
  };
  constexpr int kCallers = 4;
  for (auto& c : cases) {
    SetUp();
    push(0, record("A"));
    auto provider = create(std::make_shared<QvoHandleCtx>());
    clock_.advance(std::chrono::minutes(2));
    // Filled in here because record stamps the current virtual time, which has just been moved
    // past the refresh interval.
    if (c.answer.code == 0) c.answer.record = record("B");
    {
      std::lock_guard<std::mutex> lock(script().mutex);
      script().fallback = c.answer;
    }
    const int before = calls();
    ::qvo::testing::LogCapture capture;
    std::vector<std::shared_ptr<QvoHandleCtx>> ctxs;
    // Each caller has its own context, so the test can see that the error reaches every one of
    // them and not only the caller that ran the refresh.
    for (int i = 0; i < kCallers; ++i) ctxs.push_back(std::make_shared<QvoHandleCtx>());
    std::vector<std::shared_ptr<QvoAuthCredentials>> got(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] {
        auto options = std::make_shared<QvoAuthCredentialsOptions>();
        options->setForceUpdate(true);
        got[i] = provider->getCredentials(ctxs[i], options);
      });
    }
    // Every caller has looked at the cache and asks for a refresh before the first one can end:
    // its back-off sleeps on the virtual clock, which stands still until the callers are joined.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // One such log line per caller shows that it has asked for a refresh. The deadline runs on the
    // steady clock, since virtual time does not move here. If it passes, the count checked after
    // the join fails and the test does not hang in this loop.
    while (occurrences(capture.text(), "Credential provider: provider://TEST_SCRIPT") < static_cast<size_t>(kCallers) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Only now does virtual time move, which lets the back-off of the refresh in front run to its
    // end and the callers return.
    clock_.runAdvancing([&] {
      for (auto& t : callers) t.join();
    });
    EXPECT_EQ(occurrences(capture.text(), "Credential provider: provider://TEST_SCRIPT"), static_cast<size_t>(kCallers))
        << c.name;
    // In the outage case four callers cost 6 source calls. One sequence each would have cost 4 * 6
    // = 24.
    EXPECT_EQ(calls() - before, c.sourceCalls) << c.name;
    {
      std::lock_guard<std::mutex> lock(script().mutex);
      EXPECT_EQ(script().mostRunning, 1) << c.name;
    }
    for (int i = 0; i < kCallers; ++i) {
      if (c.answer.code != 0) {
        EXPECT_EQ(ctxs[i]->getErrCode(), c.answer.code) << c.name << " caller " << i;
        EXPECT_TRUE(got[i]->isEmpty()) << c.name << " caller " << i;
      } else {
        EXPECT_TRUE(ctxs[i]->isOk()) << c.name << " caller " << i;
        EXPECT_EQ(got[i], c.answer.record) << c.name << " caller " << i;
      }
    }
  }
}

// A credential URL's user information ("user:password@") stays out of the provider's log lines,
// its status texts, its cache key and its identity; the key still tells two passwords apart.
class MendCredentialsUserInfo : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    // The handler reads the body under the lock because setBody may replace it between requests,
    // while the server answers on its own.
    server_.route("GET", "/cred", [this](const qvo::testing::FakeHttpRequest&) {
      std::lock_guard<std::mutex> lock(bodyMutex_);
      return qvo::testing::FakeHttpResponse::text(200, body_, "application/json");
    });
    fetcher_ = QvoCorvaneMetaClient::instance("OTHERS");
    // The fetcher comes from instance and is not the fixture's own, so its settings are saved here
    // and put back in TearDown.
    saved_ = fetcher_->getSettings();
    auto quick = saved_;
    quick.retryIntervalMillis = 1;
    quick.urlRetryCount = 1;
    quick.requestTimeoutMillis = 2000;
    fetcher_->setSettings(quick);
  }
  void TearDown() override { fetcher_->setSettings(saved_); }

  void setBody(std::string body) {
    std::lock_guard<std::mutex> lock(bodyMutex_);
    body_ = std::move(body);
  }
  // The server's URL with user information.
  std::string urlWith(const std::string& userInfo) const {
    std::string base = server_.baseUrl();  // http://127.0.0.1:PORT
    return base.substr(0, 7) + userInfo + "@" + base.substr(7) + "/cred";
  }

  qvo::testing::FakeHttpServer server_;
  std::shared_ptr<QvoCorvaneMetaClient> fetcher_;
  QvoCorvaneMetaClient::Settings saved_;
  std::mutex bodyMutex_;
  // Parses into a record with three empty strings, so until setBody is called the source answers
  // but delivers nothing usable.
  std::string body_ = R"({"AccessKeyId":"","AccessKeySecret":"","SecurityToken":""})";
};

TEST_F(MendCredentialsUserInfo, NeitherLogsNorStatusNorKeysHoldIt) {
  const std::vector<std::string> hidden = {"svc-user-U7", "pw-Secret-U7"};
  const std::string endpoint = urlWith("svc-user-U7:pw-Secret-U7");
  ::qvo::testing::LogCapture capture;

  // The source answers an empty record: the provider's own 23005.
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto provider = create(ctx, endpoint);
  EXPECT_EQ(ctx->getErrCode(), 23005);
  const std::string status = QvoStrUtil::toPrint(ctx->getErrMsg());
  ASSERT_NE(provider, nullptr);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(status.rfind("cannot get token from provider ", 0), 0u) << status;
  EXPECT_NE(status.find("http://***@127.0.0.1:"), std::string::npos) << status;

  // A good record, then a failing source.
  setBody(R"({"AccessKeyId":"ak-U","AccessKeySecret":"secret-U-1","SecurityToken":"token-U-1"})");
  clock_.advance(std::chrono::minutes(2));
  auto c2 = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(std::string(QvoStrUtil::toPrint(get(provider, c2, true)->getAccessKeyId())), "ak-U");
  // A row of 500s, because a refresh tries several times and a single good reply among them would
  // renew the record.
  server_.addFaults("GET", "/cred", qvo::testing::FakeFault::statuses({500, 500, 500, 500, 500, 500, 500, 500, 500,
                                                                       500, 500, 500}));
  clock_.advance(std::chrono::minutes(2));
  auto c3 = std::make_shared<QvoHandleCtx>();
  get(provider, c3, true);
  EXPECT_NE(c3->getErrCode(), 0);
  for (const auto& h : hidden) EXPECT_EQ(std::string(QvoStrUtil::toPrint(c3->getErrMsg())).find(h), std::string::npos);

  // These lines must be present with the user information masked; otherwise the searches below
  // could pass just because nothing was logged.
  EXPECT_TRUE(capture.contains("cannot get token from provider: http://***@127.0.0.1:"));
  EXPECT_TRUE(capture.contains("Credential provider: http://***@127.0.0.1:"));
  EXPECT_TRUE(capture.contains("Failed to update token from provider: http://***@127.0.0.1:"));
  EXPECT_EQ(capture.linesWithAny({"pw-Secret-U7"}), std::vector<std::string>{});
  // The password is barred from the whole capture, the user name only from lines holding one of
  // these two labels.
  for (const auto& line : capture.linesWithAny({"provider: ", "Token key: "})) {
    EXPECT_EQ(line.find("svc-user-U7"), std::string::npos) << line;
  }

  auto options = [](const std::string& e) {
    return std::make_shared<QvoAuthStsCredentialsProviderOptions>(s(e), s("JSON"));
  };
  auto same = options(endpoint);
  auto otherPassword = options(urlWith("svc-user-U7:pw-Other-U8"));
  const std::string key = QvoStrUtil::toPrint(same->getCacheKey());
  ASSERT_FALSE(key.empty());
  const std::string identity = QvoAuthStsCredentialsProvider::identify(nullptr, same);
  for (const auto& text : {key, identity, same->getTokenKey()}) {
    for (const auto& h : hidden) EXPECT_EQ(text.find(h), std::string::npos) << text;
  }
  EXPECT_EQ(key, std::string(QvoStrUtil::toPrint(options(endpoint)->getCacheKey())));
  // The texts show neither password, yet the keys differ, so two logins at one URL do not share a
  // cached provider.
  EXPECT_NE(key, std::string(QvoStrUtil::toPrint(otherPassword->getCacheKey())));
  EXPECT_NE(identity, QvoAuthStsCredentialsProvider::identify(nullptr, otherPassword));
  EXPECT_NE(key, std::string(QvoStrUtil::toPrint(options(server_.baseUrl() + "/cred")->getCacheKey())));
}

}  // namespace

namespace {

// Fires every sleeper at once on an I/O thread of the process pool, where the default clock's
// timers fire when their time comes.
class IoThreadSleepClock : public qvrt::coro::SleepClock {
 public:
  // Ignores both the duration, so pauses of seconds pass at once, and the executor asked for, so
  // the sleeper wakes on a pool thread whoever started it.
  void after(Duration, qvrt::coro::Executor*, std::function<void()> fire) override {
    qvrt::coro::globalIoContextPool().getExecutor()->schedule(std::move(fire));
  }
};

class ErrorsCredentialsPause : public ProviderTest {
 protected:
  std::vector<bool> onIoThread() {
    std::lock_guard<std::mutex> lock(script().mutex);
    return script().onIoThread;
  }
};

// A source's plug-in may block on a synchronous HTTP send, which an I/O thread refuses: the
// attempts after a pause, which resumes on an I/O thread, ran there, so they tried nothing and
// the call failed with the refusal instead of the source's failure.
TEST_F(ErrorsCredentialsPause, AttemptsAfterAPauseRunOffTheIoThreads) {
  // Replaces the sleep clock for this test only; the previous one is put back before the last
  // checks. The provider is called directly here, since pauses no longer wait for virtual time.
  auto previous = qvrt::coro::setSleepClock(std::make_shared<IoThreadSleepClock>());
  push(23005, nullptr);
  push(23005, nullptr);
  push(0, record("A"));
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto provider = QvoAuthStsCredentialsProvider::create(
      ctx, std::make_shared<QvoAuthStsCredentialsProviderOptions>(s("provider://TEST_SCRIPT?pause=1"), s("JSON")));
  EXPECT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
  EXPECT_EQ(calls(), 3);

  // A refresh's attempts as well.
  clock_.advance(std::chrono::hours(1));
  // The hour before this puts the forced request past the interval. One failure gives one pause,
  // so the second attempt of the refresh follows a wake-up on an I/O thread.
  push(23005, nullptr);
  push(0, record("B"));
  auto options = std::make_shared<QvoAuthCredentialsOptions>();
  options->setForceUpdate(true);
  auto fresh = provider->getCredentials(ctx, options);
  qvrt::coro::setSleepClock(previous);
  EXPECT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
  EXPECT_EQ(calls(), 5);
  // One entry per source call, 3 from the creation and 2 from the refresh. A true at the second,
  // third or fifth place would mean an attempt ran on the thread that ended its pause.
  EXPECT_EQ(onIoThread(), (std::vector<bool>{false, false, false, false, false}));
}

}  // namespace
