// The fake HTTP server seen through a raw socket: routing, request records, journal, keep-alive
// and every scripted fault, checked byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "helpers/raw_http_client.h"
#include "helpers/run_program.h"
#include "testing/fake_body_pool.h"
#include "testing/fake_http_server.h"

namespace qvo::testing {
namespace {

std::string get(const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

std::string put(const std::string& target, const std::string& body) {
  return "PUT " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

FakeHttpHandler answer(std::string body) {
  return [body](const FakeHttpRequest&) { return FakeHttpResponse::text(200, body); };
}

TEST(FakeHttpHeadersTest, KeepsOrderAndCaseAndLooksUpWithoutCase) {
  FakeHttpHeaders h{{"X-Amz-Date", "1"}, {"content-type", "a/b"}, {"X-AMZ-date", "2"}};
  EXPECT_EQ(h.get("x-amz-date"), "1");
  EXPECT_EQ(h.getAll("X-Amz-Date"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(h.count("CONTENT-TYPE"), 1u);
  EXPECT_EQ(h.value("missing", "dflt"), "dflt");
  EXPECT_FALSE(h.get("missing").has_value());

  h.set("x-amz-DATE", "3");  // replaces both, at the first one's place
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h.entries()[0].name, "x-amz-DATE");
  EXPECT_EQ(h.entries()[0].value, "3");
  EXPECT_EQ(h.entries()[1].name, "content-type");
  EXPECT_EQ(h.remove("Content-Type"), 1u);
  EXPECT_EQ(h.size(), 1u);
}

TEST(FakeHttpRequestTest, DecodesQueryParameters) {
  FakeHttpRequest r;
  r.query = "uploads&prefix=a%2Fb&max-keys=10&x=a+b";
  EXPECT_TRUE(r.hasQueryParam("uploads"));
  EXPECT_EQ(r.queryParam("uploads"), "");
  EXPECT_EQ(r.queryParam("prefix"), "a/b");
  EXPECT_EQ(r.queryParam("x"), "a+b");
  EXPECT_FALSE(r.hasQueryParam("marker"));
  EXPECT_EQ(r.queryParams().size(), 4u);
}

TEST(FakeHttpServerTest, RoutesByMethodExactPathAndLongestPrefix) {
  FakeHttpServer server;
  server.route("GET", "/a", answer("prefix a"));
  server.route("GET", "/a/b", answer("prefix a/b"));
  server.route("GET", "/a/b", answer("exact a/b"), true);
  server.route("*", "/any", answer("any method"));
  server.route("PUT", "/a", answer("put a"));
  server.fallback([](const FakeHttpRequest& r) {
    return FakeHttpResponse::text(418, "fallback " + r.method + " " + r.path);
  });

  struct Case {
    std::string request;
    int status;
    std::string body;
  } cases[] = {
      {get("/a/x"), 200, "prefix a"},
      {get("/a/b/c?q=1"), 200, "prefix a/b"},
      {get("/a/b?q=1"), 200, "exact a/b"},
      {put("/a/z", "data"), 200, "put a"},
      {"DELETE /any/1 HTTP/1.1\r\nHost: x\r\n\r\n", 200, "any method"},
      {get("/zzz"), 418, "fallback GET /zzz"},
      {"POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 418, "fallback POST /a"},
  };
  RawHttpConnection conn(server.port());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    ASSERT_TRUE(conn.send(c.request));
    auto r = conn.readResponse();
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
}

TEST(FakeHttpServerTest, WithoutRoutesAnswers404) {
  FakeHttpServer server;
  RawHttpConnection conn(server.port());
  conn.send(get("/nothing"));
  auto r = conn.readResponse();
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.status, 404);
}

TEST(FakeHttpServerTest, RequestRecordKeepsHeadersBodyAndConnection) {
  FakeHttpServer server;
  std::mutex mu;
  std::vector<FakeHttpRequest> seen;
  server.route("*", "/", [&](const FakeHttpRequest& r) {
    std::lock_guard<std::mutex> lock(mu);
    seen.push_back(r);
    FakeHttpResponse resp = FakeHttpResponse::text(201, "ok");
    resp.headers.add("X-Echo-Count", std::to_string(r.headers.size()));
    resp.headers.add("x-lower-case", "v");
    return resp;
  });
  RawHttpConnection conn(server.port());
  conn.send("PUT /k%2Fey?a=1 HTTP/1.1\r\nHost: h\r\nX-Amz-Meta-ONE: v1\r\nx-amz-meta-one: v2\r\n"
            "Content-Length: 5\r\n\r\nhello");
  auto r1 = conn.readResponse();
  ASSERT_TRUE(r1.complete);
  EXPECT_EQ(r1.status, 201);
  // Response headers go out in order and case as the handler set them.
  ASSERT_GE(r1.headers.size(), 3u);
  EXPECT_EQ(r1.headers[0].first, "Content-Type");
  EXPECT_EQ(r1.headers[1].first, "X-Echo-Count");
  EXPECT_EQ(r1.headers[2].first, "x-lower-case");
  // Chunked request body on the same connection.
  conn.send("POST /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
            "3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n");
  auto r2 = conn.readResponse();
  ASSERT_TRUE(r2.complete);

  std::lock_guard<std::mutex> lock(mu);
  ASSERT_EQ(seen.size(), 2u);
  const auto& a = seen[0];
  EXPECT_EQ(a.method, "PUT");
  EXPECT_EQ(a.target, "/k%2Fey?a=1");
  EXPECT_EQ(a.path, "/k%2Fey");
  EXPECT_EQ(a.query, "a=1");
  EXPECT_EQ(a.body, "hello");
  EXPECT_FALSE(a.chunked);
  ASSERT_EQ(a.headers.size(), 4u);
  EXPECT_EQ(a.headers.entries()[1].name, "X-Amz-Meta-ONE");
  EXPECT_EQ(a.headers.entries()[2].name, "x-amz-meta-one");
  EXPECT_EQ(a.headers.getAll("X-AMZ-META-ONE"), (std::vector<std::string>{"v1", "v2"}));
  const auto& b = seen[1];
  EXPECT_EQ(b.body, "abcdefg");
  EXPECT_TRUE(b.chunked);
  EXPECT_EQ(b.connectionId, a.connectionId);
  EXPECT_EQ(a.indexOnConnection, 0u);
  EXPECT_EQ(b.indexOnConnection, 1u);

  auto journal = server.journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].bodySize, 5u);
  EXPECT_EQ(journal[0].bodySha256, sha256Hex("hello"));
  EXPECT_EQ(journal[0].status, 201);
  EXPECT_TRUE(journal[1].chunked);
  EXPECT_EQ(journal[1].bodySha256, sha256Hex("abcdefg"));
}

TEST(FakeHttpServerTest, Sha256MatchesPublishedVector) {
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(FakeHttpServerTest, JournalCountsPerRouteAndClears) {
  FakeHttpServer server;
  server.route("*", "/", answer("x"));
  RawHttpConnection conn(server.port());
  for (const auto& req : {get("/b/1"), get("/b/2"), put("/b/3", "zz"), get("/c/1?x=/b")}) {
    conn.send(req);
    ASSERT_TRUE(conn.readResponse().complete);
  }
  EXPECT_EQ(server.countRequests(), 4u);
  EXPECT_EQ(server.countRequests("GET", "/b/"), 2u);
  EXPECT_EQ(server.countRequests("*", "/b/"), 3u);
  EXPECT_EQ(server.countRequests("PUT"), 1u);
  EXPECT_EQ(server.countRequests("GET", "/c"), 1u);
  EXPECT_TRUE(server.waitForRequests(4, std::chrono::milliseconds(1)));
  server.clearJournal();
  EXPECT_EQ(server.countRequests(), 0u);
  EXPECT_TRUE(server.journal().empty());
}

TEST(FakeHttpServerTest, StatusSequenceThenHandler) {
  FakeHttpServer server;
  server.route("GET", "/s", answer("fine"));
  auto faults = FakeFault::statuses({500, 503});
  faults.push_back(FakeFault::withStatus(200, "<Error><Code>InternalError</Code></Error>",
                                         {{"Content-Type", "application/xml"}}));
  server.addFaults("GET", "/s", faults);
  server.addFaults("GET", "/other", FakeFault::statuses({500}));
  EXPECT_EQ(server.pendingFaults(), 4u);

  RawHttpConnection conn(server.port());
  std::vector<int> statuses;
  std::vector<std::string> bodies;
  for (int i = 0; i < 4; ++i) {
    conn.send(get("/s/x"));
    auto r = conn.readResponse();
    ASSERT_TRUE(r.complete);
    statuses.push_back(r.status);
    bodies.push_back(r.body);
  }
  EXPECT_EQ(statuses, (std::vector<int>{500, 503, 200, 200}));
  EXPECT_EQ(bodies[2], "<Error><Code>InternalError</Code></Error>");
  EXPECT_EQ(bodies[3], "fine");
  EXPECT_EQ(server.pendingFaults(), 1u);  // the other route's fault is untouched
  auto journal = server.journal();
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[0].status, 500);
  EXPECT_EQ(journal[3].status, 200);
}

TEST(FakeHttpServerTest, FaultsMatchMethodAndLongestPrefix) {
  FakeHttpServer server;
  server.route("*", "/", answer("ok"));
  server.addFaults("*", "/", FakeFault::statuses({501}));
  server.addFaults("PUT", "/deep/er", FakeFault::statuses({502}));
  RawHttpConnection conn(server.port());
  conn.send(get("/deep/er/x"));  // GET: only the "/" list matches
  EXPECT_EQ(conn.readResponse().status, 501);
  conn.send(put("/deep/er/x", "b"));
  EXPECT_EQ(conn.readResponse().status, 502);
  conn.send(put("/deep/er/x", "b"));
  EXPECT_EQ(conn.readResponse().status, 200);
  server.addFaults("*", "/", FakeFault::statuses({500}));
  server.clearFaults();
  conn.send(get("/"));
  EXPECT_EQ(conn.readResponse().status, 200);
}

TEST(FakeHttpServerTest, ResetBeforeReply) {
  FakeHttpServer server;
  server.route("*", "/", answer("never"));
  server.addFaults("PUT", "/r", {FakeFault::resetBeforeReply()});
  RawHttpConnection conn(server.port());
  conn.send(put("/r", "payload"));
  int error = -1;
  std::string got = conn.readToEnd(&error);
  EXPECT_EQ(got, "");
  EXPECT_EQ(error, ECONNRESET);
  // The request reached the server and is in the journal, with no status answered.
  auto journal = server.journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].status, 0);
  EXPECT_EQ(journal[0].bodySha256, sha256Hex("payload"));
}

TEST(FakeHttpServerTest, ResetAfterHandlingKeepsTheWork) {
  FakeHttpServer server;
  std::atomic<int> handled{0};
  server.route("*", "/", [&](const FakeHttpRequest&) {
    ++handled;
    return FakeHttpResponse::text(200, "done");
  });
  server.addFaults("POST", "/w", {FakeFault::resetAfterHandling()});
  RawHttpConnection conn(server.port());
  conn.send("POST /w HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nz");
  int error = -1;
  EXPECT_EQ(conn.readToEnd(&error), "");
  EXPECT_EQ(error, ECONNRESET);
  EXPECT_EQ(handled.load(), 1);
  ASSERT_EQ(server.journal().size(), 1u);
  EXPECT_EQ(server.journal()[0].status, 0);
}

TEST(FakeHttpServerTest, ResetMidBody) {
  FakeHttpServer server;
  std::string body = randomBytes(1 << 20, 1);
  server.route("GET", "/", [&](const FakeHttpRequest&) { return FakeHttpResponse::text(200, body); });
  server.addFaults("GET", "/", {FakeFault::resetMidBody(1000)});
  RawHttpConnection conn(server.port());
  conn.send(get("/big"));
  auto r = conn.readResponse();
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(r.complete);
  EXPECT_LE(r.body.size(), 1000u);
  EXPECT_EQ(r.body, body.substr(0, r.body.size()));
  EXPECT_TRUE(conn.peerClosed());
}

TEST(FakeHttpServerTest, TruncatedBodyAndWrongContentLength) {
  FakeHttpServer server;
  std::string body = randomBytes(100000, 2);
  server.route("GET", "/", [&](const FakeHttpRequest&) { return FakeHttpResponse::text(200, body); });
  server.addFaults("GET", "/t", {FakeFault::truncateBody(777)});
  server.addFaults("GET", "/w", {FakeFault::wrongContentLength(100010)});
  {
    RawHttpConnection conn(server.port());
    conn.send(get("/t"));
    auto r = conn.readResponse();
    EXPECT_EQ(r.header("Content-Length"), "100000");
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.body, body.substr(0, 777));  // then a clean close
  }
  {
    RawHttpConnection conn(server.port());
    conn.send(get("/w"));
    auto r = conn.readResponse();
    EXPECT_EQ(r.header("Content-Length"), "100010");
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.body, body);
  }
  {  // A short advertised length: the extra bytes follow, then the connection closes.
    server.addFaults("GET", "/w", {FakeFault::wrongContentLength(10)});
    RawHttpConnection conn(server.port());
    conn.send(get("/w"));
    int error = -1;
    std::string raw = conn.readToEnd(&error);
    EXPECT_NE(raw.find("Content-Length: 10\r\n"), std::string::npos);
    EXPECT_EQ(raw.substr(raw.size() - body.size()), body);
    EXPECT_EQ(error, 0);
  }
}

