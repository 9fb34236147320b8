// HTTP/1.1 as both ends of the tests read it. The first byte picks:
//   0  the runtime client's reply reader (status line, headers, interim replies, chunked,
//      length-framed and read-to-close bodies): a loopback peer answers the client's request
//      with the input and closes;
//   1  the same with the reply body going to a caller's buffer of 16 bytes;
//   2  the fake HTTP server's request reader: the input is sent to it as a request stream.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include "fuzz_input.h"
#include "runtime/coro/sync_await.h"
#include "runtime/http/client.h"
#include "testing/fake_http_server.h"

namespace {

using namespace std::chrono_literals;

void setTimeout(int fd) {
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Reads until the peer closes (or the time-out).
void drain(int fd) {
  char buf[4096];
  while (recv(fd, buf, sizeof(buf), 0) > 0) {
  }
}

int connectTo(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  setTimeout(fd);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A listening loopback socket; one connection at a time is answered by the caller's thread.
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    listen(fd, 16);
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
};

// The peer: waits for the end of the request head, answers with the input, closes its side
// and reads what the client still sends until the client closes.
void answer(int listenFd, const std::string& reply) {
  int fd = accept(listenFd, nullptr, nullptr);
  if (fd < 0) return;
  setTimeout(fd);
  std::string head;
  char buf[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  writeAll(fd, reply);
  shutdown(fd, SHUT_WR);
  drain(fd);
  close(fd);
}

void clientReads(const std::string& reply, bool intoBuffer) {
  static Listener listener;
  std::thread peer(answer, listener.fd, reply);
  std::error_code error;
  std::string text;
  auto conn = qvrt::coro::syncAwait(qvrt::http::Connection::open(
      "127.0.0.1:" + std::to_string(listener.port), qvrt::http::ConnSettings{}, &error, &text));
  if (conn) {
    qvrt::http::RequestSpec spec;
    spec.target = "/fuzz";
    spec.timeout = 5s;
    char out[16];
    if (intoBuffer) {
      spec.outBuf = out;
      spec.outLen = sizeof(out);
    }
    qvrt::coro::syncAwait(conn->exchange(spec));
    conn->close();
  }
  peer.join();
}

void serverReads(const std::string& request) {
  static auto* server = [] {
    auto* s = new qvo::testing::FakeHttpServer();
    s->fallback([](const qvo::testing::FakeHttpRequest&) { return qvo::testing::FakeHttpResponse::text(200, "ok"); });
    return s;
  }();
  int fd = connectTo(server->port());
  if (fd < 0) return;
  writeAll(fd, request);
  shutdown(fd, SHUT_WR);
  drain(fd);
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = qvo::fuzz::split(data, size, 3);
  switch (in.pick) {
    case 0: clientReads(in.body, false); break;
    case 1: clientReads(in.body, true); break;
    case 2: serverReads(in.body); break;
  }
  return 0;
}
