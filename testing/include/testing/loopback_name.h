// Leads an HTTP host name on one port to 127.0.0.1 while the object lives, beside the connect-to
// rules the process holds already (its own earlier ones and those of other objects of this
// class), so that a client reaches a fake by a virtual-host name without DNS. Two fakes named
// alike on different ports keep a rule each; the object takes only its own rule away.
//
//   qvtest::LoopbackName name("bucket.localhost", store.server().port());
//
// The rules are process-wide: objects of this class may come and go on any thread, but code that
// sets the whole list itself (QvoHttpTransportSettings::setConnectTo) replaces theirs.
#pragma once

#include <cstdint>
#include <string>

namespace qvtest {

class LoopbackName {
 public:
  LoopbackName(std::string host, std::uint16_t port);
  ~LoopbackName();
  LoopbackName(const LoopbackName&) = delete;
  LoopbackName& operator=(const LoopbackName&) = delete;

  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }

 private:
  std::string host_;
  std::uint16_t port_;
};

}  // namespace qvtest
