// Asynchronous HTTP/1.1 client: connections (plain or TLS), process-wide pools of kept
// connections per host entry, and a random balancer over several pools.
//
// Everything network-facing runs on the threads of the process-wide I/O context pool
// (runtime/coro/io_context_pool.h); the coroutines here resume there. No Asio or Beast type
// appears in this header.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "runtime/coro/lazy.h"

namespace qvrt::http {

enum class Method : std::uint8_t { kEmpty, kGet, kHead, kPut, kPost, kDelete };

// "GET", ..., "" for kEmpty.
const char* methodName(Method m) noexcept;

using HeaderList = std::vector<std::pair<std::string, std::string>>;
using HeaderViewList = std::vector<std::pair<std::string_view, std::string_view>>;

// Errors of this module that the system has no number for.
enum class Errc {
  kEof = 1,         // the peer ended the stream before the reply was complete
  kTls = 2,         // TLS failure (handshake, verification); the text says which
  kProtocol = 3,    // the reply is not valid HTTP
  kBadRequest = 4,  // the request cannot be sent as given (CR/LF in a header, bad URL, ...)
  kFile = 5,        // the request body file cannot be read
};
const std::error_category& errorCategory() noexcept;
std::error_code makeError(Errc e) noexcept;

// Settings of the connections opened during one send.
struct ConnSettings {
  std::chrono::milliseconds connectTimeout{5000};  // resolve, connect and TLS handshake
  bool tls = false;                                // for host entries without a scheme
  bool tcpNoDelay = true;
};

// Settings of a pool, frozen when the pool is created.
struct PoolSettings {
  std::size_t maxIdle = 100;                       // kept connections; more stay `shortStay` only
  int connectRetries = 3;                          // a new connection gets retries + 1 attempts,
                                                   // one when the connection is refused
  std::chrono::milliseconds retryWait{1000};       // between connect attempts
  std::chrono::milliseconds idleTimeout{30000};    // life of a kept connection
  std::chrono::milliseconds shortStay{1000};
  std::chrono::milliseconds probeInterval{30000};  // reconnect probe of a pool marked not alive
};

// One request. Every view must stay valid until the exchange has finished.
struct RequestSpec {
  Method method = Method::kGet;
  // Absolute URL (its path and query are sent) or origin form ("/path?query").
  std::string_view target;
  // Sent exactly as given, in order. Content-Length (or Transfer-Encoding: chunked) is added
  // for a body unless given; a given Content-Length must match the body.
  const HeaderList* headers = nullptr;
  // More headers as views of the caller's texts, sent after `headers` under the same rules.
  const HeaderViewList* headerViews = nullptr;
  // Body in memory...
  std::string_view body;
  // ...or a byte range of a file: `fileSize` <= 0 sends from `fileOffset` to the end.
  std::string filePath;
  std::uint64_t fileOffset = 0;
  std::int64_t fileSize = -1;
  bool chunked = false;  // file body with chunked transfer encoding
  // Receive buffer for the reply body: used when the reply announces a length that fits.
  char* outBuf = nullptr;
  std::size_t outLen = 0;
  // 0: no limit. With `stallTimeout` the limit applies to each wait for progress instead of
  // to the whole exchange.
  std::chrono::milliseconds timeout{0};
  bool stallTimeout = false;
};

struct Reply {
  std::error_code error;  // none on a complete reply
  std::string errorText;  // the error's text ("" when none)
  int status = 0;
  // In the order received, except that a field repeating a name comes right after the last one
  // of that name (fields of different names have no order that carries meaning).
  HeaderList headers;
  bool bodyInOutBuf = false;
  std::string body;       // the body when not in the caller's buffer
  std::size_t bodySize = 0;
  bool requestSent = false;   // some request bytes went to the socket
  bool replyStarted = false;  // some reply bytes arrived
};

// A kept-alive HTTP connection. Used by one exchange at a time.
class Connection {
 public:
  struct Impl;
  explicit Connection(std::shared_ptr<Impl> impl);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends the request and reads the reply. After a network error or a reply that ends the
  // connection, the connection is closed. Never throws for network failures.
  coro::Lazy<Reply> exchange(const RequestSpec& spec);
  // Shuts the socket down and closes it (on its own thread); closing twice does nothing.
  void close();
  bool isOpen() const noexcept;
  // True once a previous exchange completed on this connection.
  bool reused() const noexcept;
  const std::string& entry() const noexcept;
  // For an idle connection: false when the peer has closed it or sent bytes nobody asked for
  // (either way it cannot carry another exchange).
  bool usableWhenIdle();

