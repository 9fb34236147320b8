// Pieces of the HTTP client shared by its source files (Asio and Beast allowed here).
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "runtime/coro/async_await.h"
#include "runtime/http/client.h"

namespace qvrt::http::detail {

// Resumes the awaiting coroutine on a thread of `ioc`.
inline auto switchTo(boost::asio::io_context& ioc) {
  return coro::asyncAwait<void>(nullptr, [&ioc](auto handler) { boost::asio::post(ioc, std::move(handler)); });
}

// Our error for an Asio/Beast/OpenSSL one; `text` gets its message.
std::error_code toStdError(const boost::system::error_code& ec, std::string* text);

// The TLS client context for the trusted authorities in force now (system roots plus the
// configured file), verification on.
std::shared_ptr<boost::asio::ssl::context> tlsContext(std::error_code* error, std::string* text);

struct Endpoint {
  bool tls = false;
  std::string host;       // as named: Host, SNI and certificate checks use it
  std::uint16_t port = 0;
  std::string dialHost;   // after the connect-to rules
  std::uint16_t dialPort = 0;
};

// Parses a host entry; false for an entry without a host or with a bad port.
bool parseEntry(const std::string& entry, bool defaultTls, Endpoint* out);

// Addresses of host names as the system's resolver gave them, kept for a while (as curl keeps
// its look-ups for 60 s) so that the connections opened to one host do not each look it up.
// Failed look-ups are not kept; addresses that could not be connected to are dropped.
class ResolvedNames {
 public:
  using Clock = std::chrono::steady_clock;
  using Addresses = boost::asio::ip::tcp::resolver::results_type;
  static constexpr std::chrono::seconds kKeep{60};
  static constexpr std::size_t kMaxNames = 256;

  // The addresses of host:port looked up less than kKeep before `now`.
  std::optional<Addresses> find(const std::string& host, std::uint16_t port, Clock::time_point now);
  void keep(const std::string& host, std::uint16_t port, Addresses addresses, Clock::time_point now);
  void forget(const std::string& host, std::uint16_t port);
  std::size_t size();

 private:
  struct Kept {
    Addresses addresses;
    Clock::time_point until;
  };
  std::mutex m_;
  std::map<std::string, Kept> names_;  // "host port"
};

// The process's look-ups.
ResolvedNames& resolvedNames();

}  // namespace qvrt::http::detail
