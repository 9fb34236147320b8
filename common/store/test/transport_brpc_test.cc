// The brpc HTTP backend on its own: user agent, status-line parsing and mapping, the refresh
// flag, proxy matching, channel addresses and the channel pool's building rules.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/http/qvo_http_brpc_client.h"
#include "core/http/qvo_http_transport_settings.h"
#include "runtime/net/selective_channel.h"
#include "runtime/net/channel.h"
#include "testing/fake_http_server.h"
#include "helpers/transport_wait.h"

namespace {

using qvo::testing::FakeHttpRequest;
using qvo::testing::FakeHttpResponse;
using qvo::testing::FakeHttpServer;
using StrPtr = std::shared_ptr<std::string>;

StrPtr brpcStr(std::string s) { return std::make_shared<std::string>(std::move(s)); }

// The short retry interval keeps tests that go through several attempts quick. Tests pass
// `retries` to control how many times a backend may try to build a channel: with 0 it builds none.
std::shared_ptr<QvoHttpClientOptions> brpcOptions(int32_t retries = 3) {
  auto o = std::make_shared<QvoHttpClientOptions>();
  o->setHttpLib(QVO_HTTP_LIB_BRPC);
  o->setRetryCount(retries);
  o->setRetryInterval(1);
  o->setTimeout(20000);
  o->setConnectionTimeout(5000);
  return o;
}

// Calls the backend directly, so the facade's retry loop plays no part. The response comes back
// whether the send worked or not, and the caller has to check its status.
std::shared_ptr<QvoHttpResponse> send(QvoHttpBrpcClient& b, const std::string& url,
                                      QvoHttpMethod m = QvoHttpMethod::GET) {
  auto r = std::make_shared<QvoHttpRequest>();
  r->setMethod(m);
  r->setUrl(brpcStr(url));
  auto resp = std::make_shared<QvoHttpResponse>();
  b.sendRequest(r, resp);
  return resp;
}

TEST(BrpcBackend, UserAgentIsBuiltFromThePseudoHeaders) {
  const std::string d = *QvoHttpRequest::getDefaultUserAgent();
  EXPECT_EQ(*QvoHttpBrpcClient::getUserAgent(nullptr, nullptr, nullptr), d + "(brpc)");
  // The features are split at blanks, and the double space yields no empty entry, so "f1  f2"
  // gives "f1;f2". An empty third argument adds nothing, not even the space that precedes "X" in
  // the next case.
  EXPECT_EQ(*QvoHttpBrpcClient::getUserAgent(nullptr, brpcStr("f1  f2"), brpcStr("")), d + "(brpc;f1;f2)");
  EXPECT_EQ(*QvoHttpBrpcClient::getUserAgent(brpcStr("M"), nullptr, brpcStr("X")), "M(brpc) X");
  // Features made of blanks alone drop the whole "(brpc)" part, whereas null features in the first
  // case keep it.
  EXPECT_EQ(*QvoHttpBrpcClient::getUserAgent(nullptr, brpcStr("   "), nullptr), d);

  FakeHttpServer server;
  server.route("GET", "/", [](const FakeHttpRequest&) { return FakeHttpResponse::text(200, "ok"); });
  waitUntilUp(server);
  QvoHttpBrpcClient b(brpcOptions());
  auto r = std::make_shared<QvoHttpRequest>();
  // The path is /ua although the route is "/", so the test relies on that route also answering
  // paths below it.
  r->setUrl(brpcStr(server.baseUrl() + "/ua"));
  r->setHeader(std::string("User-Agent-Module"), brpcStr("M"));
  // The odd capitals check that the pseudo headers are found whatever their case. The explicit
  // User-Agent set next must lose against the value built from them.
  r->setHeader(std::string("user-agent-FEATURES"), brpcStr("a b"));
  r->setHeader(std::string("User-Agent"), brpcStr("replaced"));
  auto resp = std::make_shared<QvoHttpResponse>();
  b.sendRequest(r, resp);
  ASSERT_EQ(resp->getStatus()->code(), 0) << resp->getStatus()->toString();
  auto j = server.journal();
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].headers.value("User-Agent"), "M(brpc;a;b)");
  // The pseudo headers only feed the agent string, so the server must not see them as headers of
  // their own.
  EXPECT_EQ(j[0].headers.value("User-Agent-Module"), "");
  EXPECT_EQ(j[0].headers.value("user-agent-features"), "");
}

