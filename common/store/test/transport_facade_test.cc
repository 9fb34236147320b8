// The facade's retry loop, back-off, hooks and backend choice, over a scripted backend and a
// clock the test moves.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/http/qvo_http_client.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_store_core.h"
#include "runtime/coro/io_context_pool.h"
#include "runtime/coro/sleep.h"
#include "runtime/coro/sync_await.h"

namespace {

using namespace std::chrono_literals;

// The defaults describe a success: code 0, request sent, no HTTP status. A test can write {6503}
// and leave the other two fields alone.
struct Outcome {
  int32_t code = 0;
  bool requestSent = true;
  int32_t httpStatus = 0;
};

// Answers each attempt with the next scripted outcome (the last one repeats).
class ScriptedBackend : public QvoHttpAbstractClient {
 public:
  // The script must not be empty, because `script_.size() - 1` would wrap around and the lookup
  // would run past the end. With two outcomes A and B the attempts get A, B, B and so on.
  explicit ScriptedBackend(std::vector<Outcome> script) : script_(std::move(script)) {}
  void reset() override { ++resets; }
  void sendRequest(std::shared_ptr<QvoHttpRequest>, std::shared_ptr<QvoHttpResponse> response) override {
    // Clears what the previous attempt left behind. An outcome with code 0 sets no status below,
    // so without this a success after a failure would still show the old error.
    response->reset();
    Outcome o = script_[std::min(attempts, script_.size() - 1)];
    ++attempts;
    events.push_back("send");
    // Together with the HTTP status, this lets the retry loop tell a request that never left from
    // one whose reply was lost, which decides whether a POST may be repeated.
    response->setRequestSent(o.requestSent);
    response->setHttpStatus(o.httpStatus);
    if (o.code != 0) response->setStatus(o.code, std::make_shared<std::string>("failed"));
  }
  qvrt::coro::Lazy<void> asyncSendRequest(std::shared_ptr<QvoHttpRequest> request,
                                          std::shared_ptr<QvoHttpResponse> response) override {
    // The send runs inline and the coroutine never suspends, so a scripted attempt takes no time
    // on the test's clock and any wait seen there is back-off.
    sendRequest(request, response);
    co_return;
  }

  size_t attempts = 0;
  int resets = 0;
  std::vector<std::string> events;

 private:
  std::vector<Outcome> script_;
};

// A facade whose hooks record their order and whose retry decision the test sets.
class RecordingClient : public QvoHttpClient {
 public:
  // Replaces the facade's own decision, so codes such as 2001 and 6503 count as retryable here.
  // 9999 is the one code refused even while `retryAllowed` is true.
  bool shouldRetry(std::shared_ptr<QvoStatus> status) override { return retryAllowed && status->code() != 9999; }
  qvrt::coro::Lazy<void> asyncRefreshRequest(std::shared_ptr<QvoHttpRequest>, std::shared_ptr<QvoStatus>) override {
    backend->events.push_back("refreshRequest");
    co_return;
  }
  // Records the call first and then lets the base class do its real work, which the tests observe
  // through the backend's `resets` counter.
  void refreshClient(std::shared_ptr<QvoHttpAbstractClient> client, std::shared_ptr<QvoStatus> status) override {
    backend->events.push_back("refreshClient");
    QvoHttpClient::refreshClient(client, status);
  }
  bool retryAllowed = true;
  // Must be set before the retry loop starts, because both hooks use it without a null check.
  std::shared_ptr<ScriptedBackend> backend;
};

class FacadeRetryTest : public ::testing::Test {
 protected:
  // The sleep clock is global, so the previous one is kept and put back in `TearDown`. Otherwise
  // later tests would wait on a clock that nobody moves.
  void SetUp() override { previous_ = qvrt::coro::setSleepClock(clock_); }
  void TearDown() override { qvrt::coro::setSleepClock(previous_); }

