#include "runtime/net/channel.h"

#include <fcntl.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "net/baidu_std_protocol.h"
#include "net/net_io.h"
#include "runtime/net/controller.h"
#include "runtime/net/endpoint_health.h"
#include "runtime/net/errno.h"
#include "runtime/net/flags.h"
#include "runtime/net/socket_pool.h"

namespace qvrt::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Correlation ids are unique in the process: pooled connections carry calls of many channels.
std::atomic<std::int64_t> g_next_correlation_id{1};

enum class ConnType { kSingle, kPooled, kShort };

struct Connection;
struct OutFrame;

// A baidu_std connection as the endpoint's pool keeps it.
class PooledConnection : public PooledSocket {
 public:
  explicit PooledConnection(std::shared_ptr<Connection> c) : conn(std::move(c)) {}
  bool Usable() override;
  void Close(int code, const std::string& reason) override;
  std::shared_ptr<Connection> conn;
};

struct Pending {
  Controller* cntl = nullptr;
  google::protobuf::Message* response = nullptr;
  google::protobuf::Closure* done = nullptr;
  std::unique_ptr<asio::steady_timer> timer;
  std::chrono::steady_clock::time_point start;
  std::shared_ptr<PooledConnection> pooled;  // the pool's connection this call holds
  std::shared_ptr<SocketPool> pool;
  bool short_conn = false;
};

// The server's answer to a call: its error, else the parsed response and the attachment.
void applyReply(detail::BaiduStdFrame& frame, Controller* cntl, google::protobuf::Message* response) {
  const auto& rm = frame.meta.response();
  if (rm.error_code() != 0) {
    cntl->SetFailed(rm.error_code(), rm.error_text());
  } else if (response != nullptr &&
             !response->ParseFromArray(frame.payload.view().data(), static_cast<int>(frame.payload.size()))) {
    cntl->SetFailed(ERESPONSE, "Fail to parse response message");
  } else {
    cntl->response_attachment().swap(frame.attachment);
  }
}

// Why a reply whose frame's head is `head` is refused for a call taking at most `limit` attachment
// bytes (Controller::set_response_attachment_limit); empty while what came of it fits.
std::string overLimit(const detail::FrameHead& head, std::size_t limit) {
  if (!head.header || limit == Controller::kNoResponseLimit) return {};
  if (head.meta && head.attachment_size > 0 && static_cast<std::uint64_t>(head.attachment_size) > limit) {
    return "Reply attachment of " + std::to_string(head.attachment_size) + " bytes is longer than the " +
           std::to_string(limit) + " bytes asked";
  }
  if (head.body_size > limit + Controller::kReplyFrameOverhead) {
    return "Reply of " + std::to_string(head.body_size) + " bytes is longer than the " + std::to_string(limit) +
           " bytes asked and their frame";
  }
  return {};
}

}  // namespace

// State of one channel. Everything below runs on the RPC layer's I/O thread.
struct Channel::Impl : std::enable_shared_from_this<Channel::Impl> {
  ChannelOptions options;
  ConnType type = ConnType::kSingle;
  std::string host, port, endpoint;
  asio::io_context& io = detail::netIo();
  std::shared_ptr<Connection> conn;  // the shared connection ("single")
  std::shared_ptr<SocketPool> pool;  // "pooled"
  std::atomic<std::uint64_t> received{0};  // bytes read off its connections

  std::size_t maxBody() const {
    return std::min<std::size_t>(options.max_body_size, static_cast<std::size_t>(flags::max_body_size.load()));
  }
  void finish(Pending p);
  void failAll(std::shared_ptr<Connection> c, int code, const std::string& text);
  void start(std::int64_t cid, Pending p, OutFrame frame);
  std::shared_ptr<Connection> newConnection();
  void connect(const std::shared_ptr<Connection>& c);
  void flush(const std::shared_ptr<Connection>& c);
  void read(const std::shared_ptr<Connection>& c);
  void deliver(const std::shared_ptr<Connection>& c, detail::BaiduStdFrame& frame);
  // Fails the call of the frame at the front, and closes the connection, once the frame's head
  // shows it longer than the call takes; true then.
  bool refuseOverlong(const std::shared_ptr<Connection>& c);
  void release(const std::shared_ptr<Connection>& c, Pending& p, bool reusable);

