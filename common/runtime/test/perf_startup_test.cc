// What the first requests of a process cost it besides the exchange: the threads they start and
// the look-ups of the host's name.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "http_internal.h"
#include "runtime/coro/io_context_pool.h"
#include "runtime/coro/sync_await.h"
#include "runtime/http/client.h"
#include "testing/fake_http_server.h"
#include "testing/refused_port.h"
#include "testing/thread_sleeps.h"
#include "testing/unanswered_port.h"

namespace qvrt::http {
namespace {

using namespace std::chrono_literals;
using Names = detail::ResolvedNames;
namespace asio = boost::asio;

// The addresses of 127.0.0.1:port as a look-up gives them.
Names::Addresses startupLoopback(std::uint16_t port) {
  return Names::Addresses::create(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), "127.0.0.1",
                                  std::to_string(port));
}

std::uint16_t startupPortOf(const Names::Addresses& a) { return a.begin()->endpoint().port(); }

TEST(ResolvedNamesPerfTest, KeepsAddressesForTheirTimeAndPerHostAndPort) {
  Names names;
  const auto t0 = Names::Clock::now();
  names.keep("store.test", 80, startupLoopback(8080), t0);
  struct Case {
    const char* host;
    std::uint16_t port;
    Names::Clock::duration after;
    bool found;
  };
  for (const Case& c : {Case{"store.test", 80, 0s, true}, Case{"store.test", 80, Names::kKeep - 1ms, true},
                        Case{"store.test", 443, 0s, false}, Case{"other.test", 80, 0s, false},
                        Case{"store.test", 80, Names::kKeep, false}}) {
    auto found = names.find(c.host, c.port, t0 + c.after);
    ASSERT_EQ(found.has_value(), c.found) << c.host << ":" << c.port << " after " << c.after.count();
    if (found) {
      EXPECT_EQ(startupPortOf(*found), 8080);
    }
  }
  // Expired, then dropped: a later find does not bring it back.
  EXPECT_FALSE(names.find("store.test", 80, t0).has_value());

  names.keep("store.test", 80, startupLoopback(8081), t0);
  names.keep("store.test", 80, Names::Addresses(), t0);  // an empty answer keeps nothing
  ASSERT_TRUE(names.find("store.test", 80, t0).has_value());
  EXPECT_EQ(startupPortOf(*names.find("store.test", 80, t0)), 8081);
  names.forget("store.test", 80);
  EXPECT_FALSE(names.find("store.test", 80, t0).has_value());
}

TEST(ResolvedNamesPerfTest, ManyNamesStayWithinTheBoundDroppingTheOldestFirst) {
  Names names;
  const auto t0 = Names::Clock::now();
  for (std::size_t i = 0; i < Names::kMaxNames + 10; ++i) {
    names.keep("h" + std::to_string(i) + ".test", 80, startupLoopback(9000), t0 + std::chrono::milliseconds(i));
  }
  EXPECT_EQ(names.size(), Names::kMaxNames);
  EXPECT_FALSE(names.find("h0.test", 80, t0).has_value());
  EXPECT_TRUE(names.find("h" + std::to_string(Names::kMaxNames + 9) + ".test", 80, t0).has_value());
}

int startupIoThreads();

// One blocking exchange on a connection of `pool`; the reply's status, or -1. `threadsAtReply`
// gets the I/O threads running when the reply had come.
int startupGet(ConnectionPool& pool, int* threadsAtReply = nullptr) {
  RequestSpec spec;
  spec.target = "/hello";
  spec.timeout = 5s;
  BlockingExchangeScope blocking;
  int status = -1;
  SendResult r = coro::syncAwait(pool.send({}, [&](Connection& conn) -> coro::Lazy<bool> {
    Reply reply = co_await conn.exchange(spec);
    if (!reply.error) status = reply.status;
    if (threadsAtReply != nullptr) *threadsAtReply = startupIoThreads();
    co_return true;
  }));
  return r.error ? -1 : status;
}

std::shared_ptr<ConnectionPool> startupPool(const std::string& entry) {
  PoolSettings p;
  p.connectRetries = 0;
  p.maxIdle = 0;
  p.shortStay = 0ms;  // every send opens a connection of its own
  return std::make_shared<ConnectionPool>(entry, p);
}

// Connections by name use the addresses kept for it, and look the name up afresh once the kept
// ones refuse.
TEST(ResolvedNamesPerfTest, ConnectionsByNameUseTheKeptAddressesUntilTheyFail) {
  qvo::testing::FakeHttpServer server;
  server.route("GET", "/hello", [](const qvo::testing::FakeHttpRequest&) {
    return qvo::testing::FakeHttpResponse::text(200, "hi");
  });
  qvo::testing::RefusedPort refused;
  ASSERT_NE(refused.port(), 0);
  // "localhost" at the refusing port is kept as the server's address: the connection reaches
  // the server, which a fresh look-up would not.
  detail::resolvedNames().keep("localhost", refused.port(), startupLoopback(server.port()), Names::Clock::now());
  auto viaKept = startupPool("http://localhost:" + std::to_string(refused.port()));
  EXPECT_EQ(startupGet(*viaKept), 200);
  EXPECT_EQ(startupGet(*viaKept), 200);
  EXPECT_EQ(server.countRequests("GET", "/hello"), 2u);

  // "localhost" at the server's port kept as the refusing address: the first connection fails
  // and drops it; the next looks the name up and reaches the server.
  detail::resolvedNames().keep("localhost", server.port(), startupLoopback(refused.port()), Names::Clock::now());
  auto stale = startupPool("http://localhost:" + std::to_string(server.port()));
  EXPECT_EQ(startupGet(*stale), -1);
  EXPECT_EQ(startupGet(*stale), 200);
  auto kept = detail::resolvedNames().find("localhost", server.port(), Names::Clock::now());
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(startupPortOf(*kept), server.port());
  detail::resolvedNames().forget("localhost", refused.port());
  detail::resolvedNames().forget("localhost", server.port());
}

// A waiting caller connects on its own thread: to the first address that takes the connection,
// within the connect time-out, with the system's error when none does.
TEST(StartupConnectPerfTest, AWaitingCallerTriesEachAddressWithinTheTimeOut) {
  qvo::testing::FakeHttpServer server;
  server.route("GET", "/hello", [](const qvo::testing::FakeHttpRequest&) {
    return qvo::testing::FakeHttpResponse::text(200, "hi");
  });
  qvo::testing::RefusedPort refused;
  qvo::testing::UnansweredPort unanswered;
  const auto at = [](std::uint16_t port) { return asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port); };
  struct Case {
    const char* what;
    std::vector<asio::ip::tcp::endpoint> addresses;
    std::error_code error;  // none: the reply comes
  };
  const std::vector<Case> cases = {
      {"refused, then the server", {at(refused.port()), at(server.port())}, {}},
      {"refused only", {at(refused.port())}, std::error_code(ECONNREFUSED, std::system_category())},
      {"never answered", {at(unanswered.port())}, std::error_code(ETIMEDOUT, std::system_category())},
  };
  for (const Case& c : cases) {
    // The name stands for the case's addresses (kept as a look-up of it).
    const std::string host = "startup-connect.test";
    detail::resolvedNames().keep(host, 8000, Names::Addresses::create(c.addresses.begin(), c.addresses.end(), host, "8000"),
                                 Names::Clock::now());
    auto pool = startupPool("http://" + host + ":8000");
    ConnSettings conn;
    conn.connectTimeout = 200ms;
    RequestSpec spec;
    spec.target = "/hello";
    spec.timeout = 5s;
    BlockingExchangeScope blocking;
    int status = -1;
    const auto start = std::chrono::steady_clock::now();
    SendResult r = coro::syncAwait(pool->send(conn, [&](Connection& connection) -> coro::Lazy<bool> {
      Reply reply = co_await connection.exchange(spec);
      status = reply.status;
      co_return true;
    }));
    EXPECT_EQ(r.error, c.error) << c.what << ": " << r.errorText;
    if (!c.error) {
      EXPECT_EQ(status, 200) << c.what;
    } else {
      EXPECT_FALSE(r.errorText.empty()) << c.what;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << c.what;
    detail::resolvedNames().forget(host, 8000);
  }
}

// Threads of this process named "coro-io-" (the pool's, and what they start, which takes their
// name).
int startupIoThreads() { return qvo::testing::threadsNamed("coro-io-"); }

// Two blocking exchanges by host name, each on a connection of its own, in a process where no I/O
// thread ran yet: 0 when no I/O thread ran before the first reply and one (the pool's timers) after
// both, else 10 + 10 * the threads at the first reply + the threads after (or 1 when an exchange
// failed).
int startupThreadsOfTwoExchanges() {
  coro::globalIoContextPool(4);
  qvo::testing::FakeHttpServer server;
  server.route("GET", "/hello", [](const qvo::testing::FakeHttpRequest&) {
    return qvo::testing::FakeHttpResponse::text(200, "hi");
  });
  auto pool = startupPool("http://localhost:" + std::to_string(server.port()));
  int atFirstReply = -1;
  if (startupGet(*pool, &atFirstReply) != 200 || startupGet(*pool) != 200 || pool->openedCount() != 2) return 1;
  // A thread just started carries its starter's name until it first runs and names itself,
  // which on a busy machine can come after both replies.
  int threads = startupIoThreads();
  for (const auto until = std::chrono::steady_clock::now() + 5s;
       threads == 0 && std::chrono::steady_clock::now() < until; threads = startupIoThreads()) {
    std::this_thread::sleep_for(1ms);
  }
  return atFirstReply == 0 && threads == 1 ? 0 : 10 + 10 * atFirstReply + threads;
}

// In a process of its own, so that no I/O thread runs before. Each connection started its
// context's thread to connect there, the pool's timers took a context of their own, and each
// look-up of the name started the context's resolver thread.
TEST(StartupThreadsDeathTest, ExchangesByNameOfAWaitingCallerStartNoThreadBeforeTheirReply) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(startupThreadsOfTwoExchanges()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qvrt::http
