// One table of cases run against the coroutine, curl and brpc backends over the fake HTTP server:
// methods and headers, bodies, status mapping, faults, retries, TLS, logging and concurrency.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/http/qvo_http_brpc_client.h"
#include "core/http/qvo_http_client.h"
#include "core/http/qvo_http_curl_client.h"
#include "core/http/qvo_http_curl_pool.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/qvcom_logging.h"
#include "core/qvo_handle_ctx.h"
#include "core/vev2_glog.h"
#include "runtime/coro/sync_await.h"
#include "runtime/http/client.h"
#include "runtime/net/socket_pool.h"
#include "testing/fake_http_server.h"
#include "testing/refused_port.h"
#include "helpers/transport_wait.h"

namespace {

using namespace std::chrono_literals;
using qvo::testing::FakeFault;
using qvo::testing::FakeHttpRequest;
using qvo::testing::FakeHttpResponse;
using qvo::testing::FakeHttpServer;
using qvo::testing::sha256Hex;
using qvo::testing::TestCertificates;

using StrPtr = std::shared_ptr<std::string>;
// The request setters take shared strings, so this wraps a literal or a temporary in one step.
StrPtr str(std::string s) { return std::make_shared<std::string>(std::move(s)); }

// The generator is seeded by the caller, so a given seed yields the same bytes on every run and a
// failing hash can be reproduced. It fills whole 8-byte words, and the callers pass multiples of 8
// such as 3 << 20.
std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t v = rng();
    std::memcpy(&s[i], &v, 8);
  }
  return s;
}

// A private temporary file holding `data`; removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& data) {
    char tmpl[] = "/tmp/qvo-transport-XXXXXX";
    int fd = ::mkstemp(tmpl);
    path_ = tmpl;
    size_t done = 0;
    while (done < data.size()) {
      // write may accept only part of the data, so the loop goes on from the count already written
      // until the whole string is in the file.
      ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  }
  ~TempFile() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Keeps the log lines in memory for a test to search. base_sink calls sink_it_ with its mutex
// held, and lines() takes the same mutex before copying, so the lines can be read while other
// threads still log.
class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lk(mutex_);
    return lines_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // The payload is only a view into the logger's buffer, so its bytes are copied. It is the bare
    // message, without the time and level that a formatter would add.
    lines_.emplace_back(msg.payload.data(), msg.payload.size());
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

// Runs each case once per backend, with a new server for every run, so routes, faults and the
// journal do not carry over between cases. Tests build options, turn them into a client, and send
// requests through the helpers below.
class TransportTest : public ::testing::TestWithParam<QvoHttpLibType> {
 protected:
  void SetUp() override {
    waitUntilUp(server_);
    // The tests send to paths below this one, such as /echo/range, and are answered here too. The
    // reply carries the hash and size of the received body in headers, so a large upload can be
    // checked without sending it back.
    server_.route("*", "/echo", [](const FakeHttpRequest& r) {
      FakeHttpResponse resp = FakeHttpResponse::empty(200);
      resp.headers.add("X-Body-Sha256", sha256Hex(r.body));
      resp.headers.add("X-Body-Size", std::to_string(r.body.size()));
      return resp;
    });
  }

  // The defaults suit most cases; a test that needs other limits changes the returned object
  // before passing it to client(). Tests that queue a single fault and expect a failure rely on
  // the default retry count of 1, since a further attempt could find the fault used up and
  // succeed.
  std::shared_ptr<QvoHttpClientOptions> options(int32_t retries = 1) {
    auto o = std::make_shared<QvoHttpClientOptions>();
    o->setHttpLib(GetParam());
    o->setRetryCount(retries);
    o->setRetryInterval(1);
    o->setTimeout(10000);
    o->setConnectionTimeout(2000);
    o->setMaxConnsPerHost(8);
    return o;
  }

  // Creation reports failure through the handle context rather than by throwing, so the context is
  // checked here and each test can go straight to sending.
  std::shared_ptr<QvoHttpClient> client(std::shared_ptr<QvoHttpClientOptions> o) {
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto c = QvoHttpClient::create(ctx, std::move(o));
    EXPECT_TRUE(ctx->isOk());
    return c;
  }

  // An empty base means the fixture's own server. Tests with other servers, or with a port nobody
  // listens on, pass that base URL instead.
  std::shared_ptr<QvoHttpRequest> request(QvoHttpMethod method, const std::string& path,
                                          const std::string& base = std::string()) {
    auto r = std::make_shared<QvoHttpRequest>();
    r->setMethod(method);
    r->setUrl(str((base.empty() ? server_.baseUrl() : base) + path));
    return r;
  }

  // Blocks until the exchange ends. Failures of every kind are reported in the response's status,
  // which is where the tests look for them.
  std::shared_ptr<QvoHttpResponse> send(const std::shared_ptr<QvoHttpClient>& c,
                                        const std::shared_ptr<QvoHttpRequest>& r) {
    auto resp = std::make_shared<QvoHttpResponse>();
    c->sendRequest(r, resp);
    return resp;
  }

  bool coro() const { return GetParam() == QVO_HTTP_LIB_CORO; }
  bool brpc() const { return GetParam() == QVO_HTTP_LIB_BRPC; }
  // The code each backend gives: coroutine, curl, brpc.
  int32_t pick(int32_t coroCode, int32_t curlCode, int32_t brpcCode) const {
    return coro() ? coroCode : brpc() ? brpcCode : curlCode;
  }

  FakeHttpServer server_;
};