  // Calls of BlockingCallScope: the exchange on the caller's thread over a connection whose
  // receives block (up to the receive time-out last set on it) and whose sends never do. At most
  // options.max_caller_thread_connections are open; idle ones close after the idle time-out.
  struct BlockingConnection {
    int fd = -1;
    int recv_timeout_ms = 0;  // 0: receives wait without a time-out
    std::chrono::steady_clock::time_point idle_since;
  };
  mutable std::mutex blocking_mu;
  // Connections waiting for the next caller-thread call, the longest idle first.
  std::vector<BlockingConnection> blocking_idle;
  std::size_t blocking_open = 0;  // idle and in use
  bool blocking_sweep_armed = false;
  std::unique_ptr<asio::steady_timer> blocking_sweep;  // on the I/O thread only
  ~Impl();
  // False, with nothing done, when every caller-thread connection is in use.
  bool callOnCallerThread(std::int64_t cid, Controller* cntl, google::protobuf::Message* response, const OutFrame& frame);
  // An idle connection, else a slot for a new one (fd -1); false when every one is in use.
  bool takeBlockingConnection(BlockingConnection* out);
  void returnBlockingConnection(BlockingConnection c);
  void closeBlockingConnection(int fd);
  // Takes the idle connections past the idle time-out off the list (under blocking_mu).
  void takeExpiredLocked(std::chrono::steady_clock::time_point now, std::vector<int>* expired);
  void armBlockingSweep();
  int connectBlocking(std::chrono::steady_clock::time_point deadline, std::string* error);
};

namespace {

// The most parts one gathered send takes (well below IOV_MAX).
constexpr std::size_t kMaxIov = 64;

// One frame to write: its bytes, or the bytes before the lent pieces, the lent pieces (kept by
// their owner, not copied) and the bytes after them.
struct OutFrame {
  std::string head;
  LentBytes lent;
  std::string tail;
  std::size_t size() const { return head.size() + lent.size() + tail.size(); }
  // Every part in the order it goes out; a frame of at most one lent piece (every call but a
  // blocklet lent piece by piece) lists them without allocating.
  struct Parts {
    std::array<std::string_view, 3> few{};
    std::vector<std::string_view> many;
    std::size_t size() const { return many.empty() ? few.size() : many.size(); }
    const std::string_view& operator[](std::size_t i) const { return many.empty() ? few[i] : many[i]; }
  };
  Parts parts() const {
    Parts all;
    if (lent.count() <= 1) {
      all.few = {head, lent.count() == 0 ? std::string_view() : lent.piece(0), tail};
      return all;
    }
    all.many.reserve(lent.count() + 2);
    all.many.emplace_back(head);
    lent.forEach([&](std::string_view piece) { all.many.push_back(piece); });
    all.many.emplace_back(tail);
    return all;
  }
};

struct Connection {
  explicit Connection(asio::io_context& io) : socket(io) {}
  tcp::socket socket;
  std::weak_ptr<Channel::Impl> owner;
  bool connected = false;
  std::atomic<bool> closed{false};
  std::map<std::int64_t, Pending> pending;
  std::deque<OutFrame> outbox;  // frames waiting for the connection or the writer
  std::size_t unwritten = 0;
  bool writing = false;
  detail::FrameReceiver rx;
  bool head_checked = false;  // the frame at the front of rx passed refuseOverlong
  proto::RpcMeta head_meta;   // its meta as refuseOverlong read it
};

bool PooledConnection::Usable() { return !conn->closed.load() && conn->pending.empty(); }

void PooledConnection::Close(int code, const std::string& reason) {
  auto c = conn;
  asio::post(detail::netIo(), [c, code, reason] {
    if (auto owner = c->owner.lock()) {
      owner->failAll(c, code, reason);
    } else if (!c->closed.exchange(true)) {
      boost::system::error_code ignored;
      c->socket.close(ignored);
    }
  });
}

}  // namespace

void Channel::Impl::finish(Pending p) {
  if (p.timer) p.timer->cancel();
  p.cntl->set_latency_us(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - p.start).count());
  if (p.done != nullptr) p.done->Run();
}

// Gives a call's connection back where it came from.
void Channel::Impl::release(const std::shared_ptr<Connection>& c, Pending& p, bool reusable) {
  if (p.pooled) {
    if (reusable && !c->closed.load()) {
      p.pool->ReturnSocket(std::move(p.pooled));
    } else {
      p.pool->Discard(p.pooled);
      p.pooled.reset();
      if (!c->closed.load()) failAll(c, ECLOSE, "closed after a failed call");
    }
  } else if (p.short_conn) {
    failAll(c, ECLOSE, "short connection done");
  }
}

