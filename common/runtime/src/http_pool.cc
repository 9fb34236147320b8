/*
 * Keeps HTTP connections open for reuse and spreads requests over several hosts.
 * LoadBalancer::send picks a pool, whose send takes a kept connection or opens one, runs the
 * caller's exchange on it and puts it back. A pool that cannot connect is marked dead and probed
 * on a timer until a connection succeeds, and the balancer prefers pools that are alive. Pools
 * live in a process-wide registry, so balancers naming the same endpoint share connections. The
 * trusted certificate file, the connect-to rules and the cached TLS context sit in one
 * mutex-guarded settings object, next to the mapping of Asio, Beast and OpenSSL errors to ours.
 */
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/error.hpp>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <deque>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <unordered_map>

#include "http_internal.h"
#include "runtime/coro/io_context_pool.h"
#include "runtime/coro/sleep.h"

namespace qvrt::http {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// kEmpty and values outside the enumeration give an empty string, never null.
const char* methodName(Method m) noexcept {
  switch (m) {
    case Method::kGet:
      return "GET";
    case Method::kHead:
      return "HEAD";
    case Method::kPut:
      return "PUT";
    case Method::kPost:
      return "POST";
    case Method::kDelete:
      return "DELETE";
    case Method::kEmpty:
      break;
  }
  return "";
}

namespace {

// OpenSSL is set up when the library loads, before anything else of it runs, and without its
// clean-up at exit: threads of the library (oneTBB's workers, idle workers retiring) may end while
// the exit handlers run, and the per-thread OpenSSL state they release then must still be there.
// OpenSSL's global state goes with the process.
[[gnu::constructor(101)]] void setUpOpenSsl() { OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr); }

// Names the Errc values for std::error_code. The cast accepts any int, so a value outside Errc
// ends in the fallback text.
class HttpCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "qvrt.http"; }
  std::string message(int ev) const override {
    switch (static_cast<Errc>(ev)) {
      case Errc::kEof:
        return "End of file";
      case Errc::kTls:
        return "TLS failure";
      case Errc::kProtocol:
        return "Malformed HTTP reply";
      case Errc::kBadRequest:
        return "Invalid request";
      case Errc::kFile:
        return "Request body file unreadable";
    }
    return "Unknown HTTP client error";
  }
};

// Everything here is guarded by m. ctxCaFile is the path ctx was built with; when it differs from
// caFile, the cached context is out of date.
struct Settings {
  std::mutex m;
  std::string caFile;
  std::vector<ConnectTo> rules;
  std::shared_ptr<ssl::context> ctx;
  std::string ctxCaFile;
};

Settings& settings() {
  static Settings s;
  return s;
}

}  // namespace

// Error categories compare by address, so there has to be exactly one instance for comparisons
// such as `*error == makeError(Errc::kBadRequest)` to hold.
const std::error_category& errorCategory() noexcept {
  static const HttpCategory category;
  return category;
}

std::error_code makeError(Errc e) noexcept { return {static_cast<int>(e), errorCategory()}; }

// Only the path is stored. The next tlsContext() sees that it differs from ctxCaFile and builds a
// new context, while holders of the old shared_ptr keep using theirs.
void setTrustedCaFile(std::string path) {
  std::lock_guard<std::mutex> lk(settings().m);
  settings().caFile = std::move(path);
}

std::string trustedCaFile() {
  std::lock_guard<std::mutex> lk(settings().m);
  return settings().caFile;
}

// Replaces the whole rule list. parseEntry reads it on each call, so the new rules count for
// entries parsed from then on.
void setConnectTo(std::vector<ConnectTo> rules) {
  std::lock_guard<std::mutex> lk(settings().m);
  settings().rules = std::move(rules);
}

// Returns a copy, so callers walk the rules without holding the lock.
std::vector<ConnectTo> connectTo() {
  std::lock_guard<std::mutex> lk(settings().m);
  return settings().rules;
}