// The name function makes the backend part of the test name, as in
// Backends/TransportTest.StatusMapping/Curl, so one backend can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Backends, TransportTest,
                         ::testing::Values(QVO_HTTP_LIB_CORO, QVO_HTTP_LIB_CURL, QVO_HTTP_LIB_BRPC),
                         [](const auto& info) {
                           return info.param == QVO_HTTP_LIB_CORO ? "Coro"
                                  : info.param == QVO_HTTP_LIB_CURL ? "Curl"
                                                                    : "Brpc";
                         });

TEST_P(TransportTest, MethodsSendExactlyTheHeadersAsked) {
  auto c = client(options());
  const std::string body = randomBytes(3 << 20, 1);
  for (QvoHttpMethod m : {QvoHttpMethod::GET, QvoHttpMethod::HEAD, QvoHttpMethod::PUT, QvoHttpMethod::POST,
                          QvoHttpMethod::DELETE}) {
    SCOPED_TRACE(qvoHttpMethodToString(m));
    // Empties the journal before each method, so that exactly one entry, the one for this method,
    // is expected below.
    server_.clearJournal();
    // The escaped space and the parameter without a value must reach the server as written; a
    // client that decoded or normalised the URL would fail the target check.
    auto r = request(m, "/echo/a%20b?x=1&y");
    r->setHeader(std::string("X-Custom"), str("v1"));
    r->setHeader(std::string("x-lower"), str("Mixed Case Value"));
    bool bodied = m == QvoHttpMethod::PUT || m == QvoHttpMethod::POST;
    if (bodied) r->setBody(str(body));
    auto resp = send(c, r);
    ASSERT_EQ(resp->getStatus()->code(), 0) << resp->getStatus()->toString();
    auto journal = server_.journal();
    ASSERT_EQ(journal.size(), 1u);
    const auto& j = journal[0];
    EXPECT_EQ(j.method, qvoHttpMethodToString(m));
    EXPECT_EQ(j.target, "/echo/a%20b?x=1&y");
    EXPECT_EQ(j.headers.value("X-Custom"), "v1");
    EXPECT_EQ(j.headers.value("x-lower"), "Mixed Case Value");
    // The expected value is the bare address, without the server's port.
    EXPECT_EQ(j.headers.value("Host"), "127.0.0.1");
    EXPECT_EQ(j.headers.value("User-Agent"),
              std::string("PYX TarvoFS 6.13.3") + (coro() ? "(coro_http)" : brpc() ? "(brpc)" : "(curl)"));
    // Names are kept in lower case to match the lowered names below. Content-Length is allowed for
    // PUT and POST only, so a GET, HEAD or DELETE that announces a length fails the test.
    std::set<std::string> allowed{"x-custom", "x-lower", "host", "user-agent"};
    if (bodied) allowed.insert("content-length");
    // Going through all received headers catches those that a library adds by itself, for example
    // the Accept header that curl sends by default.
    for (const auto& h : j.headers.entries()) {
      std::string lower = h.name;
      // tolower is undefined for negative values, and char may be signed, hence the cast to
      // unsigned char first.
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_TRUE(allowed.count(lower)) << "header nobody asked for: " << h.name << ": " << h.value;
    }
    if (bodied) {
      EXPECT_EQ(j.bodySha256, sha256Hex(body));
      EXPECT_EQ(j.headers.value("Content-Length"), std::to_string(body.size()));
    }
  }
}

TEST_P(TransportTest, HeadersWithLineBreaksAreRefusedBeforeSending) {
  auto c = client(options(3));
  // A CR LF pair would end the header and let the rest of the value pass as a header of its own. A
  // bare LF is covered as well, since some parsers take it as a line end.
  for (const char* value : {"v\r\nInjected: 1", "v\nX: y"}) {
    auto r = request(QvoHttpMethod::GET, "/echo/inject");
    r->setHeader(std::string("X-Custom"), str(value));
    EXPECT_EQ(send(c, r)->getStatus()->code(), 1001);
  }
  // Three retries are configured, so a count of zero shows that neither a first attempt nor a
  // later one went out.
  EXPECT_EQ(server_.countRequests(), 0u);
}

TEST_P(TransportTest, BodiesFromAFileRangeAndChunked) {
  const std::string data = randomBytes(5 << 20, 2);
  TempFile file(data);
  auto c = client(options());

  auto r = request(QvoHttpMethod::PUT, "/echo/range");
  // The arguments are path, size and offset. This sends 3145728 bytes from offset 4096, so the
  // range ends at 3149824, well inside the 5242880-byte file, and a backend that ignored either
  // end would give another hash.
  r->setBodyWithLocalFile(str(file.path()), 3 << 20, 4096);
  auto resp = send(c, r);
  ASSERT_EQ(resp->getStatus()->code(), 0) << resp->getStatus()->toString();
  EXPECT_EQ(*resp->getHeader("X-Body-Sha256"), sha256Hex(std::string_view(data).substr(4096, 3 << 20)));

  // Size 0: from the offset to the end.
  r->setBodyWithLocalFile(str(file.path()), 0, 1000);
  // The same request is sent again with its new range; 5242880 - 1000 leaves 5241880 bytes to
  // send.
  resp = send(c, r);
  ASSERT_EQ(resp->getStatus()->code(), 0);
  EXPECT_EQ(*resp->getHeader("X-Body-Sha256"), sha256Hex(std::string_view(data).substr(1000)));

  // Chunked: the coroutine backend sends the whole file with chunked encoding as PUT; the curl
  // backend has no chunked mode and sends the range. A brpc facade hands file bodies to curl.
  server_.clearJournal();
  auto chunked = request(QvoHttpMethod::POST, "/echo/chunked");
  chunked->setBodyWithLocalFile(str(file.path()), 0, 0);
  chunked->setChunkedUpload(true);
  resp = send(c, chunked);
  ASSERT_EQ(resp->getStatus()->code(), 0) << resp->getStatus()->toString();
  EXPECT_EQ(*resp->getHeader("X-Body-Sha256"), sha256Hex(data));
  auto j = server_.journal();
  ASSERT_EQ(j.size(), 1u);
  // One expectation covers all backends: the coroutine run must show chunked encoding and PUT,
  // although POST was asked for, and the other two an unchunked POST.
  EXPECT_EQ(j[0].chunked, coro());
  EXPECT_EQ(j[0].method, coro() ? "PUT" : "POST");

  // A range beyond the end of the file fails before anything is sent.
  server_.clearJournal();
  auto beyond = request(QvoHttpMethod::PUT, "/echo/beyond");
  // The offset equals the file size, so not even the first of the ten bytes asked for exists.
  beyond->setBodyWithLocalFile(str(file.path()), 10, data.size());
  EXPECT_NE(send(c, beyond)->getStatus()->code(), 0);
}