void Channel::Impl::failAll(std::shared_ptr<Connection> c, int code, const std::string& text) {
  if (c->closed.exchange(true)) return;
  boost::system::error_code ignored;
  c->socket.close(ignored);
  if (conn == c) conn.reset();
  auto pending = std::move(c->pending);
  c->pending.clear();
  c->outbox.clear();
  c->unwritten = 0;
  for (auto& [cid, p] : pending) {
    p.cntl->SetFailed(code, text);
    if (p.pooled) p.pool->Discard(p.pooled);
    finish(std::move(p));
  }
}

std::shared_ptr<Connection> Channel::Impl::newConnection() {
  auto c = std::make_shared<Connection>(io);
  c->owner = weak_from_this();
  connect(c);
  return c;
}

void Channel::Impl::start(std::int64_t cid, Pending p, OutFrame frame) {
  p.cntl->set_remote_side(endpoint);
  if (EndpointHealth::isDown(endpoint)) {
    p.cntl->SetFailed(EHOSTDOWN, "Not connected to " + endpoint + " yet");
    finish(std::move(p));
    return;
  }
  std::shared_ptr<Connection> c;
  switch (type) {
    case ConnType::kSingle:
      if (!conn) conn = newConnection();
      c = conn;
      break;
    case ConnType::kPooled: {
      auto sock = pool->GetSocket(p.cntl->shared_auth_context(), [this] {
        return std::make_shared<PooledConnection>(newConnection());
      });
      p.pooled = std::static_pointer_cast<PooledConnection>(sock);
      p.pool = pool;
      c = p.pooled->conn;
      break;
    }
    case ConnType::kShort:
      c = newConnection();
      p.short_conn = true;
      break;
  }
  if (c->unwritten > 0 &&
      static_cast<std::int64_t>(c->unwritten + frame.size()) > flags::socket_max_unwritten_bytes.load()) {
    p.cntl->SetFailed(EOVERCROWDED, errorText(EOVERCROWDED));
    release(c, p, true);
    finish(std::move(p));
    return;
  }
  const std::int64_t timeout = p.cntl->timeout_ms() >= 0 ? p.cntl->timeout_ms() : options.timeout_ms;
  if (timeout >= 0) {
    p.timer = std::make_unique<asio::steady_timer>(io, std::chrono::milliseconds(timeout));
    p.timer->async_wait([self = shared_from_this(), c, cid](const boost::system::error_code& ec) {
      if (ec) return;
      auto it = c->pending.find(cid);
      if (it == c->pending.end()) return;
      Pending timed_out = std::move(it->second);
      c->pending.erase(it);
      timed_out.timer.reset();
      timed_out.cntl->SetFailed(ERPCTIMEDOUT, errorText(ERPCTIMEDOUT));
      // A late reply must not reach the next user of a connection of its own.
      self->release(c, timed_out, false);
      self->finish(std::move(timed_out));
    });
  }
  p.cntl->set_request_sent(true);
  c->unwritten += frame.size();
  c->pending.emplace(cid, std::move(p));
  c->outbox.push_back(std::move(frame));
  if (c->connected) flush(c);
}

void Channel::Impl::connect(const std::shared_ptr<Connection>& c) {
  auto resolver = std::make_shared<tcp::resolver>(io);
  auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(options.connect_timeout_ms));
  timer->async_wait([c](const boost::system::error_code& ec) {
    if (!ec && !c->connected) {
      boost::system::error_code ignored;
      c->socket.close(ignored);
    }
  });
  resolver->async_resolve(host, port, [self = shared_from_this(), c, resolver, timer](
                                          const boost::system::error_code& ec, tcp::resolver::results_type results) {
    if (ec) {
      timer->cancel();
      EndpointHealth::markDown(self->endpoint);
      self->failAll(c, EHOSTDOWN, "Fail to resolve " + self->host + ": " + ec.message());
      return;
    }
    asio::async_connect(c->socket, results, [self, c, timer](const boost::system::error_code& ec2, const tcp::endpoint&) {
      timer->cancel();
      if (c->closed.load()) return;
      if (ec2) {
        EndpointHealth::markDown(self->endpoint);
        self->failAll(c, EHOSTDOWN, "Fail to connect " + self->endpoint + ": " + ec2.message());
        return;
      }
      c->connected = true;
      boost::system::error_code ignored;
      c->socket.set_option(tcp::no_delay(true), ignored);
      self->flush(c);
      self->read(c);
    });
  });
}

