// Down-marking of server endpoints. An endpoint ("host:port") that refused a connection is marked
// down: calls to it fail at once with EHOSTDOWN instead of trying to connect, until a probe (a
// TCP connect every flags::health_check_interval_ms) succeeds and revives it. Shared by every
// channel of the process.
#pragma once

#include <cstdint>
#include <string>

namespace qvrt::net {

class EndpointHealth {
 public:
  // True while `endpoint` is marked down.
  static bool isDown(const std::string& endpoint);
  // Marks `endpoint` down (nothing when it already is) and starts its probe.
  static void markDown(const std::string& endpoint);
  // Probes run for `endpoint` so far (for tests and diagnostics).
  static std::uint64_t probeCount(const std::string& endpoint);
  // Times `endpoint` was revived by its probe.
  static std::uint64_t reviveCount(const std::string& endpoint);
};

}  // namespace qvrt::net
