#include "testing/unanswered_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace qvo::testing {

namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

// True once a connection to the port has completed: it sits in the accept queue.
bool connected(int fd) {
  int error = 0;
  socklen_t length = sizeof(error);
  sockaddr_in peer{};
  socklen_t peerLength = sizeof(peer);
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 &&
         ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
}

}  // namespace

UnansweredPort::UnansweredPort() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // A backlog of 0 keeps one completed connection; the filler below takes that place.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) fail("bind");
  if (::listen(listener_, 0) != 0) fail("listen");
  if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) fail("getsockname");
  port_ = ntohs(address.sin_port);
  // Fill the queue until a connection stays pending: that one and every later one go unanswered.
  for (int i = 0; i < 8; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) fail("socket");
    fillers_.push_back(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) continue;
    if (errno != EINPROGRESS) fail("connect");
    bool done = false;
    for (int wait = 0; wait < 50 && !done; ++wait) {
      done = connected(fd);
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!done) return;  // the queue is full
  }
  throw std::runtime_error("the accept queue of a loopback port did not fill");
}

UnansweredPort::~UnansweredPort() {
  for (int fd : fillers_) ::close(fd);
  if (listener_ >= 0) ::close(listener_);
}

std::string UnansweredPort::address() const { return "127.0.0.1:" + std::to_string(port_); }

}  // namespace qvo::testing