void Channel::Impl::flush(const std::shared_ptr<Connection>& c) {
  if (c->writing || c->outbox.empty() || c->closed.load()) return;
  c->writing = true;
  auto written = [self = shared_from_this(), c](const boost::system::error_code& ec, std::size_t) {
    c->writing = false;
    if (ec) {
      self->failAll(c, EFAILEDSOCKET, "Fail to write to " + self->endpoint + ": " + ec.message());
      return;
    }
    if (c->outbox.empty()) return;  // failed meanwhile
    c->unwritten -= std::min(c->unwritten, c->outbox.front().size());
    c->outbox.pop_front();
    self->flush(c);
  };
  const auto parts = c->outbox.front().parts();
  if (parts.many.empty()) {
    const std::array<asio::const_buffer, 3> few{asio::buffer(parts.few[0].data(), parts.few[0].size()),
                                                asio::buffer(parts.few[1].data(), parts.few[1].size()),
                                                asio::buffer(parts.few[2].data(), parts.few[2].size())};
    asio::async_write(c->socket, few, std::move(written));
    return;
  }
  std::vector<asio::const_buffer> many;
  many.reserve(parts.size());
  for (const auto part : parts.many) many.push_back(asio::buffer(part.data(), part.size()));
  asio::async_write(c->socket, many, std::move(written));
}

void Channel::Impl::read(const std::shared_ptr<Connection>& c) {
  const auto [at, room] = c->rx.space(maxBody());
  c->socket.async_read_some(asio::buffer(at, room), [self = shared_from_this(), c](const boost::system::error_code& ec,
                                                                                 std::size_t n) {
    if (ec) {
      self->failAll(c, EFAILEDSOCKET, "The connection to " + self->endpoint + " was closed: " + ec.message());
      return;
    }
    self->received.fetch_add(n, std::memory_order_relaxed);
    c->rx.commit(n);
    for (;;) {
      if (self->refuseOverlong(c)) return;
      detail::BaiduStdFrame frame;
      const auto r = detail::parseFrame(&c->rx.input(), &frame, self->maxBody());
      if (r == detail::ParseResult::kNeedMore) break;
      if (r != detail::ParseResult::kOk) {
        self->failAll(c, EFAILEDSOCKET, "Bad reply from " + self->endpoint + ": " + detail::parseResultText(r));
        return;
      }
      c->head_checked = false;
      self->deliver(c, frame);
      if (c->closed.load()) return;
    }
    self->read(c);
  });
}

bool Channel::Impl::refuseOverlong(const std::shared_ptr<Connection>& c) {
  if (c->head_checked) return false;
  const detail::FrameHead head = detail::peekFrameHead(c->rx.input(), &c->head_meta);
  if (!head.header) return false;
  if (head.meta) {
    c->head_checked = true;
    auto it = c->pending.find(head.correlation_id);
    if (it == c->pending.end()) return false;  // the call ended (timed out): the frame is dropped
    const std::string why = overLimit(head, it->second.cntl->response_attachment_limit());
    if (why.empty()) return false;
    Pending p = std::move(it->second);
    c->pending.erase(it);
    p.cntl->SetFailed(ERESPONSE, why + " from " + endpoint);
    release(c, p, false);
    finish(std::move(p));
    failAll(c, EFAILEDSOCKET, "Bad reply from " + endpoint + ": " + why);
    return true;
  }
  // Its meta (so its call) is still to come: refused at once when no call out on the connection
  // takes a frame of that size.
  std::size_t most = 0;
  for (const auto& [cid, p] : c->pending) most = std::max(most, p.cntl->response_attachment_limit());
  const std::string why = c->pending.empty() ? std::string() : overLimit(head, most);
  if (why.empty()) return false;
  failAll(c, ERESPONSE, why + " from " + endpoint);
  return true;
}

void Channel::Impl::deliver(const std::shared_ptr<Connection>& c, detail::BaiduStdFrame& frame) {
  const std::int64_t cid = frame.meta.correlation_id();
  auto it = c->pending.find(cid);
  if (it == c->pending.end()) return;  // the call already ended (timed out)
  Pending p = std::move(it->second);
  c->pending.erase(it);
  applyReply(frame, p.cntl, p.response);
  // The server answered: the connection can carry another call.
  release(c, p, true);
  finish(std::move(p));
}

