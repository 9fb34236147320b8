// The HTTP client layer over the fake HTTP server: reply placement, pools, the balancer, TLS,
// connect-to rules and time-outs; exchanges on the I/O thread and blocking on the caller's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/coro/collect.h"
#include "runtime/coro/sync_await.h"
#include "runtime/http/client.h"
#include "testing/fake_http_server.h"
#include "testing/refused_port.h"
#include "testing/thread_sleeps.h"

namespace qvrt::http {
namespace {

using namespace std::chrono_literals;
using qvo::testing::FakeFault;
using qvo::testing::FakeHttpRequest;
using qvo::testing::FakeHttpResponse;
using qvo::testing::FakeHttpServer;
using qvo::testing::TestCertificates;

// Waits until `cond` holds (for conditions some other thread brings about).
template <typename F>
bool eventually(F cond, std::chrono::seconds limit = 30s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

struct Sent {
  SendResult result;
  Reply reply;
};

// Whether sends wait under a BlockingExchangeScope (set by the parameterised fixture).
bool gBlocking = false;

// One send through a balancer over `entries`. An exchange on a kept plain connection finishes on
// the caller's thread when blocking, on an I/O thread otherwise.
Sent send(LoadBalancer& lb, RequestSpec spec) {
  Sent out;
  std::optional<BlockingExchangeScope> scope;
  if (gBlocking) scope.emplace();
  const std::thread::id caller = std::this_thread::get_id();
  out.result = coro::syncAwait(lb.send([&](Connection& conn) -> coro::Lazy<bool> {
    const bool kept = conn.reused();
    out.reply = co_await conn.exchange(spec);
    if (kept && conn.entry().rfind("https://", 0) != 0) {
      EXPECT_EQ(std::this_thread::get_id() == caller, gBlocking) << "exchange ran on the wrong thread";
    }
    co_return true;
  }));
  return out;
}

RequestSpec get(std::string_view target, const HeaderList* headers = nullptr) {
  RequestSpec spec;
  spec.target = target;
  spec.headers = headers;
  spec.timeout = 10s;
  return spec;
}

class HttpClientTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    gBlocking = GetParam();
    server_.route("GET", "/text", [](const FakeHttpRequest&) { return FakeHttpResponse::text(200, "0123456789"); });
    server_.route("GET", "/chunked", [](const FakeHttpRequest&) {
      FakeHttpResponse r = FakeHttpResponse::text(200, "0123456789");
      r.chunked = true;
      return r;
    });
    server_.route("GET", "/eof", [](const FakeHttpRequest&) {
      FakeHttpResponse r = FakeHttpResponse::text(200, "until the end");
      r.omitContentLength = true;
      r.close = true;
      return r;
    });
  }

  PoolSettings pool(std::size_t maxIdle = 4) {
    PoolSettings p;
    p.maxIdle = maxIdle;
    p.connectRetries = 0;
    p.retryWait = 1ms;
    p.shortStay = 200ms;
    return p;
  }

  void TearDown() override { gBlocking = false; }