TEST_P(TransportTest, ReplyBodiesAndHeadersArriveIntact) {
  // The handlers capture the shared pointer by value, so the 6 MiB body stays alive as long as the
  // routes and is not copied for each reply.
  auto big = std::make_shared<const std::string>(randomBytes(6 << 20, 3));
  server_.route("GET", "/big", [big](const FakeHttpRequest&) {
    FakeHttpResponse resp;
    resp.sharedBody = big;
    resp.headers.add("X-Reply", "abc");
    resp.headers.add("ETag", "\"e1\"");
    return resp;
  });
  server_.route("GET", "/chunked", [big](const FakeHttpRequest&) {
    FakeHttpResponse resp;
    resp.sharedBody = big;
    resp.chunked = true;
    return resp;
  });
  auto c = client(options());
  // Both framings go through the same three destinations: the client's own memory, a caller's
  // buffer and a caller's string. Only /big sets the extra reply headers, so only there are they
  // checked.
  for (const char* path : {"/big", "/chunked"}) {
    SCOPED_TRACE(path);
    // Into memory.
    auto resp = send(c, request(QvoHttpMethod::GET, path));
    ASSERT_EQ(resp->getStatus()->code(), 0) << resp->getStatus()->toString();
    EXPECT_EQ(sha256Hex(*resp->getBody()), sha256Hex(*big));
    if (std::string(path) == "/big") {
      EXPECT_EQ(*resp->getHeader("X-Reply"), "abc");
      EXPECT_EQ(*resp->getHeader("ETag"), "\"e1\"");
    }
    // Into a caller buffer of the exact size: the response refers to it.
    std::vector<char> buffer(big->size());
    auto r = request(QvoHttpMethod::GET, path);
    // The request holds just a view, so the buffer has to stay in place and keep its size until
    // the send returns.
    r->setRespBodyView(std::span<char>(buffer));
    resp = send(c, r);
    ASSERT_EQ(resp->getStatus()->code(), 0) << resp->getStatus()->toString();
    EXPECT_EQ(sha256Hex(std::string_view(buffer.data(), buffer.size())), sha256Hex(*big));
    // The body stays where it landed: no copy.
    EXPECT_EQ(resp->getBodyView().data(), buffer.data());
    // Into a caller string of the exact size.
    auto target = str(std::string(big->size(), '\0'));
    // The request is reused, and the string now takes over from the buffer as the destination of
    // the body.
    r->setRespBody(target);
    resp = send(c, r);
    ASSERT_EQ(resp->getStatus()->code(), 0);
    EXPECT_EQ(*target, *big);
  }
}

// One row gives the result of a status on each backend. The codes differ by design, so a row for
// 301 expects 50301 from the coroutine and brpc backends but 2000 from curl.
struct StatusCase {
  int status;
  int32_t coroCode;
  int32_t curlCode;
  const char* lead;  // leading text of the message
  int32_t brpcCode;  // 2xx is success there; other statuses outside the table give 50000 + status
};