  // Runs the retry loop; returns the waits between attempts, measured on the manual clock.
  std::vector<int64_t> run(std::vector<Outcome> script, int32_t retries, int64_t interval,
                           QvoHttpMethod method = QvoHttpMethod::GET, bool notIdempotent = false) {
    // Everything is built anew for each run, so counters and events start at zero even when one
    // test calls `run` several times. The objects are kept in members so that the test can inspect
    // them afterwards.
    client_ = std::make_shared<RecordingClient>();
    auto options = std::make_shared<QvoHttpClientOptions>();
    options->setRetryCount(retries);
    options->setRetryInterval(interval);
    auto ctx = std::make_shared<QvoHandleCtx>();
    client_->init(ctx, options);
    backend_ = std::make_shared<ScriptedBackend>(std::move(script));
    client_->backend = backend_;
    request_ = std::make_shared<QvoHttpRequest>();
    request_->setMethod(method);
    if (notIdempotent) request_->setIdempotent(false);
    response_ = std::make_shared<QvoHttpResponse>();

    bool done = false;
    // If no wait is needed, `done` is already true when `start` returns, and the list of waits
    // stays empty. `t.value()` rethrows an exception from the task, so a failing loop cannot pass
    // for a finished one.
    client_->asyncTask(backend_, request_, response_).start([&](qvrt::coro::Try<void> t) {
      t.value();
      done = true;
    });
    std::vector<int64_t> waits;
    while (!done) {
      // While the loop is unfinished it must be sitting in exactly one back-off sleep. More would
      // mean overlapping timers, and none would mean that it hangs for another reason.
      EXPECT_EQ(clock_->pending(), 1u);
      size_t before = backend_->attempts;
      int64_t waited = 0;
      // The clock moves one millisecond at a time until another attempt shows up, so the number of
      // steps is the length of the wait: a 500 ms back-off takes 500 rounds. Checking `done` also
      // ends the loop if the task finishes without a further attempt.
      while (backend_->attempts == before && !done) {
        clock_->advance(1ms);
        ++waited;
      }
      waits.push_back(waited);
    }
    EXPECT_EQ(clock_->pending(), 0u);
    return waits;
  }