TEST(FakeHttpServerTest, ConnectionCloseOnDemandAndKeepAliveOtherwise) {
  FakeHttpServer server;
  server.route("GET", "/", answer("x"));
  server.route("GET", "/bye", [](const FakeHttpRequest&) {
    auto r = FakeHttpResponse::text(200, "bye");
    r.close = true;
    return r;
  });
  server.addFaults("GET", "/f", {FakeFault::closeConnection()});
  for (const std::string target : {"/f", "/bye"}) {
    SCOPED_TRACE(target);
    RawHttpConnection conn(server.port());
    conn.send(get("/a"));
    auto first = conn.readResponse();
    EXPECT_TRUE(first.complete);
    EXPECT_EQ(first.header("Connection"), "");
    conn.send(get(target));
    auto r = conn.readResponse();
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_TRUE(conn.peerClosed());
  }
  // The client's own Connection: close is honoured.
  RawHttpConnection conn(server.port());
  conn.send(get("/a", "Connection: close\r\n"));
  auto r = conn.readResponse();
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.header("Connection"), "close");
  EXPECT_TRUE(conn.peerClosed());
}

TEST(FakeHttpServerTest, DelayAndStallsStillDeliverTheWholeResponse) {
  FakeHttpServer server;
  std::string body = randomBytes(300000, 3);
  server.route("*", "/", [&](const FakeHttpRequest& r) {
    return FakeHttpResponse::text(200, r.method == "PUT" ? sha256Hex(r.body) : body);
  });
  server.addFaults("GET", "/d", {FakeFault::delayed(std::chrono::milliseconds(50))});
  server.addFaults("GET", "/s", {FakeFault::stallResponseBody(1234, std::chrono::milliseconds(50))});
  server.addFaults("PUT", "/u", {FakeFault::stallRequestBody(std::chrono::milliseconds(50))});
  RawHttpConnection conn(server.port());
  for (const std::string target : {"/d", "/s"}) {
    conn.send(get(target));
    auto r = conn.readResponse();
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.body, body);
  }
  conn.send(put("/u", "upload"));
  auto r = conn.readResponse();
  EXPECT_EQ(r.body, sha256Hex("upload"));
  EXPECT_EQ(server.pendingFaults(), 0u);
}

