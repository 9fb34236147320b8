// What an exchange that waits on the caller's thread costs that thread: a body that arrives in
// many pieces wakes it a few times, not once per piece, and a connection left by such a body
// answers the next exchange in either mode at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/coro/sync_await.h"
#include "runtime/http/client.h"

namespace qvrt::http {
namespace {

using namespace std::chrono_literals;

// A loopback HTTP server for one connection that answers each request with the next reply of
// its script, each reply's bytes written in the given pieces with a pause after each.
class PiecewiseServer {
 public:
  struct Reply {
    std::vector<std::string> pieces;  // header and body bytes, in order
    std::chrono::milliseconds pause{0};
    bool closeAfter = false;  // close the connection once written
  };

  explicit PiecewiseServer(std::vector<Reply> script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~PiecewiseServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (const int fd = conn_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }

  std::string entry() const { return "127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_.load(); }

 private:
  void serve() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      ++accepted_;
      conn_.store(fd);
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::string in;
      char buf[4096];
      std::size_t next = 0;
      while (next < script_.size()) {
        const auto end = in.find("\r\n\r\n");
        if (end == std::string::npos) {
          const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
          if (n <= 0) break;
          in.append(buf, static_cast<std::size_t>(n));
          continue;
        }
        in.erase(0, end + 4);
        for (const std::string& piece : script_[next].pieces) {
          if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size())) break;
          std::this_thread::sleep_for(script_[next].pause);
        }
        if (script_[next++].closeAfter) break;
      }
      // Holds the connection until the client is done with it, unless the reply closed it.
      if (next == 0 || !script_[next - 1].closeAfter) {
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
      }
      conn_.store(-1);
      ::close(fd);
    }
  }

  std::vector<Reply> script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<int> conn_{-1};
  std::thread thread_;
};

// Times the calling thread has slept (voluntary context switches) so far.
long callerSleeps() {
  rusage u{};
  ::getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

struct PiecewiseSent {
  SendResult result;
  Reply reply;
  long sleeps = 0;  // of the calling thread during the exchange
};

PiecewiseSent sendOnce(LoadBalancer& lb, char* out, std::size_t outLen, bool blocking) {
  RequestSpec spec;
  spec.target = "/object";
  spec.timeout = 5s;
  spec.outBuf = out;
  spec.outLen = outLen;
  PiecewiseSent s;
  std::optional<BlockingExchangeScope> scope;
  if (blocking) scope.emplace();
  s.result = coro::syncAwait(lb.send([&](Connection& conn) -> coro::Lazy<bool> {
    const long before = callerSleeps();
    s.reply = co_await conn.exchange(spec);
    s.sleeps = callerSleeps() - before;
    co_return true;
  }));
  return s;
}

TEST(HttpBodyWakeups, ABodyInManyPiecesWakesTheWaitingCallerAFewTimes) {
  constexpr int kPieces = 16;
  constexpr std::size_t kPiece = 2048;
  std::string body;
  for (int i = 0; i < kPieces; ++i) body += std::string(kPiece, static_cast<char>('a' + i));
  PiecewiseServer::Reply slow{{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"}, 2ms};
  for (int i = 0; i < kPieces; ++i) slow.pieces.push_back(body.substr(i * kPiece, kPiece));
  const PiecewiseServer::Reply small{{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}, 0ms};
  // Opened by this thread, which waits for the reply, and kept: every exchange runs on this thread.
  PiecewiseServer server({small, slow, small, small, slow});
  PoolSettings p;
  p.connectRetries = 0;
  LoadBalancer lb({server.entry()}, p, {});
  std::vector<char> out(body.size() + 16, '#');
  ASSERT_EQ(sendOnce(lb, out.data(), out.size(), true).reply.status, 200);

  PiecewiseSent s = sendOnce(lb, out.data(), out.size(), true);
  ASSERT_FALSE(s.result.error) << s.result.errorText;
  ASSERT_FALSE(s.reply.error) << s.reply.errorText;
  ASSERT_TRUE(s.reply.bodyInOutBuf);
  EXPECT_EQ(std::string(out.data(), s.reply.bodySize), body);
  // One wait for the reply to start and one for the rest of the body (a piece or so more when
  // the caller reads while they come), never one per piece.
  EXPECT_LE(s.sleeps, kPieces / 4) << "woke for each piece";

  // The connection answers a short reply at once in both modes, then carries another long body.
  for (bool blocking : {true, false}) {
    s = sendOnce(lb, out.data(), out.size(), blocking);
    ASSERT_FALSE(s.reply.error) << (blocking ? "blocking: " : "on the I/O thread: ") << s.reply.errorText;
    EXPECT_EQ(std::string(out.data(), s.reply.bodySize), "ok");
  }
  s = sendOnce(lb, out.data(), out.size(), true);
  ASSERT_FALSE(s.reply.error) << s.reply.errorText;
  EXPECT_EQ(std::string(out.data(), s.reply.bodySize), body);
  EXPECT_EQ(server.accepted(), 1);
}

// A body cut short by the server's close ends the wait with an error at once, whatever the
// reader waited for.
TEST(HttpBodyWakeups, ABodyCutShortByACloseFailsWithoutWaitingForTheTimeout) {
  const PiecewiseServer::Reply small{{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}, 0ms};
  const PiecewiseServer::Reply cut{{"HTTP/1.1 200 OK\r\nContent-Length: 65536\r\n\r\n", std::string(1000, 'x')}, 20ms, true};
  PiecewiseServer server({small, cut});
  PoolSettings p;
  p.connectRetries = 0;
  LoadBalancer lb({server.entry()}, p, {});
  std::vector<char> out(70000);
  ASSERT_EQ(sendOnce(lb, out.data(), out.size(), true).reply.status, 200);
  const PiecewiseSent s = sendOnce(lb, out.data(), out.size(), true);
  EXPECT_TRUE(s.reply.error);
  EXPECT_NE(s.reply.error, std::error_code(ETIMEDOUT, std::system_category())) << s.reply.errorText;
  EXPECT_EQ(s.reply.bodySize, 1000u);
}

}  // namespace
}  // namespace qvrt::http
