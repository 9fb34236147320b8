// The HTTP channel against the fake HTTP server: requests and replies, error statuses, TLS checks,
// per-credential connection pools, time-outs and down-marking of a refused endpoint.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "helpers/net_wait.h"
#include "runtime/http/client.h"
#include "runtime/net/controller.h"
#include "runtime/net/endpoint_health.h"
#include "runtime/net/errno.h"
#include "runtime/net/flags.h"
#include "runtime/net/http_channel.h"
#include "runtime/net/selective_channel.h"
#include "testing/fake_http_server.h"

namespace qvrt::net {
namespace {

using namespace std::chrono_literals;
using qvo::testing::FakeFault;
using qvo::testing::FakeHttpRequest;
using qvo::testing::FakeHttpResponse;
using qvo::testing::FakeHttpServer;
using qvo::testing::TestCertificates;

using testing::waitFor;

// A new server may listen on a port an earlier test left marked down: wait for its probe.
void up(const FakeHttpServer& server) {
  // The health key is plain host:port without a scheme. The refused-endpoint test below looks up
  // the same form of key, so a scheme in front would ask about another endpoint.
  const std::string ep = "127.0.0.1:" + std::to_string(server.port());
  EXPECT_TRUE(waitFor([&] { return !EndpointHealth::isDown(ep); }));
}

// Returned by value, so a test can change its copy, as with connection_type or enable_tls below,
// without touching the others. The 20 s call limit applies unless a controller sets its own.
ChannelOptions httpOptions() {
  ChannelOptions o;
  o.protocol = "http";
  o.timeout_ms = 20000;
  o.connect_timeout_ms = 5000;
  return o;
}

// A null closure makes the call synchronous, so the controller's results can be read as soon as
// this returns. Method, request and response are null because an HTTP exchange lives wholly in the
// controller.
void call(HttpChannel& ch, Controller* cntl) { ch.CallMethod(nullptr, cntl, nullptr, nullptr, nullptr); }

TEST(NetHttp, RequestAndReplyTravelThroughTheController) {
  FakeHttpServer server;
  // The route also answers paths below it: the first request goes to /echo/x with a query and
  // still gets this handler's reply.
  server.route("*", "/echo", [](const FakeHttpRequest& r) {
    FakeHttpResponse resp = FakeHttpResponse::text(200, r.method + " " + r.body);
    resp.headers.add("X-Seen", r.headers.value("X-Custom"));
    return resp;
  });
  server.route("GET", "/missing", [](const FakeHttpRequest&) { return FakeHttpResponse::text(404, "<Error/>"); });
  up(server);
  HttpChannel ch;
  auto o = httpOptions();
  // Only scheme, host and port of the address count. The path is dropped, which the endpoint()
  // check on the next line shows.
  ASSERT_EQ(ch.Init(server.baseUrl() + "/ignored/path", &o), 0);
  EXPECT_EQ(ch.endpoint(), server.baseUrl());

  Controller cntl;
  cntl.http_request().method = HttpMethod::kPut;
  // An absolute URI is accepted as well as a bare path. Its scheme and authority don't reach the
  // request line: the journal shows just /echo/x?y=1.
  cntl.http_request().uri = server.baseUrl() + "/echo/x?y=1";
  cntl.http_request().headers.Set("X-Custom", "v");
  cntl.request_attachment().append("payload");
  call(ch, &cntl);
  ASSERT_FALSE(cntl.Failed()) << cntl.ErrorText();
  EXPECT_EQ(cntl.http_response().status_code, 200);
  // Header names match without regard to case: the server added X-Seen. The null check has to stop
  // the test here, since the next line dereferences the result.
  ASSERT_NE(cntl.http_response().headers.Get("x-seen"), nullptr);
  EXPECT_EQ(*cntl.http_response().headers.Get("x-seen"), "v");
  EXPECT_EQ(cntl.response_attachment().to_string(), "PUT payload");
  EXPECT_TRUE(cntl.request_sent());
  auto j = server.journal();
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].target, "/echo/x?y=1");
  EXPECT_EQ(j[0].headers.value("Host"), "127.0.0.1:" + std::to_string(server.port()));