  std::shared_ptr<qvrt::coro::ManualSleepClock> clock_ = std::make_shared<qvrt::coro::ManualSleepClock>();
  std::shared_ptr<qvrt::coro::SleepClock> previous_;
  std::shared_ptr<RecordingClient> client_;
  std::shared_ptr<ScriptedBackend> backend_;
  std::shared_ptr<QvoHttpRequest> request_;
  std::shared_ptr<QvoHttpResponse> response_;
};

TEST_F(FacadeRetryTest, AttemptsAndBackoffFollowTheRetryCount) {
  struct Case {
    int32_t retries;
    size_t attempts;
    std::vector<int64_t> waits;
  };
  // The retry count is the total number of attempts, not the number of repeats. A count of 5 gives
  // five sends with four waits between them, and -1 and 0 still send once.
  for (const Case& c : std::vector<Case>{{-1, 1, {}}, {0, 1, {}}, {1, 1, {}}, {2, 2, {500}},
                                         {5, 5, {500, 1000, 2000, 4000}}}) {
    SCOPED_TRACE(c.retries);
    EXPECT_EQ(run({{6503}}, c.retries, 500), c.waits);
    EXPECT_EQ(backend_->attempts, c.attempts);
    EXPECT_EQ(response_->getStatus()->code(), 6503);
    // Both hooks before every further attempt, the request's first; none after the last.
    std::vector<std::string> expected{"send"};
    for (size_t i = 1; i < c.attempts; ++i) {
      expected.insert(expected.end(), {"refreshRequest", "refreshClient", "send"});
    }
    EXPECT_EQ(backend_->events, expected);
    // Each `refreshClient` resets the backend once, so there is one reset per repeat and none for
    // the first attempt.
    EXPECT_EQ(backend_->resets, static_cast<int>(c.attempts) - 1);
  }
}

TEST_F(FacadeRetryTest, SuccessOrARefusedRetryEndsAtOnce) {
  // The third outcome is a success, so the fourth is never used although two attempts are left.
  // The two waits before it are 10 and twice 10.
  EXPECT_EQ(run({{2001}, {2002}, {0}, {2001}}, 5, 10), (std::vector<int64_t>{10, 20}));
  EXPECT_EQ(backend_->attempts, 3u);
  EXPECT_TRUE(response_->isOk());

  // Four attempts would remain, but `shouldRetry` refuses this code, so there is neither a wait
  // nor a second send.
  EXPECT_EQ(run({{9999}}, 5, 10), std::vector<int64_t>{});
  EXPECT_EQ(backend_->attempts, 1u);
  EXPECT_EQ(response_->getStatus()->code(), 9999);
}

TEST_F(FacadeRetryTest, APostThatMayHaveReachedTheServerIsNotReplayed) {
  struct Case {
    const char* name;
    Outcome outcome;
    size_t attempts;
  };
  // A POST is repeated only when it cannot have been carried out unnoticed: nothing was sent, or
  // the server answered in full with an error. In the third row status 200 had arrived before the
  // connection broke, so the server may have acted and a replay could do the work twice.
  for (const Case& c : std::vector<Case>{
           {"sent, no answer", {2001, true, 0}, 1},
           {"timed out after sending", {2002, true, 0}, 1},
           {"cut off inside the reply", {2001, true, 200}, 1},
           {"connect failed: nothing sent", {2001, false, 0}, 3},
           {"the server answered 503", {6503, true, 503}, 3},
       }) {
    SCOPED_TRACE(c.name);
    run({c.outcome}, 3, 1, QvoHttpMethod::POST);
    EXPECT_EQ(backend_->attempts, c.attempts);
  }
  // The same lost reply is replayed for a method that may be repeated.
  run({{2001, true, 0}}, 3, 1, QvoHttpMethod::PUT);
  EXPECT_EQ(backend_->attempts, 3u);
  // Unless the request is marked as one that may not (a put that must not overwrite).
  run({{2001, true, 0}}, 3, 1, QvoHttpMethod::PUT, true);
  EXPECT_EQ(backend_->attempts, 1u);
  // Being marked as not repeatable matters only while the outcome is unknown. A 503 is a definite
  // answer, so even this request gets all three attempts.
  run({{6503, true, 503}}, 3, 1, QvoHttpMethod::PUT, true);
  EXPECT_EQ(backend_->attempts, 3u);
}

// The rendered value of one series (0 while it has none).
double seriesValue(const std::string& text, const std::string& series) {
  // The newline in front and the space behind make the whole name match, so a longer series that
  // merely contains it is not taken.
  size_t at = text.find("\n" + series + " ");
  if (at == std::string::npos) return 0;
  // Skips the newline, the name and the space: for "\na 5" the match is at 0 and the name has
  // length 1, so the number starts at 0 + 1 + 2 = 3.
  return std::strtod(text.c_str() + at + series.size() + 2, nullptr);
}

TEST_F(FacadeRetryTest, EveryRequestIsCountedOnceWhateverItsAttempts) {
  // This is the metrics service of the process-wide core, so counts from other tests may already
  // be in it. The checks therefore compare with values taken just before.
  auto metrics = QvoStoreCore::getInstance().getMetricsService();
  auto value = [&](const std::string& series) {
    return seriesValue(metrics->dumpPrometheus(QvoMetricsDumperType::ALL), series);
  };
  // Level 0: nothing counted.
  auto request = std::make_shared<QvoHttpRequest>();
  request->setUrl(std::make_shared<std::string>("http://127.0.0.1:9/x"));
  auto options = std::make_shared<QvoHttpClientOptions>();
  options->setRetryCount(1);
  options->setHttpLib(QVO_HTTP_LIB_CURL);
  auto client = QvoHttpClient::create(std::make_shared<QvoHandleCtx>(), options);
  double before = value("tarvosdk_request_count");
  client->sendRequest(request, std::make_shared<QvoHttpResponse>());
  EXPECT_EQ(value("tarvosdk_request_count"), before);

  // The first argument is the metrics level, and the check below confirms that it took effect.
  // With level 2 the counters that stood still above begin to move.
  metrics->init(2, false, 15, "/nonexistent", "/nonexistent", 2097152, 100000, false, 16, false, false, false, 60,
                false);
  ASSERT_EQ(metrics->getMetricsLevel(), 2);
  before = value("tarvosdk_request_count");
  double before404 = value("tarvosdk_code_httpclient_count{code=\"404\"}");
  double before2000 = value("tarvosdk_code_httpclient_count{code=\"2000\"}");
  // `run` starts `asyncTask` directly and so bypasses `sendRequest`, where a request is counted.
  // The unchanged 404 series at the end also covers this run.
  run({{6404}}, 3, 1);
  EXPECT_EQ(value("tarvosdk_request_count"), before) << "the retry loop alone counts nothing";
  // Three attempts each (no wait with interval 0), one count each.
  options->setRetryCount(3);
  options->setRetryInterval(0);
  for (int i = 0; i < 2; ++i) {
    auto r = std::make_shared<QvoHttpResponse>();
    client->sendRequest(request, r);
    // The response reports repeats, not attempts: three attempts give 2.
    EXPECT_EQ(r->getRetryCnt(), 2);
  }
  EXPECT_EQ(value("tarvosdk_request_count"), before + 2);
  // Each `sendRequest` adds one to the series of its final result, so two calls with three
  // attempts each add 2 and not 6.
  EXPECT_EQ(value("tarvosdk_code_httpclient_count{code=\"2000\"}"), before2000 + 2);
  EXPECT_EQ(value("tarvosdk_code_httpclient_count{code=\"404\"}"), before404);
}

// Records whether each attempt ran on a thread of the I/O context pool.
class ThreadRecordingBackend : public ScriptedBackend {
 public:
  using ScriptedBackend::ScriptedBackend;
  void sendRequest(std::shared_ptr<QvoHttpRequest> request, std::shared_ptr<QvoHttpResponse> response) override {
    // A null current executor is taken to mean that the calling thread does not belong to the
    // pool. It is noted before delegating, so there is one entry for each attempt.
    onIoThread.push_back(qvrt::coro::globalIoContextPool().currentExecutor() != nullptr);
    ScriptedBackend::sendRequest(request, response);
  }
  std::vector<bool> onIoThread;
};

TEST(FacadeBackoffThreadTest, ASynchronousBackendNeverRunsOnAnIoThreadAfterTheWait) {
  auto options = std::make_shared<QvoHttpClientOptions>();
  options->setRetryCount(3);
  // The interval must not be zero, since without a wait no timer would be involved. This test does
  // not use the fixture with the manual clock, so the sleep is a real one.
  options->setRetryInterval(1);
  auto client = QvoHttpClient::create(std::make_shared<QvoHandleCtx>(), options);
  auto backend = std::make_shared<ThreadRecordingBackend>(std::vector<Outcome>{{2001}});
  // Blocks until all attempts are over, so the recorded list can be read afterwards without a
  // lock.
  qvrt::coro::syncAwait(
      client->asyncTask(backend, std::make_shared<QvoHttpRequest>(), std::make_shared<QvoHttpResponse>()));
  // The back-off timer fires on an I/O thread; the blocking attempts after it run elsewhere.
  EXPECT_EQ(backend->onIoThread, (std::vector<bool>{false, false, false}));
}

TEST(FacadeDeadlockTest, ABlockingSendOnAnIoThreadIsRefusedNotHung) {
  auto options = std::make_shared<QvoHttpClientOptions>();
  auto client = QvoHttpClient::create(std::make_shared<QvoHandleCtx>(), options);
  auto request = std::make_shared<QvoHttpRequest>();
  request->setUrl(std::make_shared<std::string>("http://127.0.0.1:9/x"));
  auto response = std::make_shared<QvoHttpResponse>();
  std::promise<void> done;
  // Asserting that the job was accepted matters, because a rejected one would never fulfil the
  // promise and the test would wait forever. The captures by reference are fine, as the test stays
  // in `get()` until the job is done.
  ASSERT_TRUE(qvrt::coro::globalIoContextPool().getExecutor()->schedule([&] {
    client->sendRequest(request, response);
    done.set_value();
  }));
  done.get_future().get();
  EXPECT_EQ(response->getStatus()->code(), 1001);
  EXPECT_EQ(response->getStatus()->toString(), "blocking HTTP send on an I/O thread");
}

TEST(FacadeBackoffTest, DoublesFromTheIntervalAndIsCapped) {
  EXPECT_EQ(QvoHttpClient::backoffMillis(500, 1), 500);
  // The wait before repeat n is the interval doubled n - 1 times: 500 * 2 * 2 * 2 = 4000 for n =
  // 4.
  EXPECT_EQ(QvoHttpClient::backoffMillis(500, 4), 4000);
  // Doubling 500 fifty-nine times does not fit into 64 bits, so the cap of one hour must hold
  // without the full product ever being computed.
  EXPECT_EQ(QvoHttpClient::backoffMillis(500, 60), 3600 * 1000);
  EXPECT_EQ(QvoHttpClient::backoffMillis(0, 3), 0);
}

TEST(FacadeLabelTest, ReplyCodeLabels) {
  // Codes above 6000 lose that base, so 6404 becomes "404", while 6000 itself stays whole. 23005
  // comes out as "5" with no leading zeros.
  for (auto [code, label] : std::vector<std::pair<int32_t, const char*>>{
           {6404, "404"}, {6503, "503"}, {6000, "6000"}, {2000, "2000"}, {23005, "5"}, {0, "0"}}) {
    EXPECT_EQ(QvoHttpClient::replyCodeLabel(code), label) << code;
  }
}

TEST(FacadeInitTest, BackendFollowsTheOptionsAndNullOptionsFail) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto client = QvoHttpClient::create(ctx, nullptr);
  // `create` returns a client even when it fails and reports the error through the context, so
  // callers have to check the context and not just the pointer.
  ASSERT_TRUE(client);
  EXPECT_EQ(ctx->getErrCode(), 1001);
  EXPECT_EQ(*ctx->getErrMsg(), "http options is null");