namespace {

thread_local bool tls_blocking_calls = false;

using SteadyTime = std::chrono::steady_clock::time_point;

// Milliseconds for poll(2) until the deadline (-1: none; 0 once it has passed).
int pollWait(SteadyTime deadline) {
  if (deadline == SteadyTime::max()) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<std::int64_t>(left.count() + 1, 1 << 30));
}

// Waits until fd is ready for `events`; 1 ready, 0 at the deadline, -1 on an error (errno set).
int waitFor(int fd, short events, SteadyTime deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, pollWait(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) {
      if (pollWait(deadline) == 0) return 0;
      continue;  // woken before the deadline
    }
    return 1;
  }
}

// A kept connection is reusable when nothing is readable on it: no end of file and no stray bytes.
bool idleConnectionUsable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

}  // namespace

BlockingCallScope::BlockingCallScope() : outer_(tls_blocking_calls) { tls_blocking_calls = true; }
BlockingCallScope::~BlockingCallScope() { tls_blocking_calls = outer_; }
bool BlockingCallScope::active() { return tls_blocking_calls; }

Channel::Impl::~Impl() {
  for (const auto& c : blocking_idle) ::close(c.fd);
}

void Channel::Impl::takeExpiredLocked(SteadyTime now, std::vector<int>* expired) {
  const std::int64_t limit = options.caller_thread_idle_timeout_ms;
  if (limit <= 0) return;
  auto end = blocking_idle.begin();
  while (end != blocking_idle.end() && now - end->idle_since >= std::chrono::milliseconds(limit)) ++end;
  for (auto it = blocking_idle.begin(); it != end; ++it) expired->push_back(it->fd);
  blocking_open -= static_cast<std::size_t>(end - blocking_idle.begin());
  blocking_idle.erase(blocking_idle.begin(), end);
}

bool Channel::Impl::takeBlockingConnection(BlockingConnection* out) {
  std::vector<int> expired;
  bool taken = false;
  for (;;) {
    BlockingConnection c;
    {
      std::lock_guard<std::mutex> lock(blocking_mu);
      takeExpiredLocked(std::chrono::steady_clock::now(), &expired);
      if (blocking_idle.empty()) {
        if (blocking_open < options.max_caller_thread_connections) {
          ++blocking_open;
          *out = BlockingConnection{};
          taken = true;
        }
        break;
      }
      c = blocking_idle.back();
      blocking_idle.pop_back();
    }
    if (idleConnectionUsable(c.fd)) {
      *out = c;
      taken = true;
      break;
    }
    closeBlockingConnection(c.fd);
  }
  for (int fd : expired) ::close(fd);
  return taken;
}

void Channel::Impl::closeBlockingConnection(int fd) {
  if (fd >= 0) ::close(fd);
  std::lock_guard<std::mutex> lock(blocking_mu);
  --blocking_open;
}

void Channel::Impl::returnBlockingConnection(BlockingConnection c) {
  c.idle_since = std::chrono::steady_clock::now();
  bool arm = false;
  {
    std::lock_guard<std::mutex> lock(blocking_mu);
    blocking_idle.push_back(c);
    if (options.caller_thread_idle_timeout_ms > 0 && !blocking_sweep_armed) {
      blocking_sweep_armed = true;
      arm = true;
    }
  }
  if (!arm) return;
  asio::post(io, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->armBlockingSweep();
  });
}

// On the I/O thread: closes the idle connections whose time is up when the longest idle one's is,
// and waits again while any are open (those in use may be back idle by then: the calls that
// return them need not arm the sweep again).
void Channel::Impl::armBlockingSweep() {
  SteadyTime at;
  {
    std::lock_guard<std::mutex> lock(blocking_mu);
    if (blocking_open == 0) {
      blocking_sweep_armed = false;
      return;
    }
    const auto idleTime = std::chrono::milliseconds(options.caller_thread_idle_timeout_ms);
    at = (blocking_idle.empty() ? std::chrono::steady_clock::now() : blocking_idle.front().idle_since) + idleTime;
  }
  if (!blocking_sweep) blocking_sweep = std::make_unique<asio::steady_timer>(io);
  blocking_sweep->expires_at(at);
  blocking_sweep->async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    if (ec) return;
    auto self = weak.lock();
    if (!self) return;
    std::vector<int> expired;
    {
      std::lock_guard<std::mutex> lock(self->blocking_mu);
      self->takeExpiredLocked(std::chrono::steady_clock::now(), &expired);
    }
    for (int fd : expired) ::close(fd);
    self->armBlockingSweep();
  });
}

