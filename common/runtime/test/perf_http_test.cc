// What an exchange that waits on the caller's thread costs that thread: a body that arrives in
// many pieces wakes it a few times, not once per piece, and a connection left by such a body
// answers the next exchange in either mode at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <dirent.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
    // After each piece but the last, wait (up to a bound) for the client to take bytes off its
    // socket before the next piece goes.
    bool awaitReader = false;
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
  // Pieces after which the client read while the reply's rest was still to come.
  int readWhileComing() const { return readWhileComing_.load(); }

 private:
  // The client's end of the connection `fd` (same process): the socket whose local port is the
  // peer port of `fd`.
  static int clientEnd(int fd) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return -1;
    DIR* dir = ::opendir("/proc/self/fd");
    int found = -1;
    while (dir != nullptr && found < 0) {
      const dirent* e = ::readdir(dir);
      if (e == nullptr) break;
      const int candidate = std::atoi(e->d_name);
      struct stat st {};
      sockaddr_in local{};
      socklen_t n = sizeof local;
      if (candidate != fd && ::fstat(candidate, &st) == 0 && S_ISSOCK(st.st_mode) &&
          ::getsockname(candidate, reinterpret_cast<sockaddr*>(&local), &n) == 0 && local.sin_family == AF_INET &&
          local.sin_port == peer.sin_port) {
        found = candidate;
      }
    }
    if (dir != nullptr) ::closedir(dir);
    return found;
  }

  // Waits up to a bound until the client's socket holds fewer unread bytes than `queued`.
  void awaitReader(int fd, std::size_t queued) {
    const int client = clientEnd(fd);
    const auto until = std::chrono::steady_clock::now() + 300ms;
    while (client >= 0 && std::chrono::steady_clock::now() < until) {
      int unread = 0;
      if (::ioctl(client, FIONREAD, &unread) != 0) return;
      if (static_cast<std::size_t>(unread) < queued) {
        ++readWhileComing_;
        return;
      }
      std::this_thread::sleep_for(1ms);
    }
  }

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
        const auto& pieces = script_[next].pieces;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
          const std::string& piece = pieces[i];
          if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size())) break;
          std::this_thread::sleep_for(script_[next].pause);
          if (script_[next].awaitReader && i + 1 < pieces.size()) awaitReader(fd, piece.size());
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
  std::atomic<int> readWhileComing_{0};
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

// A large body is taken off the socket while its rest is still coming: a caller waiting for it
// wakes once a slice of it is there, not only once the whole body is, so the copy of what came
// overlaps the sending of the rest.
TEST(HttpBodyWakeups, ALargeBodyIsCopiedWhileItsRestIsStillComing) {
  constexpr std::size_t kHalf = 512u << 10;
  const std::string body = std::string(kHalf, 'a') + std::string(kHalf, 'b');
  PiecewiseServer::Reply halves{{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n",
                                 body.substr(0, kHalf), body.substr(kHalf)},
                                0ms};
  halves.awaitReader = true;
  const PiecewiseServer::Reply small{{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}, 0ms};
  PiecewiseServer server({small, halves});
  PoolSettings p;
  p.connectRetries = 0;
  LoadBalancer lb({server.entry()}, p, {});
  std::vector<char> out(body.size());
  ASSERT_EQ(sendOnce(lb, out.data(), out.size(), true).reply.status, 200);
  const int before = server.readWhileComing();

  const PiecewiseSent s = sendOnce(lb, out.data(), out.size(), true);
  ASSERT_FALSE(s.reply.error) << s.reply.errorText;
  EXPECT_EQ(std::string(out.data(), s.reply.bodySize), body);
  // The header piece and the first half: each read before the next went.
  EXPECT_EQ(server.readWhileComing() - before, 2) << "the caller waited for the whole body before reading any of it";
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