TEST(FakeHttpServerTest, StopInterruptsALongDelay) {
  auto server = std::make_unique<FakeHttpServer>();
  server->route("GET", "/", answer("late"));
  server->addFaults("GET", "/", {FakeFault::delayed(std::chrono::hours(1))});
  RawHttpConnection conn(server->port());
  conn.send(get("/"));
  ASSERT_TRUE(server->waitForRequests(1));
  server.reset();  // returns although the delay has not passed
  auto r = conn.readResponse();
  EXPECT_FALSE(r.complete);
}

TEST(FakeHttpServerTest, ChunkedResponseHeadAndNoContent) {
  FakeHttpServer server;
  std::string body = randomBytes(700000, 4);
  server.route("GET", "/chunked", [&](const FakeHttpRequest&) {
    auto r = FakeHttpResponse::text(200, body);
    r.chunked = true;
    return r;
  });
  server.route("HEAD", "/h", [](const FakeHttpRequest&) {
    FakeHttpResponse r;
    r.headContentLength = 12345;
    return r;
  });
  server.route("DELETE", "/n", [](const FakeHttpRequest&) { return FakeHttpResponse::empty(204); });
  RawHttpConnection conn(server.port());
  conn.send(get("/chunked"));
  auto c = conn.readResponse();
  EXPECT_TRUE(c.complete);
  EXPECT_EQ(c.header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(c.body, body);
  conn.send("HEAD /h HTTP/1.1\r\nHost: x\r\n\r\n");
  conn.send(get("/chunked"));  // pipelined behind the HEAD: must follow the bodiless answer
  auto h = conn.readResponse(true);
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(h.header("Content-Length"), "12345");
  auto next = conn.readResponse();
  EXPECT_TRUE(next.complete);
  EXPECT_EQ(next.body, body);
  RawHttpConnection conn2(server.port());
  conn2.send("DELETE /n HTTP/1.1\r\nHost: x\r\n\r\n");
  auto n = conn2.readResponse();
  EXPECT_EQ(n.status, 204);
  EXPECT_EQ(n.header("Content-Length"), "");
  EXPECT_TRUE(n.complete);
}

TEST(FakeHttpServerTest, OversizedBodyGets413) {
  FakeHttpServer::Options options;
  options.maxBodyBytes = 1000;
  FakeHttpServer server(options);
  server.route("*", "/", answer("ok"));
  RawHttpConnection conn(server.port());
  conn.send(put("/big", std::string(1001, 'x')));
  auto r = conn.readResponse();
  EXPECT_EQ(r.status, 413);
  EXPECT_TRUE(conn.peerClosed());
  EXPECT_EQ(server.countRequests(), 0u);
}

// Bodies from 1 MiB on are received past the parser, straight into the request: every way their
// bytes can arrive gives the handler the whole body and leaves the bytes after it to the next
// request on the connection.
TEST(FakeHttpServerTest, LargeBodiesArriveWholeHoweverTheyAreSent) {
  FakeHttpServer::Options options;
  options.bodyMd5 = true;
  FakeHttpServer server(options);
  std::mutex mu;
  std::vector<std::string> bodies;
  server.route("*", "/", [&](const FakeHttpRequest& r) {
    std::lock_guard<std::mutex> lock(mu);
    bodies.push_back(r.body);
    EXPECT_EQ(r.bodyMd5.size(), 16u) << r.target;
    return FakeHttpResponse::text(200, std::to_string(r.body.size()));
  });
  const std::string big = randomBytes((3u << 20) + 7, 5);
  const std::string exact = randomBytes(1u << 20, 6);
  auto head = [](const std::string& target, std::size_t size) {
    return "PUT " + target + " HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
  };
  std::string chunked = "PUT /chunked HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < big.size(); at += 1000000) {
    const std::string piece = big.substr(at, 1000000);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    chunked += size + piece + "\r\n";
  }
  chunked += "0\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> sends;  // in order on one connection
    std::vector<std::string> expect;  // the bodies handled
  } cases[] = {
      {"header and body in one send, a small request pipelined behind",
       {head("/a", big.size()) + big + get("/after")}, {big, ""}},
      {"header with the body's first bytes, then the rest",
       {head("/b", big.size()) + big.substr(0, 100), big.substr(100)}, {big}},
      {"header alone, then the body in two sends", {head("/c", exact.size()), exact.substr(0, 7), exact.substr(7)},
       {exact}},
      {"two large bodies back to back", {head("/d", exact.size()) + exact + head("/e", big.size()) + big},
       {exact, big}},
      {"chunked transfer encoding", {chunked}, {big}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(mu);
      bodies.clear();
    }
    server.clearJournal();
    RawHttpConnection conn(server.port());
    for (const auto& bytes : c.sends) ASSERT_TRUE(conn.send(bytes));
    for (const auto& body : c.expect) {
      auto r = conn.readResponse();
      ASSERT_TRUE(r.complete);
      EXPECT_EQ(r.body, std::to_string(body.size()));
    }
    std::lock_guard<std::mutex> lock(mu);
    ASSERT_EQ(bodies.size(), c.expect.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) EXPECT_TRUE(bodies[i] == c.expect[i]) << "body " << i;
    auto journal = server.journal();
    ASSERT_EQ(journal.size(), c.expect.size());
    for (std::size_t i = 0; i < journal.size(); ++i) EXPECT_EQ(journal[i].bodySha256, sha256Hex(c.expect[i]));
  }

  // A body cut short by the client is never handed to a handler.
  {
    std::lock_guard<std::mutex> lock(mu);
    bodies.clear();
  }
  {
    RawHttpConnection conn(server.port());
    server.clearJournal();
    ASSERT_TRUE(conn.send(head("/cut", big.size()) + big.substr(0, big.size() / 2)));
  }
  // Once the server has let the connection go, nothing of it was handled or journaled.
  for (int i = 0; i < 3000 && server.openConnections() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server.openConnections(), 0u);
  EXPECT_EQ(server.countRequests(), 0u);
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_TRUE(bodies.empty());
}