int Channel::Impl::connectBlocking(SteadyTime deadline, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    *error = "Fail to resolve " + host + ": " + ::gai_strerror(rc);
    return -1;
  }
  const auto connectDeadline =
      std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(options.connect_timeout_ms));
  int fd = -1;
  *error = "no address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      *error = std::strerror(errno);
      continue;
    }
    int err = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
      const int ready = waitFor(fd, POLLOUT, connectDeadline);
      socklen_t len = sizeof err;
      if (ready == 0) {
        err = ETIMEDOUT;
      } else if (ready < 0) {
        err = errno;
      } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        err = errno;
      }
    }
    if (err == 0) break;
    *error = std::strerror(err);
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  if (fd >= 0) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Receives wait in recv itself (no poll before each); sends pass MSG_DONTWAIT.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      *error = std::strerror(errno);
      ::close(fd);
      fd = -1;
    }
  }
  return fd;
}

namespace {

// Milliseconds a receive may wait for the deadline, rounded up (-1: no deadline; 0 once it has passed).
int receiveWait(SteadyTime deadline) {
  if (deadline == SteadyTime::max()) return -1;
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= SteadyTime::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<std::int64_t>(ms, 1 << 30));
}

// Makes the receive time-out of fd at most `wait_ms` (as receiveWait gives it: -1 none), keeping the
// one already set when it is not above that and not below half of it, so calls with the same
// time-out set it once per connection. A receive that times out early is tried again.
bool limitReceiveWait(int fd, int& recv_timeout_ms, int wait_ms) {
  int want = recv_timeout_ms;
  if (wait_ms < 0) {
    want = 0;
  } else if (recv_timeout_ms <= 0 || recv_timeout_ms > wait_ms || recv_timeout_ms < wait_ms / 2) {
    want = std::max(1, wait_ms - wait_ms / 16);
  }
  if (want == recv_timeout_ms) return true;
  timeval tv{want / 1000, (want % 1000) * 1000};
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
  recv_timeout_ms = want;
  return true;
}

}  // namespace

