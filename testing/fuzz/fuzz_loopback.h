// A loopback peer for the HTTP targets: it accepts one connection, waits for the end of the
// request head, answers with the fuzz input (whole or in pieces), closes its side and reads what
// the client still sends until the client closes. Sockets time out after 2 s, accept included, so that a client
// that never connects does not hold the peer.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/coro/sync_await.h"
#include "runtime/http/client.h"

namespace qvo::fuzz {

inline void setSocketTimeout(int fd) {
  timeval tv{.tv_sec = 2, .tv_usec = 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

inline void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Reads until the peer closes (or the time-out).
inline void drain(int fd) {
  char buf[4096];
  while (recv(fd, buf, sizeof(buf), 0) > 0) {
  }
}

inline int connectTo(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  setSocketTimeout(fd);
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
    setSocketTimeout(fd);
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

// Sends `pieces` one after another, a short pause between them, so that the peer meets them in
// separate reads.
inline void sendInPieces(int fd, const std::vector<std::string>& pieces) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    writeAll(fd, pieces[i]);
  }
}

// `bytes` cut before each of up to three offsets, 16-bit little-endian at `cuts` (0 or past the
// end: no cut).
inline std::vector<std::string> cutInPieces(const std::uint8_t* cuts, std::string_view bytes) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t c = cuts[2 * i] | (std::size_t{cuts[2 * i + 1]} << 8);
    if (c > 0 && c < bytes.size()) at.push_back(c);
  }
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (std::size_t c : at) {
    pieces.emplace_back(bytes.substr(from, c - from));
    from = c;
  }
  pieces.emplace_back(bytes.substr(from));
  return pieces;
}

// Accepts one connection, waits for the end of the request head and answers with `pieces`.
inline void answerInPieces(int listenFd, const std::vector<std::string>& pieces) {
  int fd = accept(listenFd, nullptr, nullptr);
  if (fd < 0) return;
  setSocketTimeout(fd);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  std::string head;
  char buf[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  sendInPieces(fd, pieces);
  shutdown(fd, SHUT_WR);
  drain(fd);
  close(fd);
}

inline void answer(int listenFd, const std::string& reply) { answerInPieces(listenFd, {reply}); }

// Opens a runtime client connection to `listener`, whose peer answers with `pieces`, hands it to
// `exchange` and closes it.
template <class F>
void againstPeer(Listener& listener, const std::vector<std::string>& pieces, F&& exchange) {
  std::thread peer(answerInPieces, listener.fd, pieces);
  std::error_code error;
  std::string text;
  auto conn = qvrt::coro::syncAwait(qvrt::http::Connection::open(
      "127.0.0.1:" + std::to_string(listener.port), qvrt::http::ConnSettings{}, &error, &text));
  if (conn) {
    exchange(*conn);
    conn->close();
  }
  peer.join();
}

template <class F>
void againstPeer(Listener& listener, const std::string& reply, F&& exchange) {
  againstPeer(listener, std::vector<std::string>{reply}, std::forward<F>(exchange));
}

}  // namespace qvo::fuzz