  // Bytes lent in front of the attachment are the body's first bytes.
  Controller lending;
  lending.http_request().method = HttpMethod::kPut;
  lending.http_request().uri = "/echo";
  auto lent = std::make_shared<std::string>("lent-");
  lending.lend_request_attachment_front(lent, *lent);
  lending.request_attachment().append("payload");
  call(ch, &lending);
  ASSERT_FALSE(lending.Failed()) << lending.ErrorText();
  EXPECT_EQ(lending.response_attachment().to_string(), "PUT lent-payload");

  // An error status fails the call with its status line and the reply body.
  Controller missing;
  // With no method set the request is a GET; otherwise the GET-only /missing route would not have
  // supplied the <Error/> body checked below.
  missing.http_request().uri = "/missing";
  call(ch, &missing);
  EXPECT_EQ(missing.ErrorCode(), EHTTP);
  EXPECT_EQ(missing.ErrorText(), "[E1010]HTTP/1.1 404 Not Found\n<Error/>");
  EXPECT_EQ(missing.http_response().status_code, 404);

  // Both exchanges went over one kept connection.
  j = server.journal();
  // The journal is copied again because j still held the state after the first call. The three
  // entries are the two PUTs and the GET that got 404, so an error status doesn't cost the
  // connection either.
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j[0].connectionId, j[2].connectionId);

  // Line breaks in a header value never reach the wire.
  Controller bad;
  bad.http_request().uri = "/echo";
  bad.http_request().headers.Set("X-Custom", "a\r\nInjected: 1");
  call(ch, &bad);
  EXPECT_EQ(bad.ErrorCode(), EREQUEST);
  // The count stays at the 3 earlier requests, so the refusal happened before anything was sent.
  EXPECT_EQ(server.countRequests(), 3u);

  HttpChannel refused;
  // Changes only the options for the next Init; ch was set up before. The HTTP channel turns the
  // "single" connection type down at Init rather than at the first call.
  o.connection_type = "single";
  EXPECT_EQ(refused.Init(server.baseUrl(), &o), -1);
}

TEST(NetHttp, TlsVerifiesChainAndHostNameAndSendsTheServerName) {
  TestCertificates certs = TestCertificates::create({"127.0.0.1", "localhost", "bucket.localhost"});
  // The CA file is set through a free function, not through the channel options, so it holds for
  // the later channels too and is set again at the end of the test.
  http::setTrustedCaFile(certs.caCertFile());
  FakeHttpServer good({.tls = true, .certificates = certs});
  // The reply body is the server name from the TLS handshake, which lets the client side check
  // what it sent.
  good.route("GET", "/", [](const FakeHttpRequest& r) { return FakeHttpResponse::text(200, r.serverName); });
  up(good);
  http::setConnectTo({{"bucket.localhost", good.port(), "127.0.0.1", 0}});
  auto o = httpOptions();
  HttpChannel vhost;
  ASSERT_EQ(vhost.Init("https://bucket.localhost:" + std::to_string(good.port()), &o), 0);
  Controller cntl;
  cntl.http_request().uri = "/sni";
  call(vhost, &cntl);
  ASSERT_FALSE(cntl.Failed()) << cntl.ErrorText();
  EXPECT_EQ(cntl.response_attachment().to_string(), "bucket.localhost");
  EXPECT_EQ(good.journal().at(0).headers.value("Host"), "bucket.localhost:" + std::to_string(good.port()));
  http::setConnectTo({});

  // TLS chosen by the options for an address without a scheme.
  HttpChannel by_option;
  // The flag stays set in o, so the channels in the loop below use it too.
  o.enable_tls = true;
  ASSERT_EQ(by_option.Init("127.0.0.1:" + std::to_string(good.port()), &o), 0);
  Controller c2;
  call(by_option, &c2);
  EXPECT_FALSE(c2.Failed()) << c2.ErrorText();

  for (const char* what : {"wrong host name", "untrusted chain"}) {
    SCOPED_TRACE(what);
    TestCertificates bad = std::string(what) == "untrusted chain" ? certs.untrusted() : certs.issue({"other.example"});
    FakeHttpServer server({.tls = true, .certificates = bad});
    up(server);
    HttpChannel ch;
    ASSERT_EQ(ch.Init(server.baseUrl(), &o), 0);
    Controller c;
    call(ch, &c);
    EXPECT_EQ(c.ErrorCode(), ESSL) << c.ErrorText();
    // Verification belongs to the handshake, which comes before the request is written. The
    // controller and the server's own count must agree that nothing was sent.
    EXPECT_FALSE(c.request_sent());
    EXPECT_EQ(server.countRequests(), 0u) << "no request goes over an unverified connection";
  }
  http::setTrustedCaFile("");
}