bool Channel::Impl::callOnCallerThread(std::int64_t cid, Controller* cntl, google::protobuf::Message* response,
                                       const OutFrame& frame) {
  const auto start = std::chrono::steady_clock::now();
  auto finishCall = [&] {
    cntl->set_latency_us(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    return true;
  };
  if (EndpointHealth::isDown(endpoint)) {
    cntl->set_remote_side(endpoint);
    cntl->SetFailed(EHOSTDOWN, "Not connected to " + endpoint + " yet");
    return finishCall();
  }
  BlockingConnection conn;
  if (!takeBlockingConnection(&conn)) return false;
  cntl->set_remote_side(endpoint);
  const std::int64_t timeout = cntl->timeout_ms() >= 0 ? cntl->timeout_ms() : options.timeout_ms;
  const SteadyTime deadline = timeout >= 0 ? start + std::chrono::milliseconds(timeout) : SteadyTime::max();
  int& fd = conn.fd;
  if (fd < 0) {
    std::string error;
    fd = connectBlocking(deadline, &error);
    if (fd < 0) {
      closeBlockingConnection(-1);
      EndpointHealth::markDown(endpoint);
      cntl->SetFailed(EHOSTDOWN, "Fail to connect " + endpoint + ": " + error);
      return finishCall();
    }
  }
  cntl->set_request_sent(true);
  // Any failure below closes the connection: its stream is no longer known to be in step.
  auto fail = [&](int code, const std::string& text) {
    closeBlockingConnection(fd);
    cntl->SetFailed(code, text);
    return finishCall();
  };
  // The frame's parts go out in order in gathered sends, the lent pieces from their owner's
  // bytes: nothing is copied into a frame of its own.
  const auto parts = frame.parts();
  std::size_t part = 0;  // the part being sent, and how much of it went
  std::size_t partSent = 0;
  std::array<iovec, kMaxIov> iov{};
  for (;;) {
    std::size_t count = 0;
    for (std::size_t i = part; i < parts.size() && count < iov.size(); ++i) {
      const std::size_t from = i == part ? partSent : 0;
      if (parts[i].size() > from) iov[count++] = {const_cast<char*>(parts[i].data() + from), parts[i].size() - from};
    }
    if (count == 0) break;
    msghdr msg{};
    msg.msg_iov = iov.data();
    msg.msg_iovlen = count;
    const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      for (auto left = static_cast<std::size_t>(n); left > 0 && part < parts.size();) {
        const std::size_t rest = parts[part].size() - partSent;
        if (left < rest) {
          partSent += left;
          break;
        }
        left -= rest;
        ++part;
        partSent = 0;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int ready = waitFor(fd, POLLOUT, deadline);
      if (ready == 0) return fail(ERPCTIMEDOUT, errorText(ERPCTIMEDOUT));
      if (ready > 0) continue;
    }
    return fail(EFAILEDSOCKET, "Fail to write to " + endpoint + ": " + std::strerror(errno));
  }
  detail::FrameReceiver rx;
  rx.setTarget(cntl->response_attachment_target(), cntl->response_attachment_target_size());
  detail::BaiduStdFrame reply;
  std::size_t placed = 0;
  const std::size_t limit = cntl->response_attachment_limit();
  for (;;) {
    if (rx.takePlaced(&reply, &placed)) break;
    if (limit != Controller::kNoResponseLimit) {
      const std::string why = overLimit(detail::peekFrameHead(rx.input(), &reply.meta), limit);
      if (!why.empty()) return fail(ERESPONSE, why + " from " + endpoint);
    }
    const auto r = detail::parseFrame(&rx.input(), &reply, maxBody());
    if (r == detail::ParseResult::kOk) break;
    if (r != detail::ParseResult::kNeedMore) {
      return fail(EFAILEDSOCKET, "Bad reply from " + endpoint + ": " + detail::parseResultText(r));
    }
    // The wait and the read in one call: recv blocks up to the receive time-out.
    const int wait = receiveWait(deadline);
    if (wait == 0) return fail(ERPCTIMEDOUT, errorText(ERPCTIMEDOUT));
    if (!limitReceiveWait(fd, conn.recv_timeout_ms, wait)) {
      return fail(EFAILEDSOCKET, "The connection to " + endpoint + " was closed: " + std::strerror(errno));
    }
    const auto [at, room] = rx.space(maxBody());
    const ssize_t n = ::recv(fd, at, room, 0);
    if (n > 0) {
      received.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
      rx.commit(static_cast<std::size_t>(n));
    } else if (n == 0) {
      return fail(EFAILEDSOCKET, "The connection to " + endpoint + " was closed: End of file");
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return fail(EFAILEDSOCKET, "The connection to " + endpoint + " was closed: " + std::strerror(errno));
    }
  }
  if (reply.meta.correlation_id() != cid || !rx.input().empty()) {
    return fail(EFAILEDSOCKET, "Bad reply from " + endpoint + ": not the reply of this call");
  }
  applyReply(reply, cntl, response);
  if (!cntl->Failed()) cntl->set_response_attachment_placed(placed);
  // The server answered: the connection can carry another call.
  returnBlockingConnection(conn);
  return finishCall();
}

Channel::Channel() = default;

Channel::~Channel() {
  if (!impl_) return;
  // Fail what is still out on the shared connection; pooled connections belong to their pool.
  auto fail = [impl = impl_] {
    if (impl->conn) impl->failAll(impl->conn, ECANCELED, "The channel was destroyed");
  };
  if (detail::onNetIoThread()) {
    fail();
    return;
  }
  std::promise<void> ran;
  asio::post(impl_->io, [&] {
    fail();
    ran.set_value();
  });
  ran.get_future().wait();
}

const ChannelOptions& Channel::options() const { return impl_->options; }

namespace {

// One server: a host name or IP literal (IPv6 in brackets, already removed) and a port number.
// A list of addresses or any other text is refused.
bool validHostAndPort(const std::string& host, const std::string& port, bool bracketed) {
  if (host.empty() || port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  const int p = std::stoi(port);
  if (p < 1 || p > 65535) return false;
  for (char c : host) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alnum || c == '.' || c == '-' || (c == '_' && !bracketed) || (c == ':' && bracketed)) continue;
    return false;
  }
  return true;
}

}  // namespace