// The body pool hands a kept buffer only to a body it fits (at most twice its size), keeps large
// buffers alone and never more than its limit.
TEST(FakeBodyPoolTest, ReusesFittingBuffersWithinItsLimit) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  setBodyPoolLimit(0);
  ASSERT_EQ(bodyPoolBytes(), 0u);
  setBodyPoolLimit(9 * kMiB);

  std::string small = takeBodyBuffer(kPooledBodyMin - 1);
  recycleBodyBuffer(std::move(small));
  EXPECT_EQ(bodyPoolBytes(), 0u);

  std::string four = takeBodyBuffer(4 * kMiB);
  ASSERT_EQ(four.size(), 4 * kMiB);
  const char* buffer = four.data();
  recycleBodyBuffer(std::move(four));
  EXPECT_TRUE(four.empty());
  const std::size_t kept = bodyPoolBytes();
  EXPECT_GE(kept, 4 * kMiB);

  std::string one = takeBodyBuffer(kMiB);  // would waste three quarters of it
  EXPECT_NE(one.data(), buffer);
  EXPECT_EQ(bodyPoolBytes(), kept);

  std::string three = takeBodyBuffer(3 * kMiB);
  EXPECT_EQ(three.data(), buffer);
  EXPECT_EQ(three.size(), 3 * kMiB);
  EXPECT_EQ(bodyPoolBytes(), 0u);

  // A kept body returns its buffer when its last holder lets go.
  auto body = keepBody(std::move(three));
  auto holder = body;
  body.reset();
  EXPECT_EQ(bodyPoolBytes(), 0u);
  holder.reset();
  EXPECT_EQ(bodyPoolBytes(), kept);

  // Past the limit a buffer is freed instead of kept.
  recycleBodyBuffer(takeBodyBuffer(4 * kMiB));
  EXPECT_LE(bodyPoolBytes(), 9 * kMiB);
  recycleBodyBuffer(takeBodyBuffer(8 * kMiB));
  EXPECT_LE(bodyPoolBytes(), 9 * kMiB);
  setBodyPoolLimit(kMiB);
  EXPECT_LE(bodyPoolBytes(), kMiB);
  setBodyPoolLimit(std::size_t{2} << 30);
}