  for (QvoHttpLibType type : {QVO_HTTP_LIB_BRPC, QVO_HTTP_LIB_CURL, QVO_HTTP_LIB_CORO}) {
    auto options = std::make_shared<QvoHttpClientOptions>();
    options->setHttpLib(type);
    auto c = QvoHttpClient::create(std::make_shared<QvoHandleCtx>(), options);
    for (QvoHttpLibType t : {QVO_HTTP_LIB_BRPC, QVO_HTTP_LIB_CURL, QVO_HTTP_LIB_CORO}) {
      // Creation builds just the backend that the options name, and asking for another type gives
      // null.
      EXPECT_EQ(c->getClient(t) != nullptr, t == type) << type << " " << t;
    }
  }
}

TEST(FacadeInitTest, UnbuiltBackendFailsTheRequestInsteadOfCrashing) {
  auto options = std::make_shared<QvoHttpClientOptions>();
  options->setHttpLib(QVO_HTTP_LIB_CORO);
  options->setRetryCount(1);
  auto client = QvoHttpClient::create(std::make_shared<QvoHandleCtx>(), options);
  // The client holds this same record, so its next send looks for a curl backend, which was not
  // built at creation. The send must report 1001 instead of using a null pointer.
  options->setHttpLib(QVO_HTTP_LIB_CURL);  // a shared record switched elsewhere
  auto request = std::make_shared<QvoHttpRequest>();
  request->setUrl(std::make_shared<std::string>("http://127.0.0.1:9/x"));
  auto response = std::make_shared<QvoHttpResponse>();
  client->sendRequest(request, response);
  EXPECT_EQ(response->getStatus()->code(), 1001);
}