namespace detail {

std::error_code toStdError(const error_code& ec, std::string* text) {
  // The end-of-stream cases are tested first because they come from several categories:
  // stream_truncated would otherwise turn into a TLS failure and Beast's two codes into a
  // malformed reply.
  if (ec == asio::error::eof || ec == ssl::error::stream_truncated || ec == boost::beast::http::error::end_of_stream ||
      ec == boost::beast::http::error::partial_message) {
    *text = "End of file";
    return makeError(Errc::kEof);
  }
  // Generic codes are moved to the system category, so callers can compare with one form, as
  // openNew does for ECONNREFUSED.
  if (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category()) {
    std::error_code out(ec.value(), std::system_category());
    *text = out.message();
    return out;
  }
  if (ec.category() == asio::error::get_ssl_category() || ec.category() == ssl::error::get_stream_category()) {
    *text = "TLS failure: " + ec.message();
    return makeError(Errc::kTls);
  }
  // Resolver failures have no errno of their own, so they are all reported as EHOSTUNREACH, with
  // the resolver's message kept in `text`.
  if (ec.category() == asio::error::get_netdb_category() || ec.category() == asio::error::get_addrinfo_category()) {
    *text = ec.message();
    return std::error_code(EHOSTUNREACH, std::system_category());
  }
  *text = "Malformed HTTP reply: " + ec.message();
  return makeError(Errc::kProtocol);
}

// The lock is held while the context is built, so threads arriving together get one shared context
// instead of each loading the certificates. Returns null with both outputs set if the configured
// file cannot be loaded.
std::shared_ptr<ssl::context> tlsContext(std::error_code* error, std::string* text) {
  Settings& s = settings();
  std::lock_guard<std::mutex> lk(s.m);
  if (s.ctx && s.ctxCaFile == s.caFile) return s.ctx;
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  error_code ec;
  ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3, ec);
  ctx->set_default_verify_paths(ec);
  if (!s.caFile.empty()) {
    // On failure the cached pair stays as it was, so the next call tries the file again.
    ctx->load_verify_file(s.caFile, ec);
    if (ec) {
      *error = makeError(Errc::kTls);
      *text = "cannot load the trusted certificate file " + s.caFile + ": " + ec.message();
      return nullptr;
    }
  }
  ctx->set_verify_mode(ssl::verify_peer);
  s.ctx = ctx;
  s.ctxCaFile = s.caFile;
  return ctx;
}