TEST_P(TransportTest, StatusMapping) {
  const std::string doc = "<Error><Code>X</Code></Error>";
  // Statuses known to the client become 6000 plus the status, so 404 gives 6404 on all three.
  // Others, such as 429, give 50429, or 2000 on curl. 203 counts as an error on the coroutine
  // backend alone.
  std::vector<StatusCase> cases{
      {200, 0, 0, "", 0},       {204, 0, 0, "", 0},
      {203, 6203, 0, "203 Non-Authoritative Informational ", 0},
      {301, 50301, 2000, "", 50301}, {400, 6400, 6400, "400 Bad Request ", 6400},
      {401, 50401, 2000, "", 50401}, {403, 6403, 6403, "403 Forbidden ", 6403},
      {404, 6404, 6404, "404 Not Found ", 6404}, {405, 6405, 6405, "405 Method Not Allowed ", 6405},
      {409, 6409, 6409, "409 Conflict ", 6409},  {411, 6411, 6411, "411 Length Required ", 6411},
      {412, 6412, 6412, "412 Precondition Failed ", 6412},
      {416, 6416, 6416, "416 Requested Range Not Satisfiable ", 6416},
      {424, 6424, 6424, "424 ", 6424},          {429, 50429, 2000, "", 50429},
      {500, 6500, 6500, "500 Internal Server Error ", 6500},
      {502, 6502, 6502, "502 Bad Gateway ", 6502}, {503, 6503, 6503, "503 Service Unavailable ", 6503},
  };
  for (const StatusCase& sc : cases) {
    server_.route("GET", "/status/" + std::to_string(sc.status), [sc, doc](const FakeHttpRequest&) {
      // A 204 reply must not carry a body, so it cannot use the error document that the other rows
      // send. The row is captured by value because the handler outlives the loop variable.
      return sc.status == 204 ? FakeHttpResponse::empty(204) : FakeHttpResponse::text(sc.status, doc, "application/xml");
    });
  }
  auto c = client(options());
  for (const StatusCase& sc : cases) {
    SCOPED_TRACE(sc.status);
    auto resp = send(c, request(QvoHttpMethod::GET, "/status/" + std::to_string(sc.status)));
    int32_t expected = pick(sc.coroCode, sc.curlCode, sc.brpcCode);
    EXPECT_EQ(resp->getStatus()->code(), expected);
    // Success rows carry no error text, so the message checks below apply to failures only.
    if (expected == 0) continue;
    std::string message = resp->getStatus()->toString();
    if (brpc()) {
      // The channel's error text: the status line, then the error document; the body itself is
      // not handed back.
      std::string line = "[E1010]HTTP/1.1 " + std::to_string(sc.status) + " ";
      EXPECT_EQ(message.rfind(line, 0), 0u) << message;
      EXPECT_NE(message.find("\n" + doc + " [ErrorCode]: 1010"), std::string::npos) << message;
      EXPECT_EQ(resp->getBody()->size(), 0u);
      continue;
    }
    if (expected != 2000 || sc.status >= 300) {
      // The error document stays readable in the message and the body.
      std::string ending = " ERROR_CODE : " + std::to_string(coro() ? expected : sc.status);
      // The number at the end is the mapped code on the coroutine backend and the raw status on
      // curl. For 404 the message is "404 Not Found ", the document, then " ERROR_CODE : 6404" or
      // " ERROR_CODE : 404".
      EXPECT_EQ(message, sc.lead + doc + ending);
      EXPECT_EQ(*resp->getBody(), doc);
    }
  }
}

// Rows of the table for the framing of a reply and what a reply leaves of its connection.
class MendTransportTable : public TransportTest {
 protected:
  // The connection (as the server numbers them) that the last request to `target` came on.
  uint64_t connectionOf(const std::string& target) {
    // Later entries overwrite earlier ones, so a target requested in several rounds yields its
    // latest connection. The target must match exactly, and 0 comes back when it was never
    // requested.
    uint64_t id = 0;
    for (const auto& e : server_.journal()) {
      if (e.target == target) id = e.connectionId;
    }
    return id;
  }
};

// Parameterised tests belong to the suite they are declared in, so the derived fixture needs its
// own instantiation. The cases of TransportTest are not run again by it.
INSTANTIATE_TEST_SUITE_P(MendBackends, MendTransportTable,
                         ::testing::Values(QVO_HTTP_LIB_CORO, QVO_HTTP_LIB_CURL, QVO_HTTP_LIB_BRPC),
                         [](const auto& info) {
                           return info.param == QVO_HTTP_LIB_CORO ? "Coro"
                                  : info.param == QVO_HTTP_LIB_CURL ? "Curl"
                                                                    : "Brpc";
                         });

TEST_P(MendTransportTable, ReplyBodyThatDoesNotMatchItsContentLength) {
  // Ten body bytes under a Content-Length of 4, the connection left open: the reply is the four
  // announced bytes, and the other six must never be read as the start of the next reply.
  server_.route("GET", "/framing/longer", [](const FakeHttpRequest&) {
    FakeHttpResponse r = FakeHttpResponse::text(200, "0123456789");
    // The explicit header overrules the real length of ten, so "0123" is the body and "456789" is
    // left over on the connection.
    r.headers.add("Content-Length", "4");
    return r;
  });
  server_.route("GET", "/framing/whole", [](const FakeHttpRequest&) { return FakeHttpResponse::text(200, "whole"); });
  auto c = client(options());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto resp = send(c, request(QvoHttpMethod::GET, "/framing/longer"));
    EXPECT_EQ(resp->getStatus()->code(), 0) << resp->getStatus()->toString();
    EXPECT_EQ(*resp->getBody(), "0123");
    resp = send(c, request(QvoHttpMethod::GET, "/framing/whole"));
    EXPECT_EQ(resp->getStatus()->code(), 0) << resp->getStatus()->toString();
    EXPECT_EQ(*resp->getBody(), "whole");
    // The leftover bytes make the connection unusable, so the next request must come on another
    // one. The second round repeats this with a client that already has a connection from the
    // first.
    EXPECT_NE(connectionOf("/framing/whole"), connectionOf("/framing/longer"));
  }

  // Fewer bytes than announced, then the end of the stream: a network failure, into the caller's
  // buffer or not.
  for (size_t bufLen : {size_t{0}, size_t{20}}) {
    SCOPED_TRACE(bufLen);
    std::vector<char> buffer(bufLen, '#');
    server_.addFaults("GET", "/framing/whole", {FakeFault::wrongContentLength(20)});
    auto r = request(QvoHttpMethod::GET, "/framing/whole");
    // The buffer matches the announced 20 bytes, not the 5 bytes of "whole". The failure therefore
    // comes from the stream ending early and not from a buffer of the wrong size.
    if (bufLen != 0) r->setRespBodyView(std::span<char>(buffer));
    EXPECT_EQ(send(c, r)->getStatus()->code(), pick(2001, 2000, 2000));
  }
}