TEST(FacadeSwitchTest, BrpcTypeSwitchesToCurlOnceForHttpsOrFileBodies) {
  auto options = std::make_shared<QvoHttpClientOptions>();
  options->setHttpLib(QVO_HTTP_LIB_BRPC);
  options->setRetryCount(1);
  auto client = QvoHttpClient::create(std::make_shared<QvoHandleCtx>(), options);
  // The curl backend does not exist until a request needs it, which makes its later appearance
  // proof of the switch.
  EXPECT_EQ(client->getClient(QVO_HTTP_LIB_CURL), nullptr);

  // A plain request goes to the brpc backend (nobody listens there) and switches nothing.
  auto request = std::make_shared<QvoHttpRequest>();
  request->setUrl(std::make_shared<std::string>("http://127.0.0.1:9/x"));
  auto response = std::make_shared<QvoHttpResponse>();
  client->sendRequest(request, response);
  EXPECT_EQ(response->getStatus()->code(), 2001);
  EXPECT_EQ(options->getHttpLib(), QVO_HTTP_LIB_BRPC);

  // A file body switches the shared record for good; racing requests build one curl backend.
  // Each thread sends a request of its own: a request is one caller's, which a send may change.
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    auto own = std::make_shared<QvoHttpRequest>();
    own->setUrl(std::make_shared<std::string>("http://127.0.0.1:9/x"));
    own->setBodyWithLocalFile(std::make_shared<std::string>("/nonexistent"), 1, 0);
    // `own` is copied into the lambda so that the request outlives this loop round, while `client`
    // can be a reference because the threads are joined below. The file need not exist, as the
    // test looks at the switch and not at the result of the send.
    threads.emplace_back([&client, own] { client->sendRequest(own, std::make_shared<QvoHttpResponse>()); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(options->getHttpLib(), QVO_HTTP_LIB_CURL);
  auto curl = client->getClient(QVO_HTTP_LIB_CURL);
  ASSERT_NE(curl, nullptr);
  // This request has no file body, yet it must find the same curl backend again. A different
  // pointer would mean that the switch had been made a second time.
  client->sendRequest(std::make_shared<QvoHttpRequest>(), std::make_shared<QvoHttpResponse>());
  EXPECT_EQ(client->getClient(QVO_HTTP_LIB_CURL), curl);
}

TEST(FacadeRepositoryTest, SharedByConnectionGroupAndTheFirstOptionsWin) {
  auto service = QvoStoreCore::getInstance().getHttpClientService();
  auto repository = service->getHttpClientRepository();
  // Resetting the capacity also empties the cache, so clients left by earlier tests in this
  // process-wide repository cannot affect the counts below.
  repository->resetCacheCapacity(10);
  // Without a connection group the identity is just the prefix, so all such options share one
  // client.
  EXPECT_EQ(QvoHttpClient::identify(nullptr, std::make_shared<QvoHttpClientOptions>()), "QvoHttp.");

  auto first = std::make_shared<QvoHttpClientOptions>();
  first->setConnectionGroup(std::make_shared<std::string>("g1"));
  first->setTimeout(1000);
  // The copy keeps group "g1", and the settings changed after it are not part of the identity.
  // Both records therefore lead to one client, which keeps the timeout of 1000 it was first
  // created with.
  auto second = std::make_shared<QvoHttpClientOptions>(first);
  second->setTimeout(9000);
  second->setRetryCount(1);
  EXPECT_EQ(QvoHttpClient::identify(nullptr, second), "QvoHttp.g1");

  // The context starts out with an error on purpose, since a fresh one would be ok anyway and
  // prove nothing.
  auto ctx = std::make_shared<QvoHandleCtx>(1000, "stale");
  auto a = service->getHttpClient(ctx, first);
  EXPECT_TRUE(ctx->isOk()) << "a successful call clears the context";
  auto b = service->getHttpClient(ctx, second);
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(b->getOptions(), first);
  EXPECT_EQ(b->getOptions()->getTimeout(), 1000);

  // Eleven identities: the first is evicted and built anew; a capacity below 1 is taken as 1.
  std::vector<std::shared_ptr<QvoHttpClient>> held;
  for (int i = 0; i < 11; ++i) {
    auto o = std::make_shared<QvoHttpClientOptions>();
    o->setConnectionGroup(std::make_shared<std::string>("k" + std::to_string(i)));
    held.push_back(service->getHttpClient(ctx, o));
  }
  // "g1" from above is still cached when the loop starts, so it is pushed out first and "k0" after
  // it, which leaves "k1" to "k10".
  EXPECT_EQ(repository->getCacheSize(), 10);
  auto again = std::make_shared<QvoHttpClientOptions>();
  again->setConnectionGroup(std::make_shared<std::string>("k0"));
  EXPECT_NE(service->getHttpClient(ctx, again), held[0]);
  repository->resetCacheCapacity(0);
  EXPECT_EQ(repository->getCacheCapacity(), 1);
  EXPECT_EQ(repository->getCacheSize(), 0);
  // Restores a working capacity, because the repository outlives this test and would otherwise
  // keep just one client.
  repository->resetCacheCapacity(10);
}

TEST(FacadeOptionsTest, CopyLeavesOutTheUploadSwitchesAndOwnsItsStrings) {
  // The checks below show that the first argument is the connection limit per host and the last
  // the connection timeout. Idle timeout and backend type are not passed and keep their defaults.
  auto source = std::make_shared<QvoHttpClientOptions>(7, 3, 250, 1500, 800);
  EXPECT_EQ(source->getIdleTimeout(), 30000);
  EXPECT_EQ(source->getHttpLib(), QVO_HTTP_LIB_CORO);
  // The three switches are turned on so that finding them off in the copy shows they were left
  // out. The https flag is set as a contrast, because it must be carried over.
  source->setUploadAsyncEnable(true);
  source->setDownloadAsyncEnable(true);
  source->setUploadSendFileEnable(true);
  source->setEnableHttps(true);
  source->setProxySource(std::make_shared<std::string>("*"));
  source->setString("some.key", "v");
  QvoHttpClientOptions copy(source);
  EXPECT_FALSE(copy.getUploadAsyncEnable() || copy.getDownloadAsyncEnable() || copy.getUploadSendFileEnable());
  EXPECT_TRUE(copy.getEnableHttps());
  EXPECT_EQ(copy.getMaxConnsPerHost(), 7);
  EXPECT_EQ(copy.getConnectionTimeout(), 800);
  EXPECT_EQ(copy.getString("some.key", ""), "v");
  ASSERT_TRUE(copy.getProxySource());
  // Changes the string in place instead of setting a new pointer. If both records shared one
  // string, the source would change as well.
  copy.getProxySource()->assign("other");
  EXPECT_EQ(*source->getProxySource(), "*");
  EXPECT_STREQ(copy.type(), "QvoHttpClient");
  EXPECT_EQ(copy.getCacheKey(), nullptr);
  // A null source is allowed and gives the plain defaults. The pointer type is spelled out so that
  // the constructor taking a shared pointer is chosen.
  QvoHttpClientOptions defaults(std::shared_ptr<QvoHttpClientOptions>{});
  EXPECT_EQ(defaults.getRetryCount(), 5);
  EXPECT_EQ(defaults.getMaxConnsPerHost(), 100);
}

}  // namespace
