/*
 * Remembers which endpoints are down and probes them with plain TCP connects until one succeeds.
 * markDown starts a cycle in which scheduleProbe waits, probe resolves and connects, and a failure
 * leads back to scheduleProbe. A successful connect clears the down flag and ends the cycle.
 * Callers and the asynchronous handlers share one registry, guarded by its mutex.
 */
#include "runtime/net/endpoint_health.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "net/net_io.h"
#include "runtime/net/flags.h"

namespace qvrt::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct State {
  bool down = false;
  std::uint64_t probes = 0;
  std::uint64_t revives = 0;
};

struct Registry {
  std::mutex mu;
  std::map<std::string, State> states;
};

Registry& registry() {
  static Registry* r = new Registry();  // outlives probes still pending at exit
  return *r;
}

void scheduleProbe(const std::string& endpoint);

void probe(const std::string& endpoint) {
  {
    std::lock_guard<std::mutex> lock(registry().mu);
    // Counted before resolving, so attempts that fail name lookup are included.
    ++registry().states[endpoint].probes;
  }
  // Splitting at the last colon keeps IPv6 hosts whole: "[::1]:8080" gives "[::1]" and "8080", and
  // the brackets are then stripped for the resolver. Without a colon the port is 80.
  const auto colon = endpoint.rfind(':');
  std::string host = colon == std::string::npos ? endpoint : endpoint.substr(0, colon);
  std::string port = colon == std::string::npos ? "80" : endpoint.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  auto& io = detail::netIo();
  auto resolver = std::make_shared<tcp::resolver>(io);
  auto socket = std::make_shared<tcp::socket>(io);
  // The connect timeout follows the probe interval but is at least 100 ms, so an interval of 20
  // still allows 100.
  auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(
                                                            std::max<std::int64_t>(flags::health_check_interval_ms, 100)));
  timer->async_wait([socket](const boost::system::error_code& ec) {
    if (!ec) {
      // Closing the socket makes a pending connect complete with an error, which schedules the
      // next probe.
      boost::system::error_code ignored;
      socket->close(ignored);
    }
  });
  // The handlers hold shared pointers because these objects must outlive this function; destroying
  // them would cancel the pending work.
  resolver->async_resolve(host, port, [endpoint, resolver, socket, timer](const boost::system::error_code& ec,
                                                                          tcp::resolver::results_type results) {
    if (ec) {
      timer->cancel();
      scheduleProbe(endpoint);
      return;
    }
    asio::async_connect(*socket, results, [endpoint, socket, timer](const boost::system::error_code& ec2,
                                                                    const tcp::endpoint&) {
      timer->cancel();
      boost::system::error_code ignored;
      // Being able to connect is the whole test, so the socket is closed without sending anything.
      socket->close(ignored);
      if (ec2) {
        scheduleProbe(endpoint);
        return;
      }
      std::lock_guard<std::mutex> lock(registry().mu);
      State& s = registry().states[endpoint];
      s.down = false;
      ++s.revives;
    });
  });
}

void scheduleProbe(const std::string& endpoint) {
  auto timer = std::make_shared<asio::steady_timer>(
      detail::netIo(), std::chrono::milliseconds(std::max<std::int64_t>(flags::health_check_interval_ms, 1)));
  // Capturing the timer keeps it alive until it fires. The wait is at least 1 ms, even with an
  // interval of 0.
  timer->async_wait([endpoint, timer](const boost::system::error_code& ec) {
    if (!ec) probe(endpoint);
  });
}

}  // namespace

// An endpoint that was never recorded counts as up, and find avoids creating an entry for it.
bool EndpointHealth::isDown(const std::string& endpoint) {
  std::lock_guard<std::mutex> lock(registry().mu);
  auto it = registry().states.find(endpoint);
  return it != registry().states.end() && it->second.down;
}

void EndpointHealth::markDown(const std::string& endpoint) {
  {
    std::lock_guard<std::mutex> lock(registry().mu);
    State& s = registry().states[endpoint];
    // Returning early here keeps a single probe cycle per endpoint, however many callers report
    // the same outage.
    if (s.down) return;
    s.down = true;
  }
  asio::post(detail::netIo(), [endpoint] { scheduleProbe(endpoint); });
}

// Totals run across outages; a revive does not reset them.
std::uint64_t EndpointHealth::probeCount(const std::string& endpoint) {
  std::lock_guard<std::mutex> lock(registry().mu);
  auto it = registry().states.find(endpoint);
  return it == registry().states.end() ? 0 : it->second.probes;
}

std::uint64_t EndpointHealth::reviveCount(const std::string& endpoint) {
  std::lock_guard<std::mutex> lock(registry().mu);
  auto it = registry().states.find(endpoint);
  return it == registry().states.end() ? 0 : it->second.revives;
}

}  // namespace qvrt::net