TEST_P(MendTransportTable, AShortBodyFillsTheRegionOnlyWhereTheRequestAllowsIt) {
  server_.route("GET", "/five", [](const FakeHttpRequest&) { return FakeHttpResponse::text(206, "12345"); });
  server_.route("GET", "/long",
                [](const FakeHttpRequest&) { return FakeHttpResponse::text(206, std::string(12, 'x')); });
  auto c = client(options());
  // The region is ten bytes in every row. Five bytes pass only when a short body is allowed;
  // twelve fail even then, because the permission covers short bodies and not long ones.
  struct Row {
    const char* path;
    bool allowed;
    int32_t code;
    std::string view;  // the response's body view when the request succeeded
  };
  for (const Row& row : {Row{"/five", true, 0, "12345"}, Row{"/five", false, 3009, ""},
                         Row{"/long", true, pick(3009, 2000, 3009), ""}}) {
    SCOPED_TRACE(std::string(row.path) + (row.allowed ? " allowed" : ""));
    // Filled with a marker character, so that bytes the client did not write can be told from
    // those it did.
    std::vector<char> buffer(10, '#');
    auto r = request(QvoHttpMethod::GET, row.path);
    r->setRespBodyView(std::span<char>(buffer));
    r->setShortRespBodyAllowed(row.allowed);
    auto resp = send(c, r);
    EXPECT_EQ(resp->getStatus()->code(), row.code);
    if (row.code != 0) continue;
    // The bytes are the region's first ones; the rest of it is untouched.
    std::span<char> view = resp->getBodyView();
    EXPECT_EQ(view.data(), buffer.data());
    EXPECT_EQ(std::string(view.data(), view.size()), row.view);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), "12345#####");
  }
}

TEST_P(MendTransportTable, A502ClosesItsConnection) {
  if (!coro()) GTEST_SKIP() << "only the coroutine backend ends a connection by its reply's status";
  struct Row {
    int status;
    bool closes;
  };
  // With a retry count of 0 the failing statuses are not sent again, so the journal's entry for a
  // path is the one exchange whose connection is examined.
  auto c = client(options(0));
  for (Row row : {Row{200, false}, Row{502, true}, Row{500, false}, Row{503, false}, Row{404, false},
                  Row{429, true}}) {
    SCOPED_TRACE(row.status);
    const std::string path = "/closing/" + std::to_string(row.status);
    server_.route("GET", path, [row](const FakeHttpRequest&) { return FakeHttpResponse::text(row.status, "doc"); });
    send(c, request(QvoHttpMethod::GET, path));
    // Each status gets its own follow-up path, so connectionOf cannot pick up the request of an
    // earlier row.
    const std::string after = "/echo/after" + std::to_string(row.status);
    EXPECT_EQ(send(c, request(QvoHttpMethod::GET, after))->getStatus()->code(), 0);
    // Requests go one after another, so a kept connection is used again and both paths show the
    // same id. The ids must differ exactly for 502 and 429; 200, 404, 500 and 503 keep the
    // connection.
    EXPECT_EQ(connectionOf(after) != connectionOf(path), row.closes);
  }
}

TEST_P(TransportTest, ShortTruncatedAndFailedRepliesAreErrors) {
  server_.route("GET", "/five", [](const FakeHttpRequest&) { return FakeHttpResponse::text(200, "12345"); });
  server_.route("GET", "/long", [](const FakeHttpRequest&) { return FakeHttpResponse::text(200, std::string(4096, 'x')); });
  auto c = client(options());

  // Shorter than the caller's buffer: 3009 on both.
  std::vector<char> buffer(10, '#');
  auto r = request(QvoHttpMethod::GET, "/five");
  r->setRespBodyView(std::span<char>(buffer));
  auto resp = send(c, r);
  EXPECT_EQ(resp->getStatus()->code(), 3009);
  EXPECT_EQ(resp->getStatus()->toString(), " ERROR_CODE : 3009. client expected size:10, got size:5");
  // The bytes that did arrive remain readable even though the request counts as failed.
  EXPECT_EQ(*resp->getBody(), "12345");

  // Longer than the caller's buffer.
  r = request(QvoHttpMethod::GET, "/long");
  r->setRespBodyView(std::span<char>(buffer));
  resp = send(c, r);
  EXPECT_EQ(resp->getStatus()->code(), pick(3009, 2000, 3009));
  if (brpc()) {
    // On brpc the oversized reply is still handed back whole in the response's body, beyond the
    // ten bytes of the caller's buffer.
    EXPECT_EQ(resp->getBody()->size(), 4096u);
  }

  // Cut off: the length announced, fewer bytes sent, connection closed.
  int32_t network = pick(2001, 2000, 2000);
  // A fault is used up by one request, so each kind is queued directly before the send it is meant
  // for. Here 100 of the 4096 announced bytes arrive.
  server_.addFaults("GET", "/long", {FakeFault::truncateBody(100)});
  EXPECT_EQ(send(c, request(QvoHttpMethod::GET, "/long"))->getStatus()->code(), network);
  server_.addFaults("GET", "/long", {FakeFault::resetMidBody(100)});
  EXPECT_EQ(send(c, request(QvoHttpMethod::GET, "/long"))->getStatus()->code(), network);
  // Reset before any reply byte: a kept connection may be replaced (the request cannot have been
  // acted on), a fresh one fails.
  server_.addFaults("GET", "/long", std::vector<FakeFault>(6, FakeFault::resetBeforeReply()));
  EXPECT_EQ(send(c, request(QvoHttpMethod::GET, "/long"))->getStatus()->code(), network);
  server_.clearFaults();

  // Nobody listening.
  qvo::testing::RefusedPort gone;
  ASSERT_NE(gone.port(), 0);
  std::string url = gone.baseUrl();
  resp = send(c, request(QvoHttpMethod::GET, "/x", url));
  EXPECT_EQ(resp->getStatus()->code(), pick(2001, 2000, 2001));
  if (coro()) {
    EXPECT_EQ(resp->getStatus()->toString(), "Failed to connect Http service: " + url + "/x");
  }

  // No reply within the time-out.
  auto o = options();
  o->setTimeout(300);
  // The idle limit is set above the request limit, so the request limit of 300 runs out first,
  // long before the reply that is held back for 3000 ms.
  o->setIdleTimeout(1000);
  auto slow = client(o);
  server_.addFaults("GET", "/five", {FakeFault::delayed(3000ms)});
  resp = send(slow, request(QvoHttpMethod::GET, "/five"));
  EXPECT_EQ(resp->getStatus()->code(), pick(2002, 2000, 2002));
  if (coro()) {
    EXPECT_EQ(resp->getStatus()->toString(), "Request timeout ERROR_CODE : 2002");
  }
}