bool parseEntry(const std::string& entry, bool defaultTls, Endpoint* out) {
  std::string_view rest(entry);
  out->tls = defaultTls;
  std::size_t scheme = rest.find("://");
  if (scheme != std::string_view::npos) {
    std::string_view name = rest.substr(0, scheme);
    // Schemes are matched exactly, in lower case; an unknown one fails the entry.
    if (name == "https") {
      out->tls = true;
    } else if (name == "http") {
      out->tls = false;
    } else {
      return false;
    }
    rest = rest.substr(scheme + 3);
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  std::string_view host = rest;
  std::string_view port;
  // The colons of an IPv6 address would be mistaken for the port separator, so such an address
  // needs brackets. After the closing bracket only a colon may follow.
  if (!rest.empty() && rest[0] == '[') {
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return false;
    host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return false;
      port = rest.substr(close + 2);
    }
  } else if (std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  if (host.empty()) return false;
  out->host = std::string(host);
  out->port = out->tls ? 443 : 80;
  // No port, or a bare colon as in "host:", leaves the default of 443 or 80.
  if (!port.empty()) {
    unsigned long v = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<unsigned long>(c - '0');
      // Checked after each digit, so a long run of digits cannot overflow v.
      if (v > 65535) return false;
    }
    if (v == 0) return false;
    out->port = static_cast<std::uint16_t>(v);
  }
  out->dialHost = out->host;
  out->dialPort = out->port;
  // The first matching rule wins and the rest are not looked at. A rule port of 0 matches any
  // port; an empty toHost or a toPort of 0 leaves that half unchanged. With a rule for a:443 to b
  // and toPort 0, the dial address is b:443 while `host` stays a.
  for (const ConnectTo& rule : connectTo()) {
    if (rule.host == out->host && (rule.port == 0 || rule.port == out->port)) {
      if (!rule.toHost.empty()) out->dialHost = rule.toHost;
      if (rule.toPort != 0) out->dialPort = rule.toPort;
      break;
    }
  }
  return true;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// ConnectionPool

struct ConnectionPool::State {
  // A connection waiting for reuse, and the moment from which it may no longer be handed out.
  struct Kept {
    std::shared_ptr<Connection> conn;
    Clock::time_point expiry;
  };
  mutable std::mutex m;
  std::deque<Kept> idle;       // oldest first
  std::deque<Kept> shortStay;  // oldest first
  // The timers and their context, made at their first use (under m) on a context whose thread
  // runs already: a pool that only ever hands out one connection starts no thread for them.
  coro::IoExecutor* timerEx = nullptr;
  std::unique_ptr<asio::steady_timer> timer;
  std::unique_ptr<asio::steady_timer> probeTimer;
  // Whether a sweep is pending, and for when. armSweep uses the pair to avoid posting again when
  // the pending sweep is early enough.
  bool armed = false;
  Clock::time_point armedFor{};

  // Call with m held. Both timers and their executor are created together, so a non-null timerEx
  // means the timers exist too.
  coro::IoExecutor* timers() {
    if (timerEx == nullptr) {
      timerEx = coro::globalIoContextPool().runningExecutor();
      timer = std::make_unique<asio::steady_timer>(timerEx->context());
      probeTimer = std::make_unique<asio::steady_timer>(timerEx->context());
    }
    return timerEx;
  }
};

ConnectionPool::ConnectionPool(std::string entry, PoolSettings settings)
    : entry_(std::move(entry)), settings_(settings), state_(std::make_shared<State>()) {}

ConnectionPool::~ConnectionPool() {
  // The timers belong to an I/O thread; let them go there.
  auto state = state_;
  std::lock_guard<std::mutex> lk(state->m);
  // No timer was ever made, so there is nothing to cancel.
  if (state->timerEx == nullptr) return;
  // The posted handler holds the state, which keeps the timers alive until they have been
  // cancelled on their own thread.
  asio::post(state->timerEx->context(), [state] {
    state->timer->cancel();
    state->probeTimer->cancel();
  });
}

std::size_t ConnectionPool::idleCount() const {
  std::lock_guard<std::mutex> lk(state_->m);
  return state_->idle.size();
}

std::size_t ConnectionPool::shortStayCount() const {
  std::lock_guard<std::mutex> lk(state_->m);
  return state_->shortStay.size();
}

// Takes the newest connection first and looks at the short-stay queue only when the idle one
// yields nothing. Expired or unusable connections met on the way are removed for good. Returns
// null when none is left.
std::shared_ptr<Connection> ConnectionPool::take() {
  std::vector<std::shared_ptr<Connection>> dropped;
  std::shared_ptr<Connection> found;
  {
    std::lock_guard<std::mutex> lk(state_->m);
    Clock::time_point now = Clock::now();
    for (std::deque<State::Kept>* q : {&state_->idle, &state_->shortStay}) {
      while (!found && !q->empty()) {
        State::Kept k = std::move(q->back());
        q->pop_back();
        if (k.expiry > now && k.conn->usableWhenIdle()) {
          found = std::move(k.conn);
        } else {
          dropped.push_back(std::move(k.conn));
        }
      }
    }
  }
  // Closed after the lock is released, so that closing does not hold up other senders.
  for (auto& c : dropped) c->close();
  return found;
}

// A null or closed connection is dropped. The first maxIdle connections get the long idleTimeout,
// further ones the shortStay time: with maxIdle 2 and two already idle, a third goes to the
// short-stay queue.
void ConnectionPool::giveBack(std::shared_ptr<Connection> conn) {
  if (!conn || !conn->isOpen()) return;
  {
    std::lock_guard<std::mutex> lk(state_->m);
    Clock::time_point now = Clock::now();
    if (state_->idle.size() < settings_.maxIdle) {
      state_->idle.push_back({std::move(conn), now + settings_.idleTimeout});
    } else {
      state_->shortStay.push_back({std::move(conn), now + settings_.shortStay});
    }
  }
  // A working connection also proves the host reachable; a pending probe sees this flag and stops.
  alive_.store(true, std::memory_order_release);
  // armSweep locks the same mutex, so it may only be called once the block above has released it.
  armSweep();
}

// Runs the sweep at the earliest expiry of the kept connections.
void ConnectionPool::armSweep() {
  std::weak_ptr<State> weak = state_;
  std::weak_ptr<ConnectionPool> self = weak_from_this();
  std::lock_guard<std::mutex> lk(state_->m);
  Clock::time_point next = Clock::time_point::max();
  // Each queue has its earliest expiry at the front, so two comparisons find the next one.
  if (!state_->idle.empty()) next = std::min(next, state_->idle.front().expiry);
  if (!state_->shortStay.empty()) next = std::min(next, state_->shortStay.front().expiry);
  if (next == Clock::time_point::max()) return;
  // A sweep due at or before `next` re-arms itself for what remains, so a second one is not
  // needed.
  if (state_->armed && state_->armedFor <= next) return;
  state_->armed = true;
  state_->armedFor = next;
  // The timer is used on its own thread only.
  asio::post(state_->timers()->context(), [weak, self, next] {
    auto st = weak.lock();
    if (!st) return;
    // Setting a new expiry cancels a wait still pending; its handler is called with an error and
    // returns without sweeping.
    st->timer->expires_at(next);
    st->timer->async_wait([self](const error_code& ec) {
      if (ec) return;
      if (auto pool = self.lock()) pool->sweep();
    });
  });
}

void ConnectionPool::sweep() {
  std::vector<std::shared_ptr<Connection>> expired;
  {
    std::lock_guard<std::mutex> lk(state_->m);
    // Cleared first, or the armSweep call at the end would take this finished sweep for a pending
    // one and arm nothing.
    state_->armed = false;
    Clock::time_point now = Clock::now();
    for (std::deque<State::Kept>* q : {&state_->idle, &state_->shortStay}) {
      // Entries were queued in time order with the same stay, so the oldest expire first.
      while (!q->empty() && q->front().expiry <= now) {
        expired.push_back(std::move(q->front().conn));
        q->pop_front();
      }
    }
  }
  for (auto& c : expired) c->close();
  armSweep();
}

// Makes connectRetries + 1 tries, and at least one if the setting is negative. On failure it
// returns null, with the last try's error in the outputs. A try that succeeds after a failed one
// may leave the earlier error there, which is why send clears them.
coro::Lazy<std::shared_ptr<Connection>> ConnectionPool::openNew(ConnSettings conn, std::error_code* error,
                                                                std::string* text) {
  thread_local std::mt19937 jitter(std::random_device{}());
  int attempts = std::max(settings_.connectRetries, 0) + 1;
  for (int i = 0; i < attempts; ++i) {
    Clock::time_point start = Clock::now();
    auto c = co_await Connection::open(entry_, conn, error, text);
    if (c) {
      opened_.fetch_add(1, std::memory_order_relaxed);
      co_return c;
    }
    // An invalid entry fails the same way each time, so it is not tried again.
    if (*error == makeError(Errc::kBadRequest)) break;
    // Nothing listens there: waiting and knocking again inside this send only delays the
    // caller's own retry, which counts this send as one failed try.
    if (*error == std::error_code(ECONNREFUSED, std::system_category())) break;
    if (i + 1 < attempts) {
      // The time the failed try took counts towards the wait. With a retryWait of 1000 ms and a
      // try of 300 ms, 700 ms are left, stretched at random to between 700 and 840 ms so that many
      // clients do not retry in step.
      auto left = settings_.retryWait - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      if (left.count() > 0) {
        double factor = std::uniform_real_distribution<double>(1.0, 1.2)(jitter);
        co_await coro::sleepFor(std::chrono::milliseconds(static_cast<int64_t>(left.count() * factor)));
      }
    }
  }
  co_return nullptr;
}

namespace {

// The entry is taken by value because the pool may be destroyed while the connection is being
// made.
coro::Lazy<bool> connectOnce(std::string entry, ConnSettings conn) {
  std::error_code ec;
  std::string text;
  auto c = co_await Connection::open(std::move(entry), conn, &ec, &text);
  if (!c) co_return false;
  c->close();
  co_return true;
}

}  // namespace

// Does nothing while an idle connection is kept, since that suggests the host still answers. The
// exchange from true to false succeeds for one caller only, so sends failing together start one
// chain of probes.
void ConnectionPool::markDead(const ConnSettings& conn) {
  if (idleCount() > 0) return;
  bool expected = true;
  if (!alive_.compare_exchange_strong(expected, false, std::memory_order_acq_rel)) return;
  scheduleProbe(conn);
}

// Tries to connect every probe interval until a try succeeds or the pool is alive again. Only
// timers and weak references wait in between, so nothing is left behind at exit.
void ConnectionPool::scheduleProbe(ConnSettings conn) {
  std::weak_ptr<ConnectionPool> weak = weak_from_this();
  std::shared_ptr<State> state = state_;
  std::chrono::milliseconds interval = settings_.probeInterval;
  coro::IoExecutor* timers = nullptr;
  {
    // timers() may create the timers, which has to happen under the lock.
    std::lock_guard<std::mutex> lk(state->m);
    timers = state->timers();
  }
  asio::post(timers->context(), [weak, state, conn, interval] {
    // A new expiry also cancels a probe wait still pending from an earlier dead spell.
    state->probeTimer->expires_after(interval);
    state->probeTimer->async_wait([weak, conn](const error_code& ec) {
      if (ec) return;
      auto self = weak.lock();
      if (!self || self->alive()) return;
      // `self` is not handed to the callback, so a running probe does not keep the pool alive; the
      // callback locks the weak pointer again and checks whether a send revived the pool
      // meanwhile.
      connectOnce(self->entry_, conn).start([weak, conn](coro::Try<bool> connected) {
        auto pool = weak.lock();
        if (!pool || pool->alive()) return;
        if (connected.hasValue() && connected.value()) {
          pool->alive_.store(true, std::memory_order_release);
        } else {
          pool->scheduleProbe(conn);
        }
      });
    });
  });
}

// Needs a pool owned by a shared_ptr, as getPool makes them. If no connection can be had, the
// result carries the connect error and `exchange` is not run.
coro::Lazy<SendResult> ConnectionPool::send(ConnSettings conn, ExchangeFunc exchange) {
  // Keeps the pool while the send runs.
  std::shared_ptr<ConnectionPool> self = shared_from_this();
  SendResult result;
  std::shared_ptr<Connection> c = take();
  if (!c) {
    c = co_await openNew(conn, &result.error, &result.errorText);
    if (!c) {
      markDead(conn);
      co_return result;
    }
  }
  result.error.clear();
  result.errorText.clear();
  result.finished = co_await exchange(*c);
  // giveBack discards the connection if the exchange left it closed.
  giveBack(std::move(c));
  co_return result;
}

namespace {

struct Registry {
  std::shared_mutex m;
  std::unordered_map<std::string, std::shared_ptr<ConnectionPool>> pools;
};

Registry& registry() {
  static Registry* r = new Registry();  // pools live until the process ends
  return *r;
}

}  // namespace

// The settings count only for the call that creates the pool; later calls for the same key get the
// existing pool with its first settings.
std::shared_ptr<ConnectionPool> getPool(const std::string& entry, const PoolSettings& settings, bool defaultTls) {
  // Pools are keyed by (TLS, host, port) and open their connections from that canonical entry, so
  // the same host named with and without a scheme shares kept connections only when TLS agrees.
  std::string key;
  if (detail::Endpoint ep; detail::parseEntry(entry, defaultTls, &ep)) {
    const bool v6 = ep.host.find(':') != std::string::npos;
    key = std::string(ep.tls ? "https://" : "http://") + (v6 ? "[" + ep.host + "]" : ep.host) + ":" +
          std::to_string(ep.port);
  } else {
    key = entry;  // never opens a connection; kept apart from every valid entry by its text
  }
  Registry& r = registry();
  {
    std::shared_lock<std::shared_mutex> lk(r.m);
    auto it = r.pools.find(key);
    if (it != r.pools.end()) return it->second;
  }
  // Built outside the exclusive lock. If another thread registered the same key in between,
  // emplace keeps that pool and this one is discarded.
  auto pool = std::make_shared<ConnectionPool>(key, settings);
  std::unique_lock<std::shared_mutex> lk(r.m);
  auto [it, inserted] = r.pools.emplace(key, pool);
  return it->second;
}

// ---------------------------------------------------------------------------------------------
// LoadBalancer

LoadBalancer::LoadBalancer(const std::vector<std::string>& entries, const PoolSettings& pool, ConnSettings conn)
    : conn_(conn) {
  pools_.reserve(entries.size());
  for (const std::string& e : entries) pools_.push_back(getPool(e, pool, conn.tls));
}

// Draws at random until a live pool turns up, at most 2n + 1 times: with three pools, the seventh
// draw is used even if it is dead. With all pools dead a send thus still tries one. Returns 0 for
// an empty list too, so send checks for that first.
std::size_t LoadBalancer::pick() {
  if (pools_.size() < 2) return 0;
  thread_local std::minstd_rand rng(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
  std::size_t n = pools_.size();
  std::size_t idx = rng() % n;
  std::size_t failures = 0;
  while (!pools_[idx]->alive()) {
    if (++failures > 2 * n) break;
    idx = rng() % n;
  }
  return idx;
}

coro::Lazy<SendResult> LoadBalancer::send(ExchangeFunc exchange) {
  if (pools_.empty()) {
    SendResult r;
    r.error = makeError(Errc::kBadRequest);
    r.errorText = "no host to send to";
    co_return r;
  }
  std::shared_ptr<ConnectionPool> pool = pools_[pick()];
  co_return co_await pool->send(conn_, std::move(exchange));
}

}  // namespace qvrt::http
