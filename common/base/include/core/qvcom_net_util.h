// Host addresses and free TCP port search.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QvcomNetUtil {
 public:
  static const std::string IP_ANY;    // "0.0.0.0"
  static const std::string IP_LOCAL;  // "127.0.0.1"

  QvcomNetUtil() = delete;

  // First usable address of the family (AF_INET or AF_INET6); empty when the interface list
  // cannot be read.
  static std::string getMyIp(uint8_t family);
  static std::string getMyIpv4();
  // IPv4 address the host's own name resolves to; empty when it does not resolve.
  static std::string getButilIp();
  // Appends free TCP ports (9000-29999) until ports holds count entries. 0 on success, -1 when
  // the listening sockets cannot be read or the range holds too few free ports.
  static int getFreePorts(size_t count, std::vector<int>& ports);
  // Same, reading the listening sockets from the given /proc/net/tcp-style files.
  static int getFreePorts(size_t count, std::vector<int>& ports, const std::vector<std::string>& tcpTables);
  // Next candidate port (process-wide).
  static int nextCandidatePort();
  static void setNextCandidatePort(int port);
};