int Channel::Init(const std::string& server_addr_and_port, const ChannelOptions* options) {
  auto impl = std::make_shared<Impl>();
  if (options != nullptr) impl->options = *options;
  if (impl->options.protocol != "baidu_std" || impl->options.use_rdma) return -1;
  const std::string& ct = impl->options.connection_type;
  if (ct.empty() || ct == "single") {
    impl->type = ConnType::kSingle;
  } else if (ct == "pooled") {
    impl->type = ConnType::kPooled;
  } else if (ct == "short") {
    impl->type = ConnType::kShort;
  } else {
    return -1;
  }
  const auto colon = server_addr_and_port.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == server_addr_and_port.size()) return -1;
  impl->host = server_addr_and_port.substr(0, colon);
  impl->port = server_addr_and_port.substr(colon + 1);
  impl->endpoint = server_addr_and_port;
  const bool bracketed = impl->host.size() > 2 && impl->host.front() == '[' && impl->host.back() == ']';
  if (bracketed) impl->host = impl->host.substr(1, impl->host.size() - 2);
  if (!validHostAndPort(impl->host, impl->port, bracketed)) return -1;
  if (impl->type == ConnType::kPooled) impl->pool = SocketPool::forEndpoint("baidu_std://" + impl->endpoint);
  impl_ = std::move(impl);
  return 0;
}

std::size_t Channel::callerThreadConnections() const {
  if (!impl_) return 0;
  std::lock_guard<std::mutex> lock(impl_->blocking_mu);
  return impl_->blocking_open;
}

std::uint64_t Channel::bytesReceived() const { return impl_ ? impl_->received.load() : 0; }

int Channel::CheckHealth() { return impl_ && !EndpointHealth::isDown(impl_->endpoint) ? 0 : -1; }

void Channel::Describe(std::ostream& os, bool) const {
  os << "Channel[" << (impl_ ? impl_->endpoint : std::string("uninitialized")) << "]";
}


void Channel::CallMethod(const google::protobuf::MethodDescriptor* method, google::protobuf::RpcController* controller,
                         const google::protobuf::Message* request, google::protobuf::Message* response,
                         google::protobuf::Closure* done) {
  auto* cntl = static_cast<Controller*>(controller);
  auto fail = [&](int code, const std::string& text) {
    cntl->SetFailed(code, text);
    if (done != nullptr) done->Run();
  };
  if (!impl_) return fail(EINVAL, "Channel is not initialized");
  if (method == nullptr) return fail(EREQUEST, "No method to call");
  if (done == nullptr && detail::onNetIoThread()) {
    return fail(EINVAL, "A synchronous call on the RPC I/O thread would wait for itself");
  }
  std::string payload;
  if (request != nullptr && !request->SerializeToString(&payload)) return fail(EREQUEST, "Fail to serialize request");
  const std::int64_t cid = g_next_correlation_id.fetch_add(1);
  // Kept by the thread and cleared for each call: its request part and names keep their memory.
  thread_local proto::RpcMeta meta;
  meta.Clear();
  meta.mutable_request()->set_service_name(method->service()->full_name());
  meta.mutable_request()->set_method_name(method->name());
  if (cntl->has_log_id()) meta.mutable_request()->set_log_id(cntl->log_id());
  meta.set_correlation_id(cid);
  IOBuf frame;
  const std::size_t payload_size = payload.size();
  const std::size_t lent = cntl->lent_request_size();
  const std::size_t attachment_size = lent + cntl->request_attachment().size();
  const bool written = lent == 0
                           ? detail::writeFrame(&meta, IOBuf(std::move(payload)), cntl->request_attachment(), &frame)
                           : detail::writeFrameHead(&meta, IOBuf(std::move(payload)), attachment_size, &frame);
  if (!written) {
    return fail(EREQUEST, "Request of " + std::to_string(payload_size) + " bytes with an attachment of " +
                              std::to_string(attachment_size) +
                              " bytes does not fit a baidu_std frame (body at most 4 GiB, attachment at most 2 GiB)");
  }
  OutFrame out;
  out.head = frame.release();
  if (lent != 0) {
    out.lent = cntl->lent_request();
    out.tail = cntl->request_attachment().to_string();
  }

  if (done == nullptr && BlockingCallScope::active() && impl_->type != ConnType::kShort &&
      cntl->auth_context() == nullptr && cntl->shared_auth_context() == nullptr &&
      impl_->callOnCallerThread(cid, cntl, response, out)) {
    return;
  }
  detail::SyncDone sync;
  Pending p;
  p.cntl = cntl;
  p.response = response;
  p.done = done != nullptr ? done : &sync;
  p.start = std::chrono::steady_clock::now();
  asio::post(impl_->io, [impl = impl_, cid, p = std::make_shared<Pending>(std::move(p)),
                         f = std::make_shared<OutFrame>(std::move(out))]() mutable {
    impl->start(cid, std::move(*p), std::move(*f));
  });
  if (done == nullptr) sync.wait();
}

}  // namespace qvrt::net