  FakeHttpServer server_;
};

INSTANTIATE_TEST_SUITE_P(Modes, HttpClientTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Blocking" : "OnIoThread"; });

TEST_P(HttpClientTest, ReplyBodyGoesIntoTheCallersBufferWhenItFits) {
  LoadBalancer lb({server_.baseUrl()}, pool(), {});
  struct Case {
    const char* target;
    std::size_t bufLen;
    bool inBuf;
    std::string body;
  };
  for (const Case& c : std::vector<Case>{{"/text", 10, true, "0123456789"},
                                         {"/text", 20, true, "0123456789"},
                                         {"/text", 5, false, "0123456789"},
                                         {"/text", 0, false, "0123456789"},
                                         {"/chunked", 10, true, "0123456789"},
                                         {"/chunked", 4, false, "0123456789"},
                                         {"/eof", 64, true, "until the end"}}) {
    SCOPED_TRACE(std::string(c.target) + " " + std::to_string(c.bufLen));
    std::vector<char> buf(c.bufLen, '#');
    RequestSpec spec = get(c.target);
    spec.outBuf = c.bufLen ? buf.data() : nullptr;
    spec.outLen = c.bufLen;
    Sent s = send(lb, spec);
    ASSERT_FALSE(s.result.error) << s.result.errorText;
    ASSERT_FALSE(s.reply.error) << s.reply.errorText;
    EXPECT_EQ(s.reply.status, 200);
    EXPECT_EQ(s.reply.bodyInOutBuf, c.inBuf);
    EXPECT_EQ(s.reply.bodySize, c.body.size());
    std::string got = c.inBuf ? std::string(buf.data(), s.reply.bodySize) : s.reply.body;
    EXPECT_EQ(got, c.body);
    if (!c.inBuf) {
      EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string(c.bufLen, '#')) << "buffer untouched";
    }
  }
}

TEST_P(HttpClientTest, SequentialSendsReuseOneConnectionAndParallelOnesOpenMore) {
  LoadBalancer lb({server_.baseUrl()}, pool(2), {});
  for (int i = 0; i < 5; ++i) ASSERT_EQ(send(lb, get("/text")).reply.status, 200);
  EXPECT_EQ(server_.acceptedConnections(), 1u);

  std::vector<coro::Lazy<SendResult>> tasks;
  RequestSpec spec = get("/text");
  server_.addFaults("GET", "/text", std::vector<FakeFault>(6, FakeFault::delayed(300ms)));
  for (int i = 0; i < 6; ++i) {
    tasks.push_back(lb.send([&spec](Connection& conn) -> coro::Lazy<bool> {
      Reply r = co_await conn.exchange(spec);
      co_return r.status == 200;
    }));
  }
  auto results = coro::syncAwait(coro::collectAll(std::move(tasks)));
  for (auto& r : results) EXPECT_TRUE(r.value().finished);
  EXPECT_GE(server_.acceptedConnections(), 6u);
  // Pools live for the process, keyed by host and port: a port that an earlier test's server had
  // comes with that test's pool and its bound.
  auto p = getPool(server_.baseUrl(), {});
  const std::size_t bound = p->settings().maxIdle;
  ASSERT_LT(bound, 6u);
  EXPECT_EQ(p->idleCount(), bound);
  // Connections beyond the idle bound stay briefly, then go.
  EXPECT_TRUE(eventually([&] { return p->shortStayCount() == 0; }));
  EXPECT_TRUE(eventually([&] { return server_.openConnections() == bound; }));
}

TEST_P(HttpClientTest, AConnectionTheServerClosedIsNotLentAgain) {
  LoadBalancer lb({server_.baseUrl()}, pool(), {});
  server_.addFaults("GET", "/text", {FakeFault::closeConnection()});
  ASSERT_EQ(send(lb, get("/text")).reply.status, 200);
  Sent s = send(lb, get("/text"));
  EXPECT_EQ(s.reply.status, 200);
  EXPECT_FALSE(s.reply.error);
  EXPECT_EQ(server_.acceptedConnections(), 2u);
}

TEST_P(HttpClientTest, ExtraBytesAfterTheAnnouncedBodyRetireTheConnection) {
  LoadBalancer lb({server_.baseUrl()}, pool(), {});
  server_.addFaults("GET", "/text", {FakeFault::wrongContentLength(4)});
  Sent s = send(lb, get("/text"));
  EXPECT_EQ(s.reply.bodySize, 4u);
  s = send(lb, get("/text"));
  EXPECT_EQ(s.reply.body, "0123456789");
}

TEST_P(HttpClientTest, AnAnnouncedBodyTooLargeToHoldIsAnError) {
  LoadBalancer lb({server_.baseUrl()}, pool(), {});
  server_.addFaults("GET", "/text", {FakeFault::wrongContentLength(std::uint64_t{1} << 63)});
  Sent s = send(lb, get("/text"));
  EXPECT_EQ(s.reply.error, makeError(Errc::kProtocol));
  s = send(lb, get("/text"));
  EXPECT_FALSE(s.reply.error);
  EXPECT_EQ(s.reply.body, "0123456789");
}

TEST_P(HttpClientTest, TimeoutsAndTruncationAreErrors) {
  LoadBalancer lb({server_.baseUrl()}, pool(), {});
  server_.addFaults("GET", "/text", {FakeFault::delayed(3s)});
  RequestSpec spec = get("/text");
  spec.timeout = 200ms;
  Sent s = send(lb, spec);
  EXPECT_EQ(s.reply.error, std::error_code(ETIMEDOUT, std::system_category()));

  server_.addFaults("GET", "/text", {FakeFault::truncateBody(3)});
  s = send(lb, get("/text"));
  EXPECT_EQ(s.reply.error, makeError(Errc::kEof));
  EXPECT_TRUE(s.reply.replyStarted);
}

TEST_P(HttpClientTest, KeptConnectionsTimeOutAndCarryLargeBodies) {
  LoadBalancer lb({server_.baseUrl()}, pool(), {});
  const std::string big(16u << 20, 'u');
  server_.route("PUT", "/up", [](const FakeHttpRequest& r) {
    return FakeHttpResponse::text(200, r.body + std::to_string(r.body.size()));
  });
  ASSERT_EQ(send(lb, get("/text")).reply.status, 200);
  RequestSpec put = get("/up");
  put.method = Method::kPut;
  put.body = big;
  Sent s = send(lb, put);
  ASSERT_FALSE(s.reply.error) << s.reply.errorText;
  EXPECT_EQ(s.reply.bodySize, big.size() + 8);
  EXPECT_TRUE(s.reply.body == big + std::to_string(big.size()));
  EXPECT_EQ(server_.acceptedConnections(), 1u);

  server_.addFaults("GET", "/text", {FakeFault::delayed(3s)});
  RequestSpec slow = get("/text");
  slow.timeout = 200ms;
  s = send(lb, slow);
  EXPECT_EQ(s.reply.error, std::error_code(ETIMEDOUT, std::system_category()));
  EXPECT_TRUE(s.reply.requestSent);

  // The timed-out connection is not lent again; the next kept one is cut off mid-body.
  ASSERT_EQ(send(lb, get("/text")).reply.status, 200);
  server_.addFaults("GET", "/chunked", {FakeFault::truncateBody(3)});
  s = send(lb, get("/chunked"));
  EXPECT_TRUE(s.reply.error);
  EXPECT_TRUE(s.reply.replyStarted);
  ASSERT_EQ(send(lb, get("/eof")).reply.body, "until the end");
}

TEST_P(HttpClientTest, HeadersWithLineBreaksAreRefusedBeforeSending) {
  LoadBalancer lb({server_.baseUrl()}, pool(), {});
  for (HeaderList bad : {HeaderList{{"X-A", "v\r\nInjected: 1"}}, HeaderList{{"X A", "v"}}, HeaderList{{"X-A", std::string("v\0w", 3)}}}) {
    Sent s = send(lb, get("/text", &bad));
    EXPECT_EQ(s.reply.error, makeError(Errc::kBadRequest));
    EXPECT_FALSE(s.reply.requestSent);
  }
  // The same rules hold for headers given as views.
  for (HeaderViewList bad : {HeaderViewList{{"X-A", "v\r\nInjected: 1"}}, HeaderViewList{{"X A", "v"}},
                             HeaderViewList{{"Content-Length", "7"}}, HeaderViewList{{"transfer-encoding", "chunked"}}}) {
    RequestSpec spec = get("/text");
    spec.headerViews = &bad;
    Sent s = send(lb, spec);
    EXPECT_EQ(s.reply.error, makeError(Errc::kBadRequest));
    EXPECT_FALSE(s.reply.requestSent);
  }
  EXPECT_EQ(server_.countRequests(), 0u);
}

TEST_P(HttpClientTest, HeaderViewsFollowTheHeadersOnTheWire) {
  server_.route("GET", "/names", [](const FakeHttpRequest& r) {
    std::string names;
    for (const auto& h : r.headers.entries()) names += h.name + "=" + h.value + ";";
    return FakeHttpResponse::text(200, names);
  });
  LoadBalancer lb({server_.baseUrl()}, pool(), {});
  HeaderList owned{{"X-First", "1"}};
  const std::string value = "two";
  HeaderViewList views{{"X-Second", value}, {"Content-Length", "0"}};
  RequestSpec spec = get("/names", &owned);
  spec.headerViews = &views;
  Sent s = send(lb, spec);
  ASSERT_FALSE(s.reply.error) << s.reply.errorText;
  EXPECT_NE(s.reply.body.find("X-First=1;X-Second=two;Content-Length=0;"), std::string::npos) << s.reply.body;
}

TEST_P(HttpClientTest, BalancerAvoidsADeadPoolAndMarksIt) {
  qvo::testing::RefusedPort gone;
  ASSERT_NE(gone.port(), 0);
  std::string dead = gone.baseUrl();
  PoolSettings p = pool();
  p.probeInterval = 3600s;
  LoadBalancer lb({dead, server_.baseUrl()}, p, {});
  int ok = 0;
  for (int i = 0; i < 20; ++i) {
    Sent s = send(lb, get("/text"));
    if (!s.result.error && s.reply.status == 200) ++ok;
  }
  EXPECT_FALSE(getPool(dead, {})->alive());
  EXPECT_GE(ok, 10);  // once marked, the dead pool is picked only when every pick failed
}

TEST_P(HttpClientTest, TlsChecksChainAndNameAndSendsTheServerName) {
  TestCertificates certs = TestCertificates::create({"127.0.0.1", "localhost", "bucket.localhost"});
  FakeHttpServer tls({.tls = true, .certificates = certs});
  tls.route("GET", "/", [](const FakeHttpRequest& r) { return FakeHttpResponse::text(200, r.serverName); });
  RequestSpec spec = get("/");

  setTrustedCaFile("");
  LoadBalancer untrusted({tls.baseUrl()}, pool(), {});
  EXPECT_TRUE(send(untrusted, spec).result.error) << "the test CA is not trusted unless configured";

  setTrustedCaFile(certs.caCertFile());
  setConnectTo({{"bucket.localhost", tls.port(), "127.0.0.1", 0}});
  LoadBalancer lb({"https://bucket.localhost:" + std::to_string(tls.port())}, pool(), {});
  Sent s = send(lb, spec);
  ASSERT_FALSE(s.result.error) << s.result.errorText;
  EXPECT_EQ(s.reply.body, "bucket.localhost");

  TestCertificates other = certs.issue({"other.example"});
  FakeHttpServer wrong({.tls = true, .certificates = other});
  LoadBalancer wrongLb({wrong.baseUrl()}, pool(), {});
  s = send(wrongLb, spec);
  EXPECT_EQ(s.result.error, makeError(Errc::kTls)) << s.result.errorText;
  EXPECT_EQ(wrong.countRequests(), 0u);
  setConnectTo({});
  setTrustedCaFile("");
}

std::uint64_t ioThreadSleeps() { return qvo::testing::threadSleeps("coro-io-"); }

TEST(HttpBlockingExchange, ItsRepliesDoNotWakeTheIoThreadAndTheConnectionServesBothModes) {
  FakeHttpServer server;
  server.route("GET", "/text", [](const FakeHttpRequest&) { return FakeHttpResponse::text(200, "0123456789"); });
  LoadBalancer lb({server.baseUrl()}, PoolSettings{}, {});
  auto sendOnce = [&](bool blocking) {
    gBlocking = blocking;
    Sent s = send(lb, get("/text"));
    gBlocking = false;
    return s.reply.status == 200 && s.reply.body == "0123456789";
  };
  // Opened (on an I/O thread), then kept: from here on the exchanges run on this thread.
  ASSERT_TRUE(sendOnce(true));
  ASSERT_TRUE(sendOnce(true));
  constexpr int kCalls = 200;
  const std::uint64_t before = ioThreadSleeps();
  for (int i = 0; i < kCalls; ++i) ASSERT_TRUE(sendOnce(true)) << i;
  // Every reply woke the I/O thread while the socket stayed in its reactor.
  EXPECT_LT(ioThreadSleeps() - before, static_cast<std::uint64_t>(kCalls / 10));
  // The same connection goes back to the I/O thread and out again.
  for (bool blocking : {false, true, false, false, true, true}) ASSERT_TRUE(sendOnce(blocking)) << blocking;
  EXPECT_EQ(server.acceptedConnections(), 1u);
  // A closed connection is noticed in either state.
  server.addFaults("GET", "/text", {FakeFault::closeConnection()});
  ASSERT_TRUE(sendOnce(true));
  ASSERT_TRUE(sendOnce(true));
  EXPECT_EQ(server.acceptedConnections(), 2u);
}

TEST(HttpEntryTest, LoadBalancerPicksOnlyLivePoolsUntilItGivesUp) {
  // Two pools that never connect: both marked dead; a pick still returns one of them.
  PoolSettings p;
  p.connectRetries = 0;
  p.probeInterval = 3600s;
  qvo::testing::RefusedPort a, b;
  ASSERT_TRUE(a.port() != 0 && b.port() != 0);
  std::string ea = a.baseUrl(), eb = b.baseUrl();
  LoadBalancer lb({ea, eb}, p, {});
  for (int i = 0; i < 4; ++i) (void)send(lb, get("/"));
  EXPECT_FALSE(getPool(ea, {})->alive() && getPool(eb, {})->alive());
  EXPECT_LT(lb.pick(), 2u);
}


// A host named without a scheme (as proxy lists name them) is reached with the TLS setting of the
// client: kept connections are never shared between clients that differ in it, in either order.
TEST(MendHttpPoolKey, SchemeLessEntriesNeverLendAConnectionAcrossTls) {
  TestCertificates certs = TestCertificates::create({"127.0.0.1"});
  setTrustedCaFile(certs.caCertFile());
  PoolSettings p;
  p.connectRetries = 0;
  p.retryWait = 1ms;
  p.probeInterval = 3600s;
  ConnSettings plain;
  ConnSettings tls;
  tls.tls = true;
  for (bool serverTls : {false, true}) {
    SCOPED_TRACE(serverTls ? "TLS server, plain client second" : "plain server, TLS client second");
    FakeHttpServer::Options o;
    o.tls = serverTls;
    if (serverTls) o.certificates = certs;
    FakeHttpServer server(o);
    server.route("GET", "/", [](const FakeHttpRequest&) { return FakeHttpResponse::text(200, "ok"); });
    const std::string entry = "127.0.0.1:" + std::to_string(server.port());

    // The client that matches the server leaves a kept connection behind...
    LoadBalancer matching({entry}, p, serverTls ? tls : plain);
    Sent s = send(matching, get("/"));
    ASSERT_FALSE(s.result.error) << s.result.errorText;
    ASSERT_EQ(s.reply.status, 200);
    ASSERT_EQ(getPool(entry, p, serverTls)->idleCount(), 1u);

    // ...which the other client must not be lent: it opens its own and fails on the mismatch.
    LoadBalancer other({entry}, p, serverTls ? plain : tls);
    s = send(other, get("/"));
    EXPECT_TRUE(s.result.error || s.reply.error) << "status " << s.reply.status;
    EXPECT_NE(s.reply.status, 200);
    EXPECT_EQ(server.countRequests("GET", "/"), 1u);
    EXPECT_EQ(getPool(entry, p, serverTls)->idleCount(), 1u);

    // The same (TLS, host, port) is one pool however it is written.
    const std::string scheme = serverTls ? "https://" : "http://";
    EXPECT_EQ(getPool(scheme + entry, p, !serverTls), getPool(entry, p, serverTls));
    EXPECT_EQ(getPool(scheme + entry + "/path", p, false)->entry(), scheme + entry);
    EXPECT_NE(getPool(entry, p, false), getPool(entry, p, true));
  }
  setTrustedCaFile("");
}

// A reply announcing far more than it sends fails as cut off, with the bytes that did arrive: the
// body is not allocated at the announced length before the bytes come (a terabyte here).
class MendHttpReplyBody : public HttpClientTest {};
INSTANTIATE_TEST_SUITE_P(Modes, MendHttpReplyBody, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Blocking" : "OnIoThread"; });

TEST_P(MendHttpReplyBody, AnnouncedLengthIsNotAllocatedAhead) {
  LoadBalancer lb({server_.baseUrl()}, pool(), {});
  for (std::size_t bufLen : {std::size_t{0}, std::size_t{64}}) {
    SCOPED_TRACE(bufLen);
    std::vector<char> out(bufLen, '#');
    server_.addFaults("GET", "/text", {FakeFault::wrongContentLength(std::uint64_t{1} << 40)});
    RequestSpec spec = get("/text");
    spec.outBuf = bufLen ? out.data() : nullptr;
    spec.outLen = bufLen;
    Sent s = send(lb, spec);
    EXPECT_EQ(s.reply.error, makeError(Errc::kEof)) << s.reply.errorText;
    EXPECT_FALSE(s.reply.bodyInOutBuf);
    EXPECT_EQ(s.reply.bodySize, 10u);
    EXPECT_EQ(s.reply.body.substr(0, s.reply.bodySize), "0123456789");
  }
  // Bodies larger than one growth step still arrive whole.
  const std::string big(3u << 20, 'b');
  server_.route("GET", "/big", [big](const FakeHttpRequest&) { return FakeHttpResponse::text(200, big); });
  Sent s = send(lb, get("/big"));
  ASSERT_FALSE(s.reply.error) << s.reply.errorText;
  EXPECT_EQ(s.reply.bodySize, big.size());
  EXPECT_TRUE(s.reply.body == big);
}

}  // namespace
}  // namespace qvrt::http