TEST_P(TransportTest, UploadsHaveATimeout) {
  const std::string data = randomBytes(1 << 20, 4);
  TempFile file(data);
  auto o = options();
  o->setTimeout(500);
  o->setIdleTimeout(1000);
  auto c = client(o);
  // Curl has no chunked mode, and notices a stall only once its few-second speed window has
  // passed; the coroutine backend applies the time-out to each wait for progress.
  std::vector<bool> modes = coro() ? std::vector<bool>{false, true} : std::vector<bool>{false};
  for (bool chunked : modes) {
    SCOPED_TRACE(chunked);
    // The server stops reading the body for far longer than the time-out set above, so the upload
    // can end early only if the client itself gives up.
    server_.addFaults("PUT", "/echo", {FakeFault::stallRequestBody(60000ms)});
    auto r = request(QvoHttpMethod::PUT, "/echo/stall");
    r->setBodyWithLocalFile(str(file.path()), 0, 0);
    r->setChunkedUpload(chunked);
    auto resp = send(c, r);
    EXPECT_NE(resp->getStatus()->code(), 0);
    // Removes what is left of the fault, so the second mode starts with just its own.
    server_.clearFaults();
  }
}

TEST_P(TransportTest, FacadeRetriesWithBackoffAndNeverReplaysALostPost) {
  auto c = client(options(4));
  // The first two attempts get 503 and 500 and the third reaches the normal route, which makes
  // three requests on the server and a retry count of 2.
  server_.addFaults("GET", "/echo", FakeFault::statuses({503, 500}));
  auto resp = send(c, request(QvoHttpMethod::GET, "/echo/retry"));
  EXPECT_EQ(resp->getStatus()->code(), 0);
  EXPECT_EQ(resp->getRetryCnt(), 2);
  EXPECT_EQ(server_.countRequests("GET", "/echo/retry"), 3u);

  for (QvoHttpMethod m : {QvoHttpMethod::POST, QvoHttpMethod::PUT}) {
    SCOPED_TRACE(qvoHttpMethodToString(m));
    server_.clearJournal();
    // Both attempts are cut off after the server has the request. A PUT can be repeated without
    // changing the outcome, so it goes through on the third request; a POST might already have
    // been acted on, so it must fail after one.
    server_.addFaults("*", "/echo", {FakeFault::resetBeforeReply(), FakeFault::resetBeforeReply()});
    auto r = request(m, "/echo/lost");
    r->setBody(str("payload"));
    resp = send(c, r);
    if (m == QvoHttpMethod::POST) {
      EXPECT_NE(resp->getStatus()->code(), 0);
      EXPECT_EQ(server_.countRequests("POST", "/echo/lost"), 1u) << "a POST that reached the server is not replayed";
    } else {
      EXPECT_EQ(resp->getStatus()->code(), 0);
      EXPECT_EQ(server_.countRequests("PUT", "/echo/lost"), 3u);
    }
    // The POST uses only one of its two faults. Without this the PUT would meet three resets and
    // need a fourth request.
    server_.clearFaults();
  }
}

TEST_P(TransportTest, TlsVerifiesTheChainAndTheHostName) {
  TestCertificates certs = TestCertificates::create({"127.0.0.1", "localhost", "bucket.localhost"});
  // The trusted file is set for the transport as a whole and not on one client, so the test sets
  // it back at the end.
  QvoHttpTransportSettings::setTrustedCaFile(certs.caCertFile());
  auto o = options();
  o->setEnableHttps(true);
  auto c = client(o);
  // The reply body is the server name received in the TLS handshake, so the client can see which
  // name it sent.
  auto handler = [](const FakeHttpRequest& r) { return FakeHttpResponse::text(200, r.serverName); };
  // A brpc facade hands HTTPS to curl: the brpc backend is driven directly here.
  auto brpcBackend = std::make_shared<QvoHttpBrpcClient>(o);
  // Hides the fixture's send of the same name: in the brpc run it goes straight to the backend and
  // leaves the facade unused.
  auto send = [&](const std::shared_ptr<QvoHttpClient>& facade, const std::shared_ptr<QvoHttpRequest>& r) {
    auto resp = std::make_shared<QvoHttpResponse>();
    if (brpc()) {
      brpcBackend->sendRequest(r, resp);
    } else {
      facade->sendRequest(r, resp);
    }
    return resp;
  };

  FakeHttpServer good({.tls = true, .certificates = certs});
  good.route("GET", "/", handler);
  waitUntilUp(good);
  auto resp = send(c, request(QvoHttpMethod::GET, "/sni", good.baseUrl()));
  EXPECT_EQ(resp->getStatus()->code(), 0) << resp->getStatus()->toString();

  // A virtual-host name reached through the connect-to rule: its name goes out as SNI and Host.
  ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo(
      {"bucket.localhost:" + std::to_string(good.port()) + ":127.0.0.1:"}));
  good.clearJournal();
  resp = send(c, request(QvoHttpMethod::GET, "/vhost", good.baseUrl("bucket.localhost")));
  EXPECT_EQ(resp->getStatus()->code(), 0) << resp->getStatus()->toString();
  EXPECT_EQ(*resp->getBody(), "bucket.localhost");
  auto j = good.journal();
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].headers.value("Host"), "bucket.localhost");
  // The rule applies beyond this client, so it is withdrawn before the next servers are contacted.
  QvoHttpTransportSettings::setConnectTo({});

  for (const char* what : {"wrong host name", "untrusted chain"}) {
    SCOPED_TRACE(what);
    // Each case breaks one thing: a certificate issued for other.example only, or a chain that the
    // trusted file does not cover. Either alone must end the handshake.
    TestCertificates bad = std::string(what) == "untrusted chain" ? certs.untrusted() : certs.issue({"other.example"});
    FakeHttpServer server({.tls = true, .certificates = bad});
    server.route("GET", "/", handler);
    waitUntilUp(server);
    resp = send(c, request(QvoHttpMethod::GET, "/x", server.baseUrl()));
    EXPECT_EQ(resp->getStatus()->code(), pick(2001, 2000, 2000)) << resp->getStatus()->toString();
    EXPECT_EQ(server.countRequests(), 0u) << "no request goes over an unverified connection";
  }
  QvoHttpTransportSettings::setTrustedCaFile("");
}

