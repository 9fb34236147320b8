// A loopback port whose connection attempts are never answered: its listening socket's accept
// queue is full, so the kernel drops every further SYN and a client's connect runs into its own
// time-out, as towards a host that is powered off. Nothing is ever sent over such a connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvo::testing {

class UnansweredPort {
 public:
  UnansweredPort();  // throws std::runtime_error when the socket cannot be set up
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;

  std::uint16_t port() const { return port_; }
  std::string address() const;  // "127.0.0.1:PORT"

 private:
  int listener_ = -1;
  std::vector<int> fillers_;  // connections that fill the accept queue, never accepted
  std::uint16_t port_ = 0;
};

}  // namespace qvo::testing