TEST(NetHttp, EachCredentialKeepsItsOwnConnections) {
  const int saved = flags::max_connection_pool_size.load();
  // A bound of 100 is far above the three connections expected, so none is closed for lack of room
  // and each credential can find its own again.
  flags::max_connection_pool_size = 100;
  FakeHttpServer server;
  server.route("GET", "/", [](const FakeHttpRequest& r) { return FakeHttpResponse::text(200, r.headers.value("X-User")); });
  up(server);
  HttpChannel ch;
  auto o = httpOptions();
  ASSERT_EQ(ch.Init(server.baseUrl(), &o), 0);
  // The users are interleaved so that a connection last used by somebody else is idle at nearly
  // every call. A pool that ignored credentials would hand it out and mix users.
  const std::vector<std::string> users{"", "alice", "bob", "alice", "", "bob", "alice"};
  for (const std::string& user : users) {
    Controller c;
    if (!user.empty()) {
      // A new object for each call: reuse has to follow from equal user and group, not from the
      // same pointer.
      auto ctx = std::make_shared<AuthContext>();
      ctx->user = user;
      ctx->group = "g";
      c.set_shared_auth_context(ctx);
    }
    // A plain marker that lets the journal tie a connection to its user. It plays no part in
    // choosing the connection.
    c.http_request().headers.Set("X-User", user);
    call(ch, &c);
    ASSERT_FALSE(c.Failed()) << c.ErrorText();
  }
  std::map<std::uint64_t, std::set<std::string>> users_of;
  for (const auto& e : server.journal()) users_of[e.connectionId].insert(e.headers.value("X-User"));
  // Seven calls on three connections prove both halves: more than three would mean missing reuse,
  // fewer would mean sharing between credentials.
  EXPECT_EQ(users_of.size(), 3u) << "one kept connection per credential and one for the default list";
  for (const auto& [id, who] : users_of) EXPECT_EQ(who.size(), 1u) << "connection " << id;
  flags::max_connection_pool_size = saved;
}

TEST(NetHttp, TimeoutsAndRefusedEndpoints) {
  const auto saved = flags::health_check_interval_ms.load();
  flags::health_check_interval_ms = 20;
  FakeHttpServer server;
  server.route("GET", "/", [](const FakeHttpRequest&) { return FakeHttpResponse::text(200, "ok"); });
  server.addFaults("GET", "/slow", {FakeFault::delayed(5000ms)});
  up(server);
  HttpChannel ch;
  auto o = httpOptions();
  ASSERT_EQ(ch.Init(server.baseUrl(), &o), 0);
  Controller slow;
  // The controller's limit overrides the channel's 20000 ms. The reply is delayed by 5000 ms, so
  // 200 ms runs out first.
  slow.set_timeout_ms(200);
  slow.http_request().uri = "/slow";
  call(ch, &slow);
  EXPECT_EQ(slow.ErrorCode(), ERPCTIMEDOUT);

  // The port is kept because the server started later must listen on the same one for the endpoint
  // to revive.
  const std::uint16_t port = server.port();
  const std::string ep = "127.0.0.1:" + std::to_string(port);
  server.stop();
  Controller refused;
  call(ch, &refused);
  EXPECT_EQ(refused.ErrorCode(), EHOSTDOWN) << refused.ErrorText();
  EXPECT_FALSE(refused.request_sent());
  EXPECT_TRUE(EndpointHealth::isDown(ep));
  EXPECT_EQ(ch.CheckHealth(), -1);

  FakeHttpServer again({.port = port});
  again.route("GET", "/", [](const FakeHttpRequest&) { return FakeHttpResponse::text(200, "back"); });
  // Waits for the probe, which runs every 20 ms here, to clear the mark. A call made sooner could
  // still find the endpoint down.
  ASSERT_TRUE(waitFor([&] { return ch.CheckHealth() == 0; }));
  Controller ok;
  call(ch, &ok);
  EXPECT_FALSE(ok.Failed()) << ok.ErrorText();
  EXPECT_EQ(ok.response_attachment().to_string(), "back");
  flags::health_check_interval_ms = saved;
}