TEST(FakeHttpServerTest, DeclaredLengthOverTheLimitGets413BeforeTheBody) {
  FakeHttpServer::Options options;
  options.maxBodyBytes = 2u << 20;
  FakeHttpServer server(options);
  server.route("*", "/", answer("ok"));
  RawHttpConnection conn(server.port());
  conn.send("PUT /big HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(3u << 20) + "\r\n\r\n");
  auto r = conn.readResponse();
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(server.countRequests(), 0u);
}

TEST(FakeHttpServerTest, ExpectContinueGetsAnInterimAnswer) {
  FakeHttpServer server;
  server.route("PUT", "/", [](const FakeHttpRequest& r) { return FakeHttpResponse::text(200, r.body); });
  RawHttpConnection conn(server.port());
  conn.send("PUT /e HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
  // The interim answer comes before any body byte is sent.
  EXPECT_EQ(conn.readUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  conn.send("data");
  auto r = conn.readResponse();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "data");
}

TEST(FakeHttpServerTest, CountsConcurrentConnectionsAndBlockingHandlers) {
  FakeHttpServer server;
  std::mutex mu;
  std::condition_variable cv;
  int inside = 0;
  bool release = false;
  server.route("GET", "/", [&](const FakeHttpRequest&) {
    std::unique_lock<std::mutex> lock(mu);
    ++inside;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    return FakeHttpResponse::text(200, "done");
  });
  constexpr int kConnections = 20;
  std::vector<std::unique_ptr<RawHttpConnection>> conns;
  for (int i = 0; i < kConnections; ++i) {
    conns.push_back(std::make_unique<RawHttpConnection>(server.port()));
    conns.back()->send(get("/"));
  }
  {
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return inside == kConnections; }));
    release = true;
  }
  cv.notify_all();
  for (auto& c : conns) EXPECT_EQ(c->readResponse().body, "done");
  EXPECT_EQ(server.acceptedConnections(), static_cast<std::uint64_t>(kConnections));
  EXPECT_EQ(server.maxOpenConnections(), static_cast<std::uint64_t>(kConnections));
  conns.clear();
  // Closed connections are noticed without sleeping blindly.
  for (int i = 0; i < 6000 && server.openConnections() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server.openConnections(), 0u);
}

}  // namespace
}  // namespace qvo::testing
