// The wide-table client's settings and initialisation, its retry strategy and its connection
// pool: validation order and messages, endpoint forms, the retry decision table, pause lengths,
// the pool's limit, reuse and trimming, and one connection's exchange with a fake server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/kyt/coreimpl/kyt_client_impl.h"
#include "core/kyt/coreimpl/kyt_exception.h"
#include "testing/fake_http_server.h"
#include "testing/log_capture.h"
#include "widetable_client_support.h"

using namespace corvane::columba;

namespace {

// Turns a refused construction into its message and an accepted one into an empty string, so a
// case expecting a message also fails when the arguments are accepted. Just KYTClientException is
// caught; another exception type escapes and fails the calling test.
std::string constructionError(const std::string& endpoint, const std::string& instance, const Credential& credential,
                              const ClientConfiguration& config = {}) {
  try {
    KYTClientImpl impl(endpoint, instance, credential, config);
  } catch (const KYTClientException& e) {
    return e.GetMessage();
  }
  return "";
}

struct EndpointCase {
  std::string endpoint;
  std::string rewritten;  // empty: refused with "Invalid KytEndpoint."
  std::string protocol;
  std::string port;
};

TEST(ConfigInit, EndpointForms) {
  const std::vector<EndpointCase> cases = {
      {"kyt.example.com", "http://kyt.example.com:80", "http", "80"},
      {"https://kyt.example.com/", "https://kyt.example.com:443", "https", "443"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080", "http", "8080"},
      {"", "", "", ""},
      {"ftp://kyt.example.com", "", "", ""},
      {"HTTPS://kyt.example.com", "", "", ""},
      {"http://:80", "", "", ""},
      {"http://host:1:2", "", "", ""},
  };
  for (const EndpointCase& c : cases) {
    // The refused forms have to leave the loop here, because the direct construction below would
    // throw for them.
    if (c.rewritten.empty()) {
      EXPECT_EQ(constructionError(c.endpoint, "inst", Credential("ak", "sk")), "Invalid KytEndpoint.") << c.endpoint;
      continue;
    }
    KYTClientImpl impl(c.endpoint, "inst", Credential("ak", "sk"), ClientConfiguration());
    EXPECT_EQ(impl.GetEndpoint(), c.rewritten);
    EXPECT_EQ(impl.GetProtocol(), c.protocol);
    EXPECT_EQ(impl.GetPort(), c.port);
    // The pool holds its own https flag, which has to agree with the scheme found in the endpoint.
    EXPECT_EQ(impl.GetConnectionPool().GetConfig().getEnableHttps(), c.protocol == "https");
  }
}

TEST(ConfigInit, FaultsAreReportedInTheirOrder) {
  ClientConfiguration negativeRetries;
  negativeRetries.RetryMaxTimes = -1;
  ClientConfiguration negativeInterval;
  negativeInterval.RetryIntervalInMS = -1;
  ClientConfiguration noConnections;
  noConnections.MaxConnections = 0;
  ClientConfiguration negativeConnect;
  negativeConnect.ConnectTimeoutInMS = -1;
  ClientConfiguration negativeRequest;
  negativeRequest.RequestTimeoutInMS = -1;
  // Starts as a copy of noConnections, so it holds two faults: MaxConnections 0 and RetryMaxTimes
  // -1. The retry message is the one expected, which fixes that check ahead of the connection
  // check.
  ClientConfiguration everything = noConnections;
  everything.RetryMaxTimes = -1;
  struct Case {
    std::string endpoint;
    std::string instance;
    Credential credential;
    ClientConfiguration config;
    std::string message;
  };
  const std::string ep = "http://127.0.0.1:1";
  // Credentials are judged after trimming: " \t " becomes empty and is refused, while "a\nb" keeps
  // its inner line break and is refused for that. The instance name is not trimmed first, so even
  // a trailing newline, as in "inst\n", is a fault. The combined cases at the end show the order
  // endpoint, instance name, then configuration.
  const std::vector<Case> cases = {
      {ep, "inst", Credential(" \t ", "sk"), {}, "Invalid AccessKeyId."},
      {ep, "inst", Credential("a\nb", "sk"), {}, "Invalid AccessKeyId."},
      {ep, "inst", Credential("ak", ""), {}, "Invalid AccessKeySecret."},
      {ep, "inst", Credential("ak", "s\rk"), {}, "Invalid AccessKeySecret."},
      {ep, "inst", Credential("ak", "sk", "to\rken"), {}, "Invalid STS Token."},
      {ep, "", Credential("ak", "sk"), {}, "Invalid InstanceName."},
      {ep, "inst\r\nx-evil: 1", Credential("ak", "sk"), {}, "Invalid InstanceName."},
      {ep, "inst\n", Credential("ak", "sk"), {}, "Invalid InstanceName."},
      {ep, "inst", Credential("ak", "sk"), negativeRetries, "RetryMaxTimes cannot be less than 0."},
      {ep, "inst", Credential("ak", "sk"), negativeInterval, "RetryInternvalInMS cannot be less than 0."},
      {ep, "inst", Credential("ak", "sk"), noConnections, "MaxConnections should be larger than 0."},
      {ep, "inst", Credential("ak", "sk"), negativeConnect, "ConnectTimeoutInMS cannot be less than 0."},
      {ep, "inst", Credential("ak", "sk"), negativeRequest, "RequestTimeoutInMS cannot be less than 0."},
      // Several faults: only the first in order is reported.
      {"bad://x", "", Credential("", ""), everything, "Invalid KytEndpoint."},
      {ep, "", Credential("ak", "sk"), everything, "Invalid InstanceName."},
      {ep, "inst", Credential("ak", "sk"), everything, "RetryMaxTimes cannot be less than 0."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(constructionError(c.endpoint, c.instance, c.credential, c.config), c.message)
        << c.instance << " / " << c.credential.AccessKeyId;
  }
}

TEST(ConfigInit, AcceptedEdgesAndTrimming) {
  // Zero is a valid setting for the retry limit and both timeouts, unlike MaxConnections, where
  // zero is refused.
  ClientConfiguration zero;
  zero.RetryMaxTimes = 0;
  zero.ConnectTimeoutInMS = 0;
  zero.RequestTimeoutInMS = 0;
  // The three credential parts lose their surrounding blanks, tabs and newlines. The instance name
  // " " is accepted and kept exactly as given.
  KYTClientImpl impl("http://127.0.0.1:1", " ", Credential(" ak\t", "\nsk ", "token\n"), zero);
  EXPECT_EQ(impl.GetCredential().AccessKeyId, "ak");
  EXPECT_EQ(impl.GetCredential().AccessKeySecret, "sk");
  EXPECT_EQ(impl.GetCredential().StsToken, "token");
  EXPECT_EQ(impl.GetInstanceName(), " ");
  // The configuration passed in set no strategy, so the client must have supplied one. This has to
  // be an ASSERT because the next line dereferences the pointer.
  ASSERT_TRUE(impl.GetClientConfig().RetryStrategy);
  // KYTServerBusy with 503 is retried under a limit of 3, so the refusal here comes from
  // RetryMaxTimes 0 having reached the supplied strategy: retry 1 is already above the limit.
  EXPECT_FALSE(impl.GetClientConfig().RetryStrategy->ShouldRetry("GetRow", {Error("KYTServerBusy", "")}, 503, 1));
}

TEST(ConfigInit, CallersStrategyIsKeptAndShared) {
  ClientConfiguration config;
  config.RetryStrategy = std::make_shared<PelloryRetryStrategy>(7, 1);
  KYTClientImpl impl("http://127.0.0.1:1", "inst", Credential("ak", "sk"), config);
  // Compares addresses, not settings: the client must hold the caller's own object and not build
  // another from RetryMaxTimes and RetryIntervalInMS.
  EXPECT_EQ(impl.GetClientConfig().RetryStrategy.get(), config.RetryStrategy.get());
}

TEST(ConfigInit, DefaultConfigurationText) {
  // The text is compared whole, so field order, booleans printed as 1, the blank after an empty
  // QuorleAddress and the final newline all count. A new field or a changed default has to be
  // entered here too.
  EXPECT_EQ(ClientConfiguration().ToString(),
            "MaxConnections: 5000\nConnectTimeoutInMS: 2000\nRequestTimeoutInMS: 10000\n"
            "ClientTracerThresholdInMS: 100\nEnableCheckResponseMD5: 1\nEnableKeepAlive: 1\nRetryMaxTimes: 3\n"
            "RetryIntervalInMS: 500\nQuorleAddress: \nQuorleKeepAliveRequests: 100\n");
}

TEST(ConfigInit, TokenOverPlainHttpToARemoteHostIsWarnedAbout) {
  struct Case {
    std::string endpoint;
    std::string token;
    bool warned;
  };
  // The warning needs three things at once: a token, plain http and a host that is not the local
  // machine. The second case has no scheme and is warned about because http is what it defaults
  // to. Each of the last four cases takes away one condition.
  const std::vector<Case> cases = {
      {"http://kyt.example.invalid", "tok", true},
      {"kyt.example.invalid:8080", "tok", true},
      {"https://kyt.example.invalid", "tok", false},
      {"http://127.0.0.1:9", "tok", false},
      {"http://localhost:9", "tok", false},
      {"http://kyt.example.invalid", "", false},
  };
  for (const Case& c : cases) {
    // Must exist before the client, since the warning is written during construction. A new
    // capture for each case keeps one case's warning out of the next case's check.
    qvo::testing::LogCapture log;
    KYTClientImpl impl(c.endpoint, "inst", Credential("ak", "sk", c.token), ClientConfiguration());
    EXPECT_EQ(log.contains("security token over plain HTTP"), c.warned) << c.endpoint;
  }
}

TEST(ConfigInit, ConstructionLeavesTheProcessRandomSequenceAlone) {
  std::srand(42);
  const int expected = std::rand();
  // Seeding again restarts the sequence, so the next std::rand() must give the recorded first
  // value. A constructor that called std::rand() or std::srand() with another seed would shift it.
  std::srand(42);
  KYTClientImpl impl("http://127.0.0.1:1", "inst", Credential("ak", "sk"), ClientConfiguration());
  EXPECT_EQ(std::rand(), expected);
}

TEST(ConfigInit, SecretsNeverReachTheLogEvenVerbose) {
  qvo::testing::FakeWideTableService service(widetable_support::serviceOptions(true));
  // Set up before the client is built, so that records written during construction are searched
  // for secrets as well.
  qvo::testing::LogCapture log;  // verbosity 99: the debug records are written
  auto client = widetable_support::clientFor(service, {}, widetable_support::kToken);
  // One refusal is queued, so the first ListTable takes the error path and the second, which has
  // no try block, must succeed. Both paths therefore write to the log that is searched below.
  service.addFaults("ListTable", {qvo::testing::FakeWideTableFault::error(403, "KYTAuthFailed", "no")});
  try {
    client->ListTable();
  } catch (const KYTException&) {
  }
  client->ListTable();
  // These three checks prove that debug records and the masked token header were really written.
  // Without them the search for secrets would also pass on an empty log.
  EXPECT_TRUE(log.contains("[DEBUG] Request Info ## [Action]: ListTable [Headers]: x-kyt-accesskeyid:"));
  EXPECT_TRUE(log.contains("x-kyt-ststoken:******"));
  EXPECT_TRUE(log.contains("[DEBUG] Response Info ## [Action]: ListTable"));
  // Comparing the matching lines with an empty list makes a failure print the lines that leaked.
  EXPECT_EQ(log.linesWithAny({widetable_support::kSecret, widetable_support::kToken}), std::vector<std::string>{});
}

// ---- Retry strategy.

struct RetryCase {
  std::string action;
  // Batch actions can carry several errors, one for each failed row, or none at all.
  std::vector<Error> errors;
  int32_t status;
  // Number of the retry being asked about, counted from 1. With a limit of 3, retry 3 is still
  // allowed and retry 4 is refused.
  int32_t retryCount;
  bool retry;
};

TEST(ConfigRetryStrategy, DecisionTable) {
  const PelloryRetryStrategy strategy(3, 500);
  const Error busy("KYTServerBusy", "");
  const Error internal("KYTInternalServerError", "");
  // The outcome depends on action, error and status together. KYTServerBusy is retried even for
  // CreateTable, but an internal error or a failed transport (negative status) is retried for
  // GetRow or PutRow and not for CreateTable. KYTQuotaExhausted with 403 turns on its message
  // text. A batch answered with 200 is retried if its errors are all retryable; one
  // KYTConditionCheckFail among them stops it. Action names are matched by case, so "getrow" gets
  // no retry.
  const std::vector<RetryCase> cases = {
      {"GetRow", {busy}, 503, 4, false},
      {"GetRow", {busy}, 503, 3, true},
      {"GetRow", {Error()}, 200, 1, false},
      {"BatchGetRow", {}, 200, 1, false},
      {"BatchWriteRow", {busy, busy}, 200, 1, true},
      {"BatchWriteRow", {busy, Error("KYTConditionCheckFail", "")}, 200, 1, false},
      {"GetRow", {Error()}, -1009, 1, true},
      {"CreateTable", {Error()}, -1009, 1, false},
      {"PutRow", {internal}, 500, 1, true},
      {"CreateTable", {internal}, 500, 1, false},
      {"CreateTable", {busy}, 503, 1, true},
      {"CreateTable", {Error("KYTQuotaExhausted", "Too frequent table operations.")}, 403, 1, true},
      {"CreateTable", {Error("KYTQuotaExhausted", "other")}, 403, 1, false},
      {"GetRow", {Error("KYTQuotaExhausted", "other")}, 403, 1, false},
      {"GetRow", {Error("KYTQuotaExhausted", "other")}, 503, 1, true},
      {"GetRange", {Error("KYTOther", "")}, 502, 1, true},
      {"GetRange", {Error("KYTOther", "")}, 400, 1, false},
      {"GetRow", {Error("KYTCorruptedResponse", "Response content MD5 mismatch.")}, 200, 1, false},
      {"DeleteRow", {Error("KYTTimeout", "")}, 403, 1, true},
      {"getrow", {Error()}, -1, 1, false},
  };
  for (const RetryCase& c : cases) {
    EXPECT_EQ(strategy.ShouldRetry(c.action, c.errors, c.status, c.retryCount), c.retry)
        << c.action << " " << c.status << " " << (c.errors.empty() ? "" : c.errors[0].GetCode());
  }
  EXPECT_FALSE(PelloryRetryStrategy(0, 500).ShouldRetry("GetRow", {busy}, 503, 1));
  // The third argument lifts the restriction on CreateTable: the same internal error with 500 is
  // refused in the table above, where it is left at its default.
  EXPECT_TRUE(PelloryRetryStrategy(3, 500, true).ShouldRetry("CreateTable", {internal}, 500, 1));
}

TEST(ConfigRetryStrategy, PausesDoubleFromTheInterval) {
  // The pause is the interval times two to the power of retryCount - 1, so retry 3 waits 500 * 4 =
  // 2000 ms. An interval of 0 stays 0 however often it is doubled.
  const PelloryRetryStrategy strategy(3, 500);
  EXPECT_EQ(strategy.GetPauseDelay("GetRow", {}, 503, 1), 500);
  EXPECT_EQ(strategy.GetPauseDelay("GetRow", {}, 503, 2), 1000);
  EXPECT_EQ(strategy.GetPauseDelay("GetRow", {}, 503, 3), 2000);
  EXPECT_EQ(PelloryRetryStrategy(3, 0).GetPauseDelay("GetRow", {}, 503, 3), 0);
}

// ---- Connection pool.

HttpConfig poolConfig(int32_t max, bool keepAlive = true) {
  HttpConfig config;
  config.SetMaxConnections(max);
  config.SetEnableKeepAlive(keepAlive);
  return config;
}

struct TrimCase {
  int32_t taken;
  int32_t returned;
  int32_t live;
  int32_t idle;
};

TEST(ConfigPool, TrimsWhenMoreThanHalfAreIdle) {
  // With 10 taken, the fifth return leaves exactly half idle and nothing is closed; the sixth
  // makes 6 of 10 idle and two are closed, leaving 8 live and 4 idle. With 4 taken, the third
  // return closes one, leaving 3 and 2. A single connection is kept although all of the pool is
  // idle.
  const std::vector<TrimCase> cases = {{10, 6, 8, 4}, {4, 3, 3, 2}, {1, 1, 1, 1}, {10, 5, 10, 5}};
  for (const TrimCase& c : cases) {
    HttpClient pool(poolConfig(100));
    std::vector<HttpConnection*> out;
    // All connections are taken before the first is returned; otherwise the pool would hand out
    // idle ones again and the live count would stay below c.taken.
    for (int i = 0; i < c.taken; ++i) out.push_back(pool.GetConnection());
    for (int i = 0; i < c.returned; ++i) pool.AddConnection(out[i]);
    EXPECT_EQ(pool.GetConnectionCount(), c.live) << c.taken << "/" << c.returned;
    EXPECT_EQ(pool.GetIdleCount(), c.idle) << c.taken << "/" << c.returned;
    // Gives back the rest, once the counts have been checked, since these returns can trim again.
    // Pointers already returned must not be touched, because trimming may have closed them.
    for (int i = c.returned; i < c.taken; ++i) pool.AddConnection(out[i]);
  }
}

TEST(ConfigPool, LimitAndReuse) {
  HttpClient pool(poolConfig(1));
  HttpConnection* first = pool.GetConnection();
  ASSERT_NE(first, nullptr);
  // At the limit the pool answers with a null pointer at once instead of waiting for a return, so
  // callers have to check for it.
  EXPECT_EQ(pool.GetConnection(), nullptr);
  // Fills the connection with request data so that the checks after reuse can show it was cleared.
  // Leftovers would otherwise travel with the next caller's request.
  first->SetURL("http://127.0.0.1:1/GetRow");
  first->AddRequestHeader("x-kyt-date", "d");
  first->SetRequestBody("body");
  pool.AddConnection(first);
  HttpConnection* again = pool.GetConnection();
  ASSERT_EQ(again, first);
  EXPECT_TRUE(again->GetURL().empty());
  EXPECT_TRUE(again->GetRequestHeaders().empty());
  EXPECT_TRUE(again->GetRequestBody().empty());
  EXPECT_EQ(again->GetResponseStatus(), 0);
  EXPECT_TRUE(again->GetCurlMessage().empty());
  pool.AddConnection(again);
}

TEST(ConfigPool, WithoutKeepAliveEveryConnectionIsNew) {
  HttpClient pool(poolConfig(10, false));
  HttpConnection* a = pool.GetConnection();
  HttpConnection* b = pool.GetConnection();
  pool.AddConnection(a);
  pool.AddConnection(b);
  // With keep-alive off, a returned connection leaves the pool instead of becoming idle, so both
  // counts drop to 0 and neither a nor b may be used again.
  EXPECT_EQ(pool.GetConnectionCount(), 0);
  EXPECT_EQ(pool.GetIdleCount(), 0);
}

TEST(ConfigPool, SettersRefuseBadValues) {
  HttpConfig config;
  EXPECT_THROW(config.SetMaxConnections(0), KYTClientException);
  EXPECT_THROW(config.SetConnectTimeoutInMS(-1), KYTClientException);
  EXPECT_THROW(config.SetRequestTimeoutInMS(-1), KYTClientException);
  // A refused value leaves the setting as it was, here the default of 5000.
  EXPECT_EQ(config.GetMaxConnections(), 5000);
  config.SetConnectTimeoutInMS(0);
  EXPECT_EQ(config.GetConnectTimeoutInMS(), 0);
}

TEST(ConfigPool, StatusOfAFailedExchange) {
  // For code 1010 the status is read from the text after the first space, giving 403. Another
  // nonzero code comes back negated, so 1009 gives -1009 and cannot be mistaken for an HTTP
  // status.
  EXPECT_EQ(HttpConnection::ParseHttpRetCode(1010, "[E1010]HTTP/1.1 403 Forbidden\nbody"), 403);
  EXPECT_EQ(HttpConnection::ParseHttpRetCode(1009, "connection reset"), -1009);
  EXPECT_EQ(HttpConnection::ParseHttpRetCode(0, "nothing"), 0);
  // An unreadable status line raises standard library exceptions, not KYTClientException, so a
  // handler for the latter alone would let them through.
  EXPECT_THROW(HttpConnection::ParseHttpRetCode(1010, "HTTP/1.1 abc"), std::invalid_argument);
  EXPECT_THROW(HttpConnection::ParseHttpRetCode(1010, "HTTP/1.1"), std::out_of_range);
  // Spaces, CR and LF are stripped at both ends but a tab is not, so the tab stops the trimming on
  // the right. Credential trimming differs in that it removes tabs too.
  std::string text = " \r\n value\t \r\n";
  HttpConnection::StringTrim(&text);
  EXPECT_EQ(text, "value\t");
  HttpConnection::StringTrim(nullptr);
}

TEST(ConfigPool, ExchangeWithAServer) {
  qvo::testing::FakeHttpServer server;
  server.route("POST", "/", [](const qvo::testing::FakeHttpRequest& request) {
    qvo::testing::FakeHttpResponse response;
    response.status = request.path == "/created" ? 201 : request.path == "/busy" ? 503 : 200;
    response.headers.add("x-kyt-requestid", "  id-1  ");
    response.headers.add("X-Twice", "first");
    response.headers.add("X-Twice", "second");
    // Echoes the agent and body, which lets the client side check what was really sent.
    response.body = "agent=" + request.headers.value("user-agent") + ";body=" + request.body;
    return response;
  });
  HttpConnection connection(2000, 10000, false);
  connection.SetURL(server.baseUrl() + "/created");
  connection.AddRequestHeader("User-Agent", "someone else");
  connection.SetRequestBody("payload");
  // The server answers 201, yet a successful exchange is reported as 200, so callers cannot tell
  // the two apart by this value.
  EXPECT_EQ(connection.SendRequest(), 200);
  EXPECT_EQ(connection.GetResponseBody(), "agent=PYX TarvoFS;body=payload");
  EXPECT_EQ(connection.GetResponseHeaders().at("x-kyt-requestid"), "id-1");
  // Two headers of one name: the first value stays.
  EXPECT_EQ(connection.GetResponseHeaders().at("X-Twice"), "first");
  EXPECT_EQ(server.journal().at(0).method, "POST");
  // The fixed agent replaces the caller's header and is not sent beside it.
  EXPECT_EQ(server.journal().at(0).headers.count("user-agent"), 1u);

  // The connection is used again for another exchange, so the previous URL, headers and body have
  // to be cleared first.
  connection.Reset();
  connection.SetURL(server.baseUrl() + "/busy");
  EXPECT_EQ(connection.SendRequest(), 503);
  // An error status still delivers the response body, and the message text is filled in as well.
  EXPECT_NE(connection.GetResponseBody().find("body="), std::string::npos);
  EXPECT_FALSE(connection.GetCurlMessage().empty());

  // The address is taken while the server still runs. After the stop no HTTP status can arrive, so
  // the result is negative, in line with the negated codes of ParseHttpRetCode.
  const std::string url = server.baseUrl() + "/gone";
  server.stop();
  connection.Reset();
  connection.SetURL(url);
  EXPECT_LT(connection.SendRequest(), 0);
  EXPECT_FALSE(connection.GetCurlMessage().empty());
}

}  // namespace