// Sends one request with a different marker in each place that must stay private: the query, three
// headers, the request body and the reply body. It then searches everything logged for them.
TEST_P(TransportTest, NoSecretOrBodyReachesTheLog) {
  server_.route("POST", "/secret", [](const FakeHttpRequest&) {
    return FakeHttpResponse::text(403, "<Error>REPLY-BODY-SECRET</Error>");
  });
  auto sink = std::make_shared<CaptureSink>();
  auto logger = std::make_shared<spdlog::logger>("transport_test", sink);
  logger->set_level(spdlog::level::trace);
  auto previous = spdlog::default_logger();
  setDefaultLogger(logger);
  int32_t savedV = FLAGS_v.load();
  // The highest verbosity is needed here, since detailed lines that are normally suppressed are
  // the likeliest to print headers or bodies. The old value is kept and put back after the send.
  FLAGS_v.store(1000);

  auto c = client(options(2));
  auto r = request(QvoHttpMethod::POST, "/secret?X-Signature=QUERY-SECRET");
  r->setHeader(std::string("Authorization"), str("AWS4-HMAC-SHA256 Credential=AK/x, Signature=AUTH-SECRET"));
  r->setHeader(std::string("x-qvo-security-token"), str("TOKEN-SECRET"));
  r->setHeader(std::string("Cookie"), str("COOKIE-SECRET"));
  r->setBody(str("REQUEST-BODY-SECRET"));
  auto resp = send(c, r);
  EXPECT_EQ(resp->getStatus()->code(), 6403);

  FLAGS_v.store(savedV);
  setDefaultLogger(previous);
  auto lines = sink->lines();
  // Without this check the loop below would also pass if nothing had been logged at all.
  EXPECT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    for (const char* secret : {"QUERY-SECRET", "AUTH-SECRET", "TOKEN-SECRET", "COOKIE-SECRET", "REQUEST-BODY-SECRET",
                               "REPLY-BODY-SECRET"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

TEST_P(TransportTest, HundredsOfConcurrentRequestsThroughOneClient) {
  auto o = options(3);
  o->setMaxConnsPerHost(8);
  auto c = client(o);
  constexpr int kRequests = 300;
  std::atomic<int> ok{0};
  std::atomic<int> finished{0};
  std::mutex m;
  std::condition_variable cv;
  auto body = str(randomBytes(64 << 10, 5));
  std::vector<std::thread> threads;
  // The coroutine reaches its captures through this lambda object, so the lambda and the locals it
  // refers to must outlive every request; the wait below holds them until all have finished. The
  // index is a parameter and is kept in the coroutine's own frame.
  auto one = [&](int i) -> qvrt::coro::Lazy<void> {
    auto r = request(QvoHttpMethod::PUT, "/echo/c" + std::to_string(i));
    r->setBody(body);
    auto resp = std::make_shared<QvoHttpResponse>();
    co_await c->asyncSendRequest(r, resp);
    if (resp->isOk() && *resp->getHeader("X-Body-Size") == std::to_string(body->size())) ++ok;
  };
  if (coro()) {
    for (int i = 0; i < kRequests; ++i) {
      // start returns without waiting for the request, so all 300 are under way together from this
      // one thread and compete for the eight connections.
      one(i).start([&](qvrt::coro::Try<void>) {
        // The counter changes under the mutex, so the waiting thread cannot miss the last wake-up.
        // Notifying while still holding it also keeps the wait from ending before the notification
        // is done.
        std::lock_guard<std::mutex> lk(m);
        ++finished;
        cv.notify_all();
      });
    }
  } else {
    // The curl and brpc backends block their thread for the exchange: one thread per request.
    for (int i = 0; i < kRequests; ++i) {
      threads.emplace_back([&, i] {
        qvrt::coro::syncAwait(one(i));
        std::lock_guard<std::mutex> lk(m);
        ++finished;
        cv.notify_all();
      });
    }
  }
  {
    std::unique_lock<std::mutex> lk(m);
    // The time limit turns a lost request into a failure instead of a hang. It says nothing about
    // success, which is counted separately in ok.
    ASSERT_TRUE(cv.wait_for(lk, 300s, [&] { return finished.load() == kRequests; }));
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), kRequests);
  if (coro()) {
    // The pool is looked up by the server's base URL, and it is read only after all requests have
    // finished, when connections have been handed back.
    auto pool = qvrt::http::getPool(server_.baseUrl(), {});
    EXPECT_LE(pool->idleCount(), 8u) << "kept connections stay within the bound";
  } else if (brpc()) {
    auto pool = qvrt::net::SocketPool::forEndpoint(server_.baseUrl());
    EXPECT_LE(pool->idleCount(), 8u) << "kept connections stay within the bound";
    // Zero idle connections would satisfy the upper bound too, so this shows that connections are
    // kept for reuse.
    EXPECT_GT(pool->idleCount(), 0u);
  } else {
    // The handle pool is process-wide and never shrinks: an earlier client with a higher maximum
    // may have grown it beyond this client's 8.
    const auto handles = static_cast<std::uint64_t>(std::max(8, CurlHttpPool::getInstance().getCreatedCount()));
    EXPECT_LE(server_.maxOpenConnections(), handles) << "at most one connection per handle";
  }
}

TEST_P(TransportTest, EachHostReachesItsOwnServerWhateverWasSentBetween) {
  // More hosts than a client keeps balancers for, visited round and round.
  constexpr int kServers = 11;
  std::vector<std::unique_ptr<FakeHttpServer>> servers;
  for (int i = 0; i < kServers; ++i) {
    servers.push_back(std::make_unique<FakeHttpServer>());
    waitUntilUp(*servers.back());
    // The index is captured by value, so each server answers with its own number and a reply from
    // the wrong one is noticed.
    servers.back()->route("GET", "/who", [i](const FakeHttpRequest&) {
      return FakeHttpResponse::text(200, "server " + std::to_string(i));
    });
  }
  auto c = client(options());
  for (int round = 0; round < 3; ++round) {
    for (int j = 0; j < kServers; ++j) {
      // The middle round runs backwards: 0 to 10, then 10 to 0, then 0 to 10. Servers are thus
      // revisited both at once, as 10 is at the first turn, and after all the others.
      const int i = round == 1 ? kServers - 1 - j : j;
      auto resp = send(c, request(QvoHttpMethod::GET, "/who", servers[i]->baseUrl()));
      ASSERT_TRUE(resp->isOk()) << i;
      EXPECT_EQ(resp->getBody() ? *resp->getBody() : std::string(), "server " + std::to_string(i));
    }
  }
  // One request per round gives three on each server; any other count would mean a misdirected or
  // repeated request.
  for (int i = 0; i < kServers; ++i) EXPECT_EQ(servers[i]->countRequests("GET", "/who"), 3u) << i;
}

// Every transfer handle is held (as long file uploads hold them): a request waits for one at most
// its time limit, then fails with the time-out status without reaching the server.
TEST(MendCurlHandleWait, ARequestWaitsForAHandleAtMostItsTimeLimit) {
  FakeHttpServer server;
  waitUntilUp(server);
  server.route("GET", "/x", [](const FakeHttpRequest&) { return FakeHttpResponse::text(200, "ok"); });
  auto o = std::make_shared<QvoHttpClientOptions>();
  o->setHttpLib(QVO_HTTP_LIB_CURL);
  o->setTimeout(300);
  o->setConnectionTimeout(2000);
  o->setMaxConnsPerHost(4);
  // The backend is driven without the facade, so no facade retry can add to the waiting time or to
  // the number of requests.
  QvoHttpCurlClient backend(o);
  auto get = [&] {
    auto r = std::make_shared<QvoHttpRequest>();
    r->setMethod(QvoHttpMethod::GET);
    r->setUrl(str(server.baseUrl() + "/x"));
    return r;
  };

  // Take every handle the pool has or may still make (earlier clients may have grown it).
  CurlHttpPool& pool = CurlHttpPool::getInstance();
  std::vector<CURL*> held;
  // The bound is read again on each pass because taking a handle may raise the created count. The
  // larger of the two numbers is used, as either may be ahead: a pool with none created and a
  // maximum of 4 gives four handles.
  while (held.size() < static_cast<size_t>(std::max(pool.getCreatedCount(), pool.getMaxConnections()))) {
    held.push_back(pool.Acquire());
  }
  // The send runs on its own thread, so that a wait without limit shows as a failure, not a hang.
  std::promise<std::shared_ptr<QvoHttpResponse>> done;
  auto replied = done.get_future();
  std::thread sender([&] {
    auto resp = std::make_shared<QvoHttpResponse>();
    backend.sendRequest(get(), resp);
    done.set_value(resp);
  });
  // Sixty seconds is far above the limit of 300 given to the request, so a slow machine does not
  // make the test fail by mistake.
  const bool finished = replied.wait_for(60s) == std::future_status::ready;
  // The handles go back before the join, so a sender that is still waiting can get one and end.
  // The join comes before the assertion because a failed ASSERT returns at once, and destroying a
  // joinable thread terminates the program.
  for (CURL* h : held) pool.Release(h, false);
  sender.join();
  ASSERT_TRUE(finished) << "the request waited for a handle without limit";
  auto resp = replied.get();
  EXPECT_EQ(resp->getStatus()->code(), 2000);
  // rfind with position 0 tests for a prefix, so any details after the leading text do not matter.
  EXPECT_EQ(resp->getStatus()->toString().rfind("Timeout was reached", 0), 0u) << resp->getStatus()->toString();
  EXPECT_EQ(server.countRequests(), 0u);

  // With the handles back the same backend goes through.
  resp = std::make_shared<QvoHttpResponse>();
  // Shows that the time-out came from the lack of handles alone and left the backend able to send.
  backend.sendRequest(get(), resp);
  EXPECT_EQ(resp->getStatus()->code(), 0) << resp->getStatus()->toString();
}

}  // namespace