TEST(BrpcBackend, StatusLinesAndTheRefreshFlag) {
  QvoHttpBrpcClient b(brpcOptions());
  // Text before "HTTP/" and everything after the status line are ignored. A code that is not three
  // digits, such as 4x4 or 50 below, falls back to 4000 just like a missing status line.
  EXPECT_EQ(b.parseHttpRetCode("[E1010]HTTP/1.1 404 Not Found\n<x/>"), 404);
  EXPECT_EQ(b.parseHttpRetCode("no status line"), 4000);
  EXPECT_EQ(b.parseHttpRetCode("HTTP/1.1 4x4"), 4000);
  EXPECT_EQ(b.parseHttpRetCode("HTTP/1.1 50"), 4000);
  // Mapping has a side effect, so the flag is read after each call. 404 becomes 6000 + 404 and
  // leaves the flag alone, while 429 becomes 50429 and asks for a new channel.
  EXPECT_EQ(b.httpCodeToQvoErrorCode(404), 6404);
  EXPECT_FALSE(b.refreshRequested());
  EXPECT_EQ(b.httpCodeToQvoErrorCode(429), 50429);
  EXPECT_TRUE(b.refreshRequested());

  FakeHttpServer server;
  server.route("GET", "/ok", [](const FakeHttpRequest&) { return FakeHttpResponse::text(200, "ok"); });
  server.route("GET", "/404", [](const FakeHttpRequest&) { return FakeHttpResponse::text(404, "nf"); });
  server.route("GET", "/429", [](const FakeHttpRequest&) { return FakeHttpResponse::text(429, "slow down"); });
  waitUntilUp(server);
  QvoHttpBrpcClient c(brpcOptions());
  auto& pool = QvoHttpBrpcChannelPool::getInstance();
  EXPECT_EQ(send(c, server.baseUrl() + "/ok")->getStatus()->code(), 0);
  // The pool is one instance for the whole process and earlier tests may have added to it, so
  // later checks compare with this count instead of a fixed number.
  const auto built = pool.createdChannels();
  EXPECT_EQ(send(c, server.baseUrl() + "/404")->getStatus()->code(), 6404);
  EXPECT_FALSE(c.refreshRequested()) << "a status of the table keeps the channel";
  EXPECT_EQ(send(c, server.baseUrl() + "/429")->getStatus()->code(), 50429);
  EXPECT_TRUE(c.refreshRequested());
  // The 429 reply only raises the flag. The replacement channel is built by the next send, not by
  // the one that failed.
  EXPECT_EQ(pool.createdChannels(), built);
  // The next request asks for a new channel; its success clears the flag.
  auto resp = send(c, server.baseUrl() + "/ok");
  EXPECT_EQ(resp->getStatus()->code(), 0);
  EXPECT_EQ(*resp->getBody(), "ok");
  EXPECT_FALSE(c.refreshRequested());
  EXPECT_EQ(pool.createdChannels(), built + 1);

  // A file body is refused without any traffic.
  auto r = std::make_shared<QvoHttpRequest>();
  r->setUrl(brpcStr(server.baseUrl() + "/ok"));
  r->setBodyWithLocalFile(brpcStr("/nonexistent"), 1, 0);
  auto fileResp = std::make_shared<QvoHttpResponse>();
  const auto before = server.countRequests();
  c.sendRequest(r, fileResp);
  EXPECT_EQ(fileResp->getStatus()->code(), 1001);
  EXPECT_EQ(fileResp->getStatus()->toString(),
            "BrpcHttpClient not support FD body, please open a ticket/issue on github.");
  EXPECT_EQ(server.countRequests(), before);
}

TEST(BrpcBackend, ProxiedHostsGoToTheProxyServices) {
  FakeHttpServer proxy, direct;
  for (FakeHttpServer* s : {&proxy, &direct}) {
    // Both servers run the same handler, told apart by `name`, which is captured by value because
    // `s` changes with each round. The reply holds the server's name and the Host header it
    // received, so a single body check covers both routing and the header.
    s->route("*", "/", [name = s == &proxy ? "proxy" : "direct"](const FakeHttpRequest& r) {
      return FakeHttpResponse::text(200, std::string(name) + " " + r.headers.value("Host"));
    });
  }
  waitUntilUp(proxy);
  waitUntilUp(direct);
  // Names reach the direct server on the loopback interface without DNS.
  ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo(
      {"bucket.localhost::127.0.0.1:" + std::to_string(direct.port()),
       "xlocalhost::127.0.0.1:" + std::to_string(direct.port()),
       "localhost::127.0.0.1:" + std::to_string(direct.port())}));
  auto o = brpcOptions();
  // The source matches whole domain labels: "localhost" covers itself and "bucket.localhost", but
  // not "xlocalhost", which merely ends in the same letters.
  o->setProxySource(brpcStr("localhost"));
  o->setProxyServices(brpcStr(proxy.baseUrl()));
  QvoHttpBrpcClient b(o);
  struct Case {
    const char* host;
    const char* via;
  };
  for (Case c : {Case{"localhost", "proxy"}, Case{"bucket.localhost", "proxy"}, Case{"xlocalhost", "direct"}}) {
    SCOPED_TRACE(c.host);
    // Port 8080 is just part of the URL: for a direct send, the connect-to entries lead to the
    // port of `direct`. The Host value expected below is the bare name without ":8080".
    auto resp = send(b, std::string("http://") + c.host + ":8080/p");
    ASSERT_EQ(resp->getStatus()->code(), 0) << resp->getStatus()->toString();
    EXPECT_EQ(*resp->getBody(), std::string(c.via) + " " + c.host) << "the Host header stays the target's";
  }

  o->setProxySource(brpcStr("*"));
  // A new backend is made after each change to the options, so the result does not depend on when
  // a backend reads them.
  QvoHttpBrpcClient all(o);
  EXPECT_EQ(*send(all, "http://xlocalhost:8080/p")->getBody(), "proxy xlocalhost");

  // The source is still "*", so every host matches but there is nowhere to send it. That has to
  // fail with 1001 and must not quietly fall back to a direct connection.
  o->setProxyServices(nullptr);
  QvoHttpBrpcClient none(o);
  auto resp = send(none, "http://xlocalhost:8080/p");
  EXPECT_EQ(resp->getStatus()->code(), 1001);
  EXPECT_EQ(resp->getStatus()->toString(), "proxy source configured, but no matching proxy services");
  // The connect-to list is a static setting shared by the process, so it is emptied here to keep
  // these names from being redirected in later tests.
  QvoHttpTransportSettings::setConnectTo({});
}