  // Opens a connection to a host entry ("https://h:p", "http://h", "h:p", "h").
  static coro::Lazy<std::shared_ptr<Connection>> open(std::string entry, ConnSettings settings,
                                                      std::error_code* error, std::string* errorText);

 private:
  std::shared_ptr<Impl> impl_;
};

// While one lives on a thread, exchanges on plain connections that run inline on that thread
// (a caller blocked until the reply) use blocking system calls there instead of moving to the
// connection's I/O thread: one wake-up per exchange instead of three. Only for callers that wait
// for one request at a time: tasks started inline under it would run their exchanges in turn.
class BlockingExchangeScope {
 public:
  BlockingExchangeScope() noexcept;
  ~BlockingExchangeScope();
  BlockingExchangeScope(const BlockingExchangeScope&) = delete;
  BlockingExchangeScope& operator=(const BlockingExchangeScope&) = delete;

 private:
  bool previous_;
};

// A BlockingExchangeScope for a caller that waits for one request, except on one of the runtime's
// I/O threads, whose exchanges stay asynchronous.
class WaitingCallerScope {
 public:
  WaitingCallerScope() noexcept;
  ~WaitingCallerScope();
  WaitingCallerScope(const WaitingCallerScope&) = delete;
  WaitingCallerScope& operator=(const WaitingCallerScope&) = delete;

 private:
  bool previous_;
};

// What an exchange function answers: true when the send is finished, false when the connection
// ended early and another attempt may follow.
using ExchangeFunc = std::function<coro::Lazy<bool>(Connection&)>;

struct SendResult {
  std::error_code error;  // no connection could be had (the exchange did not run)
  std::string errorText;
  bool finished = false;  // the exchange's answer
};

// Kept connections to one (TLS, host, port).
class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
 public:
  ConnectionPool(std::string entry, PoolSettings settings);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // Lends a kept connection, or opens one, to `exchange` and takes it back afterwards.
  coro::Lazy<SendResult> send(ConnSettings conn, ExchangeFunc exchange);

  const std::string& entry() const noexcept { return entry_; }
  const PoolSettings& settings() const noexcept { return settings_; }
  bool alive() const noexcept { return alive_.load(std::memory_order_acquire); }
  std::size_t idleCount() const;
  std::size_t shortStayCount() const;
  // Connections opened by this pool so far.
  std::uint64_t openedCount() const noexcept { return opened_.load(std::memory_order_relaxed); }

 private:
  struct Kept;
  std::shared_ptr<Connection> take();
  void giveBack(std::shared_ptr<Connection> conn);
  void sweep();
  void armSweep();
  void markDead(const ConnSettings& conn);
  void scheduleProbe(ConnSettings conn);
  coro::Lazy<std::shared_ptr<Connection>> openNew(ConnSettings conn, std::error_code* error, std::string* text);

  std::string entry_;
  PoolSettings settings_;
  std::atomic<bool> alive_{true};
  std::atomic<std::uint64_t> opened_{0};
  struct State;
  std::shared_ptr<State> state_;
};

// The process-wide pool of the (TLS, host, port) that `entry` names (`defaultTls` for an entry
// without a scheme), created with `settings` on first use and never removed. Its entry() is the
// canonical "http(s)://host:port".
std::shared_ptr<ConnectionPool> getPool(const std::string& entry, const PoolSettings& settings,
                                        bool defaultTls = false);

// Picks a pool per attempt: the only one, or one at random that is alive (up to twice the number
// of pools of failed picks, then the last pick).
class LoadBalancer {
 public:
  LoadBalancer(const std::vector<std::string>& entries, const PoolSettings& pool, ConnSettings conn);
  coro::Lazy<SendResult> send(ExchangeFunc exchange);
  std::size_t size() const noexcept { return pools_.size(); }
  // The index the next pick would consider first is random; exposed for tests of the rule.
  std::size_t pick();

 private:
  std::vector<std::shared_ptr<ConnectionPool>> pools_;
  ConnSettings conn_;
};

// ---- process-wide settings ----

// Extra certificate authorities (a PEM file) trusted besides the system's; "" for none.
// Applies to connections opened afterwards. Verification itself is never switched off.
void setTrustedCaFile(std::string path);
std::string trustedCaFile();

// Connect-to rules, like curl's --connect-to: a connection to host:port is opened to
// toHost:toPort instead, while Host, SNI and certificate checks still use the original host.
// Port 0 in `port` matches any port; toPort 0 keeps the port. For tests that reach virtual-host
// names on the loopback interface without DNS.
struct ConnectTo {
  std::string host;
  std::uint16_t port = 0;
  std::string toHost;
  std::uint16_t toPort = 0;
};
void setConnectTo(std::vector<ConnectTo> rules);
std::vector<ConnectTo> connectTo();

}  // namespace qvrt::http