TEST(NetHttp, SelectiveChannelSpreadsHttpCallsAndKeepsTheSubCall) {
  FakeHttpServer a, b;
  for (FakeHttpServer* s : {&a, &b}) {
    // The name is captured once per server, so each reply body tells which of the two answered.
    s->route("GET", "/", [name = s->baseUrl()](const FakeHttpRequest&) { return FakeHttpResponse::text(200, name); });
  }
  SelectiveChannel sel;
  // The cast picks the overload, since Init also accepts a null ChannelOptions pointer.
  ASSERT_EQ(sel.Init("la", static_cast<const SelectiveChannelOptions*>(nullptr)), 0);
  for (FakeHttpServer* s : {&a, &b}) {
    up(*s);
    // Allocated with new because the selective channel takes ownership once AddChannel succeeds.
    auto* ch = new HttpChannel();
    auto o = httpOptions();
    ASSERT_EQ(ch->Init(s->baseUrl(), &o), 0);
    ASSERT_EQ(sel.AddChannel(ch, nullptr), 0);
  }
  std::map<std::string, int> seen;
  for (int i = 0; i < 6; ++i) {
    Controller c;
    c.set_timeout_ms(20000);
    sel.CallMethod(nullptr, &c, nullptr, nullptr, nullptr);
    ASSERT_FALSE(c.Failed()) << c.ErrorText();
    // The controller of the sub-call outlives the call. The HTTP status is read from it, while the
    // body is read from the outer controller.
    ASSERT_NE(c.sub(0), nullptr);
    EXPECT_EQ(c.sub(0)->http_response().status_code, 200);
    ++seen[c.response_attachment().to_string()];
  }
  // Six calls made one after another over two equal servers must split 3 to 3.
  EXPECT_EQ(seen[a.baseUrl()], 3);
  EXPECT_EQ(seen[b.baseUrl()], 3);
}


// A reply announcing more body than can ever be held fails the call; the caller is never left
// waiting for it, and the connection is not kept.
TEST(NetHttp, ReplyTooLargeToHoldFailsTheCall) {
  FakeHttpServer server;
  server.route("GET", "/", [](const FakeHttpRequest&) { return FakeHttpResponse::text(200, "ok"); });
  // 2^63 is one more than the largest signed 64-bit value, so the length can't even be held in
  // such an integer.
  server.addFaults("GET", "/huge", {FakeFault::wrongContentLength(std::uint64_t{1} << 63)});
  up(server);
  HttpChannel ch;
  auto o = httpOptions();
  ASSERT_EQ(ch.Init(server.baseUrl(), &o), 0);

  // Lives on the stack and doesn't delete itself. The flag is atomic because the completion may
  // run on another thread than the one polling it.
  struct Done : google::protobuf::Closure {
    std::atomic<bool> ran{false};
    void Run() override { ran = true; }
  } done;
  Controller huge;
  huge.http_request().uri = "/huge";
  // Passing a closure makes the call asynchronous. If the completion never came, waitFor would
  // give up and fail the test, where a synchronous call would hang.
  ch.CallMethod(nullptr, &huge, nullptr, nullptr, &done);
  ASSERT_TRUE(waitFor([&] { return done.ran.load(); }));
  EXPECT_EQ(huge.ErrorCode(), EFAILEDSOCKET) << huge.ErrorText();

  Controller ok;
  // The same channel must go on working after the broken reply.
  call(ch, &ok);
  EXPECT_FALSE(ok.Failed()) << ok.ErrorText();
  EXPECT_EQ(ok.response_attachment().to_string(), "ok");
}

}  // namespace
}  // namespace qvrt::net