TEST(BrpcBackend, ChannelAddressesAndBuildingRules) {
  auto& pool = QvoHttpBrpcChannelPool::getInstance();
  qvrt::net::ChannelOptions options;
  options.protocol = "http";
  auto describe = [](const std::shared_ptr<qvrt::net::ChannelBase>& ch) {
    std::ostringstream os;
    ch->Describe(os, true);
    return os.str();
  };
  // The scheme stands once at the front of the list but applies to every address in it.
  auto secure = pool.createSelectChannel("https://127.0.0.1:1001,127.0.0.2:1002", options);
  ASSERT_NE(secure, nullptr);
  EXPECT_EQ(describe(secure), "SelectiveChannel[HttpChannel[https://127.0.0.1:1001] HttpChannel[https://127.0.0.2:1002]]");
  // Without a scheme the addresses get http, and the blank entry between the commas is skipped.
  auto plain = pool.createSelectChannel("127.0.0.1:1003, ,127.0.0.1:1004", options);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(describe(plain), "SelectiveChannel[HttpChannel[http://127.0.0.1:1003] HttpChannel[http://127.0.0.1:1004]]");
  // A list with no usable entry gives a null pointer, not a channel without sub-channels, so
  // callers have to check for null.
  EXPECT_EQ(pool.createSelectChannel(" , ", options), nullptr);

  // No sub-channel can be built: the attempts end in 2001 with the URL.
  auto o = brpcOptions(3);
  o->setProxySource(brpcStr("*"));
  // With source "*" the target address is not used for the channel. The services list has only
  // blank entries, so each attempt fails, yet the message names the request's URL and not the
  // proxy.
  o->setProxyServices(brpcStr(" , "));
  QvoHttpBrpcClient b(o);
  auto resp = send(b, "http://127.0.0.1:9/x");
  EXPECT_EQ(resp->getStatus()->code(), 2001);
  EXPECT_EQ(resp->getStatus()->toString(), "Failed to connect Http service: http://127.0.0.1:9/x");

  // Retry count 0 builds nothing, but a channel another backend built is used as it is.
  FakeHttpServer server;
  server.route("GET", "/", [](const FakeHttpRequest&) { return FakeHttpResponse::text(200, "ok"); });
  waitUntilUp(server);
  QvoHttpBrpcClient first(brpcOptions(1));
  EXPECT_EQ(send(first, server.baseUrl() + "/a")->getStatus()->code(), 0);
  // The path differs from the first request, which shows that the pooled channel belongs to the
  // server address and not to the full URL.
  QvoHttpBrpcClient zero(brpcOptions(0));
  EXPECT_EQ(send(zero, server.baseUrl() + "/b")->getStatus()->code(), 0);
  // No backend has sent to this server yet, so the pool has no channel for it. With retry count 0
  // none is built, and the request count proves that nothing went out.
  FakeHttpServer fresh;
  EXPECT_EQ(send(zero, fresh.baseUrl() + "/c")->getStatus()->code(), 2001);
  EXPECT_EQ(fresh.countRequests(), 0u);
}

// Concurrent sends through one backend share its channel options: they are only read (a thread
// sanitizer build reports any write into them).
TEST(MendBrpcSharedOptions, ConcurrentSendsThroughOneBackend) {
  FakeHttpServer server;
  server.route("GET", "/", [](const FakeHttpRequest&) { return FakeHttpResponse::text(200, "ok"); });
  waitUntilUp(server);
  QvoHttpBrpcClient b(brpcOptions());
  constexpr int kThreads = 6;
  constexpr int kEach = 10;
  // Every thread writes just its own element, so no lock is needed. The element type matters:
  // `std::vector<bool>` packs its bits, and neighbouring writes would then race.
  std::vector<int> ok(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied because the loop changes it while the threads run. The other captures are
    // references, which stay valid because all threads are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if (send(b, server.baseUrl() + "/c" + std::to_string(t))->isOk()) ++ok[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ok[t], kEach) << "thread " << t;
}

}  // namespace
