// The refreshing provider over a scripted plug-in source on a virtual clock: first fetch with
// back-off, cache, refresh on demand and before expiry, failed and empty refreshes, concurrent
// forced refreshes, and what its log lines hold.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/auth/qvo_auth_credentials_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider.h"
#include "core/auth/qvo_corvane_meta_client.h"
#include "core/qvo_handle_ctx.h"
#include "testing/log_capture.h"
#include "helpers/credentials_virtual_clock.h"

namespace {

std::shared_ptr<std::string> s(const std::string& t) { return std::make_shared<std::string>(t); }

// One scripted answer of the source: a status code (0 = success) and a record.
struct Answer {
  int32_t code = 0;
  std::shared_ptr<QvoAuthCredentials> record;
};

struct Script {
  std::mutex mutex;
  std::deque<Answer> answers;
  Answer fallback;
  int calls = 0;
  std::chrono::milliseconds delay{0};
  std::vector<bool> forces;
};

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
        auto& sc = script();
        std::lock_guard<std::mutex> lock(sc.mutex);
        ++sc.calls;
        sc.forces.push_back(force);
        if (sc.answers.empty()) {
          answer = sc.fallback;
        } else {
          answer = sc.answers.front();
          sc.answers.pop_front();
        }
        delay = sc.delay;
      }
      if (delay.count() > 0) std::this_thread::sleep_for(delay);
      if (answer.code != 0) {
        ctx->setError(answer.code, "scripted failure");
        return nullptr;
      }
      return answer.record;
    });

class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(registered);
    auto& sc = script();
    std::lock_guard<std::mutex> lock(sc.mutex);
    sc.answers.clear();
    sc.fallback = Answer{};
    sc.calls = 0;
    sc.delay = std::chrono::milliseconds(0);
    sc.forces.clear();
  }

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

  std::shared_ptr<QvoAuthCredentialsProvider> create(std::shared_ptr<QvoHandleCtx> ctx,
                                                     const std::string& endpoint = "provider://TEST_SCRIPT") {
    std::shared_ptr<QvoAuthCredentialsProvider> provider;
    clock_.runAdvancing([&] {
      provider = QvoAuthStsCredentialsProvider::create(
          ctx, std::make_shared<QvoAuthStsCredentialsProviderOptions>(s(endpoint), s("JSON")));
    });
    return provider;
  }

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
    EXPECT_EQ(get(provider, ctx, false), a);
  }
  EXPECT_EQ(calls(), 1);
}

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
  EXPECT_EQ(clock_.nowMillis() - start, 1000 + 4000);
  EXPECT_EQ(get(provider, ctx, false), a);

  SetUp();
  push(5002, nullptr);
  auto ctx2 = std::make_shared<QvoHandleCtx>();
  auto failed = create(ctx2, "provider://TEST_SCRIPT?x=1");
  EXPECT_EQ(ctx2->getErrCode(), 5002);
  EXPECT_EQ(calls(), 1);
}

TEST_F(ProviderTest, ForcedRequestsRefreshOnlyOnceTheIntervalHasPassed) {
  push(0, record("A"));
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto provider = create(ctx);
  clock_.advance(std::chrono::seconds(10));
  EXPECT_EQ(*get(provider, ctx, true)->getAccessKeyId(), "ak-A");
  EXPECT_EQ(calls(), 1);
  clock_.advance(std::chrono::seconds(51));
  push(0, record("B"));
  EXPECT_EQ(*get(provider, ctx, true)->getAccessKeyId(), "ak-B");
  EXPECT_EQ(calls(), 2);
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
    clock_.advance(std::chrono::minutes(2));
    {
      std::lock_guard<std::mutex> lock(script().mutex);
      script().fallback = Answer{c.code, c.emptyRecord ? std::make_shared<QvoAuthCredentials>() : nullptr};
    }
    int before = calls();
    auto got = get(provider, ctx, true);
    EXPECT_EQ(calls() - before, 6) << c.name;
    EXPECT_TRUE(got->isEmpty()) << c.name;
    EXPECT_NE(ctx->getErrCode(), 0) << c.name;
    auto ctx2 = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(get(provider, ctx2, false), a) << c.name;
    EXPECT_TRUE(ctx2->isOk());
  }
}

TEST_F(ProviderTest, ConcurrentForcedRefreshesReachTheSourceOnce) {
  push(0, record("A"));
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto provider = create(ctx);
  clock_.advance(std::chrono::minutes(2));
  push(0, record("B"));
  {
    std::lock_guard<std::mutex> lock(script().mutex);
    script().delay = std::chrono::milliseconds(100);
  }
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<QvoAuthCredentials>> got(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      auto options = std::make_shared<QvoAuthCredentialsOptions>();
      options->setForceUpdate(true);
      got[i] = provider->getCredentials(std::make_shared<QvoHandleCtx>(), options);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls(), 2);
  for (const auto& r : got) EXPECT_EQ(*r->getAccessKeyId(), "ak-B");
}

TEST_F(ProviderTest, RefreshesBeforeExpiryWithoutTheCallersHelp) {
  push(0, record("A", 3600));
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto provider = create(ctx);
  clock_.advance(std::chrono::minutes(30));
  EXPECT_EQ(*get(provider, ctx, false)->getAccessKeyId(), "ak-A");
  EXPECT_EQ(calls(), 1);
  clock_.advance(std::chrono::minutes(26));  // four minutes left
  push(0, record("B", 3600));
  EXPECT_EQ(*get(provider, ctx, false)->getAccessKeyId(), "ak-B");
  EXPECT_EQ(calls(), 2);
  EXPECT_FALSE(script().forces.back());

  // An early renewal that fails serves the still valid record; the error is not the caller's.
  clock_.advance(std::chrono::minutes(57));
  {
    std::lock_guard<std::mutex> lock(script().mutex);
    script().fallback = Answer{23005, nullptr};
  }
  auto ctx2 = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(*get(provider, ctx2, false)->getAccessKeyId(), "ak-B");
  EXPECT_TRUE(ctx2->isOk());
}

TEST_F(ProviderTest, InitWithOtherOptionsFailsWithoutFetching) {
  QvoAuthStsCredentialsProvider provider;
  auto ctx = std::make_shared<QvoHandleCtx>();
  provider.init(ctx, nullptr);
  EXPECT_EQ(ctx->getErrCode(), 23003);
  EXPECT_NE(ctx->getErrMsg()->find("_providerOptions null"), std::string::npos);
  EXPECT_EQ(calls(), 0);
}

TEST_F(ProviderTest, NoLogLineHoldsASecretOrToken) {
  ::qvo::testing::LogCapture capture;
  push(23005, nullptr);
  push(0, record("A"));
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto provider = create(ctx, "provider://TEST_SCRIPT?hidden.key=query-secret-Q1");
  clock_.advance(std::chrono::minutes(2));
  push(0, record("B"));
  get(provider, ctx, true);
  get(provider, ctx, false);
  EXPECT_TRUE(capture.contains("ak-A"));  // key ids are logged by design
  EXPECT_TRUE(capture.contains("Auth updated"));
  EXPECT_EQ(capture.linesWithAny({"secret-A-9f", "token-A-7e", "secret-B-9f", "token-B-7e", "query-secret-Q1"}),
            std::vector<std::string>{});
}

}  // namespace
