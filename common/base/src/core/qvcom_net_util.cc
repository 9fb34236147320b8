#include "core/qvcom_net_util.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "core/vev2_glog.h"

const std::string QvcomNetUtil::IP_ANY = "0.0.0.0";
const std::string QvcomNetUtil::IP_LOCAL = "127.0.0.1";

namespace {

constexpr int kFirstPort = 9000;
constexpr int kLastPort = 29999;
constexpr int kPortSpan = kLastPort - kFirstPort + 1;

std::atomic<int>& nextPort() {
  static std::atomic<int> port(kFirstPort + static_cast<int>(time(nullptr) % kPortSpan));
  return port;
}

// Adds the local ports of the listening sockets of one /proc/net/tcp-style table.
// Rows: "sl local_address rem_address st ...", addresses as HEXIP:HEXPORT, st 0A = LISTEN.
bool readListeningPorts(const std::string& table, std::set<int>& ports) {
  std::ifstream in(table);
  if (!in.is_open()) {
    return false;
  }
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string slot, local, remote, state;
    if (!(row >> slot >> local >> remote >> state) || state != "0A") {
      continue;
    }
    size_t colon = local.rfind(':');
    if (colon == std::string::npos) {
      continue;
    }
    char* end = nullptr;
    long port = strtol(local.c_str() + colon + 1, &end, 16);
    if (end != local.c_str() + colon + 1 && port > 0 && port <= 65535) {
      ports.insert(static_cast<int>(port));
    }
  }
  return true;
}

}  // namespace

std::string QvcomNetUtil::getMyIp(uint8_t family) {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return "";
  }
  std::string candidate;
  for (struct ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
    if (ifa->ifa_addr == nullptr || (ifa->ifa_flags & IFF_UP) == 0 || ifa->ifa_addr->sa_family != family) {
      continue;
    }
    char buf[INET6_ADDRSTRLEN] = {0};
    const void* addr = family == AF_INET6
                           ? static_cast<const void*>(&reinterpret_cast<struct sockaddr_in6*>(ifa->ifa_addr)->sin6_addr)
                           : static_cast<const void*>(&reinterpret_cast<struct sockaddr_in*>(ifa->ifa_addr)->sin_addr);
    if (inet_ntop(family, addr, buf, sizeof(buf)) == nullptr) {
      continue;
    }
    candidate = buf;
    if (!candidate.empty() && candidate != IP_ANY && candidate != IP_LOCAL) {
      break;
    }
  }
  freeifaddrs(list);
  return candidate;
}

std::string QvcomNetUtil::getMyIpv4() { return getMyIp(AF_INET); }

std::string QvcomNetUtil::getButilIp() {
  char host[256] = {0};
  if (gethostname(host, sizeof(host) - 1) != 0) {
    return "";
  }
  struct addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) {
    return "";
  }
  char buf[INET_ADDRSTRLEN] = {0};
  std::string ip;
  if (inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(res->ai_addr)->sin_addr, buf, sizeof(buf))) {
    ip = buf;
  }
  freeaddrinfo(res);
  return ip;
}

int QvcomNetUtil::getFreePorts(size_t count, std::vector<int>& ports) {
  return getFreePorts(count, ports, {"/proc/net/tcp", "/proc/net/tcp6"});
}

int QvcomNetUtil::getFreePorts(size_t count, std::vector<int>& ports, const std::vector<std::string>& tcpTables) {
  std::set<int> inUse;
  bool anyRead = false;
  for (const auto& table : tcpTables) {
    anyRead = readListeningPorts(table, inUse) || anyRead;
  }
  if (!anyRead) {
    LOG(WARNING) << "Failed to read the listening TCP sockets";
    return -1;
  }
  // One sweep of the range at most: a full range cannot loop forever.
  for (int step = 0; step < kPortSpan && ports.size() < count; ++step) {
    int candidate = nextPort().load(std::memory_order_relaxed);
    if (inUse.count(candidate) == 0) {
      ports.push_back(candidate);
    }
    int next = candidate + 1 > kLastPort ? kFirstPort : candidate + 1;
    nextPort().store(next, std::memory_order_relaxed);
  }
  if (ports.size() < count) {
    LOG(WARNING) << "Not enough free ports in " << kFirstPort << "-" << kLastPort;
    return -1;
  }
  return 0;
}

int QvcomNetUtil::nextCandidatePort() { return nextPort().load(std::memory_order_relaxed); }

void QvcomNetUtil::setNextCandidatePort(int port) {
  if (port < kFirstPort || port > kLastPort) {
    port = kFirstPort;
  }
  nextPort().store(port, std::memory_order_relaxed);
}
