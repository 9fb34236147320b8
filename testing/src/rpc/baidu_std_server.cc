#include "testing/baidu_std_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <utility>
#include <deque>
#include <functional>
#include <future>
#include <boost/asio.hpp>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include "net/baidu_std_protocol.h"
#include "rpc_meta.pb.h"
#include "runtime/net/endpoint_health.h"
#include "testing/fake_body_pool.h"

namespace qvtest {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

namespace wire = qvrt::net::detail;

// Attachments past this are read straight into a buffer of their own (the receiver reads smaller
// ones through its fixed buffer); attachments past the second bound, which a header alone could
// announce, are left to the receiver, which sizes its buffer only as the bytes come.
constexpr std::int64_t kTargetedMin = 64 * 1024;
constexpr std::int64_t kTargetedMax = std::int64_t{256} << 20;

// A large attachment goes to a body buffer of the fakes' pool: not zero-filled, and one a handler
// let go of before when one fits, so that a body the handler does not keep costs no fresh memory.
// Set as the receiver's target once the frame's meta is in; `target` holds the buffer until the
// frame is taken (takeFrame).
void targetAttachment(wire::FrameReceiver& rx, std::string& target) {
  if (!target.empty()) return;
  thread_local qvrt::net::proto::RpcMeta scratch;
  const wire::FrameHead head = wire::peekFrameHead(rx.input(), &scratch);
  if (!head.meta || head.attachment_size <= kTargetedMin || head.attachment_size > kTargetedMax) return;
  if (wire::kBaiduStdHeaderSize + head.body_size - rx.input().size() <= static_cast<std::size_t>(kTargetedMin)) return;
  target = qvo::testing::takeBodyBuffer(static_cast<std::size_t>(head.attachment_size));
  rx.setTarget(target.data(), target.size());
}

// Takes the next whole frame off the receiver: kOk with the frame (its attachment the target's
// buffer when it was read into it), kNeedMore, or the parse failure that ends the connection.
wire::ParseResult takeFrame(wire::FrameReceiver& rx, std::string& target, wire::BaiduStdFrame* frame,
                            std::size_t maxBody) {
  std::size_t placed = 0;
  if (rx.takePlaced(frame, &placed)) {
    frame->attachment = qvrt::net::IOBuf(std::move(target));
    target.clear();
    return wire::ParseResult::kOk;
  }
  const wire::ParseResult r = wire::parseFrame(&rx.input(), frame, maxBody);
  if (r == wire::ParseResult::kOk && !target.empty()) {
    // The frame came without its target (most of it was in already): the buffer goes back.
    rx.setTarget(nullptr, 0);
    qvo::testing::recycleBodyBuffer(std::move(target));
  }
  return r;
}

// A large attachment the handler left in the request goes back to the pool for the next one.
void recycleAttachment(RpcRequest& req) {
  if (req.attachment.capacity() >= qvo::testing::kPooledBodyMin) qvo::testing::recycleBodyBuffer(std::move(req.attachment));
}

void appendBe32(std::uint32_t v, std::string* out) {
  out->push_back(static_cast<char>(v >> 24));
  out->push_back(static_cast<char>(v >> 16));
  out->push_back(static_cast<char>(v >> 8));
  out->push_back(static_cast<char>(v));
}

}  // namespace

// A piece of a reply in a connection's outbox: its own bytes or shared ones.
struct OutPart {
  std::string bytes;
  SharedBytes shared;
  std::string_view view() const { return shared.owner ? shared.view : std::string_view(bytes); }
};

struct BaiduStdServer::Impl : std::enable_shared_from_this<BaiduStdServer::Impl> {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::unique_ptr<tcp::acceptor> acceptor;
  std::uint16_t port = 0;
  std::thread thread;
  // More I/O threads for connections (ioThreads): each its own context; a connection stays on one.
  struct Lane {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::thread thread;
  };
  std::vector<std::unique_ptr<Lane>> lanes;
  std::size_t next_lane = 0;
  mutable std::mutex mu;
  std::map<std::string, Handler> handlers;
  Handler fallback;
  std::atomic<std::uint64_t> handlers_version{0};  // changes with every handler set (under mu)
  std::atomic<std::size_t> requests{0}, connections{0};
  std::atomic<bool> on_io_thread{false};
  std::atomic<bool> on_connection_thread{false};

  // Connections served by threads of their own (answerOnConnectionThreads): their sockets, which
  // stop() shuts down, and how many threads still run. A thread closes its socket and leaves the
  // set under the lock, so stop() never shuts down a descriptor that was reused.
  std::mutex blocking_mu;
  std::condition_variable blocking_cv;
  std::set<int> blocking_fds;
  std::size_t blocking_threads = 0;
  std::uint64_t blocking_generation = 0;  // bumped by stop(): ends the delays of those threads
  static inline thread_local bool on_connection_thread_now = false;

  struct Conn {
    explicit Conn(asio::io_context& io) : socket(io) {}
    tcp::socket socket;
    // A large request's attachment (a blocklet sent to the node) is read straight into a pooled
    // buffer (`target`), which the handler gets uncopied.
    qvrt::net::detail::FrameReceiver rx;
    std::string target;
    std::deque<OutPart> outbox;
    std::size_t written = 0;  // bytes of the outbox's front already on the socket
    bool writing = false;
    std::uint64_t id = 0;
  };
  // Both guarded by conns_mu: with more I/O threads, connections live on several.
  std::mutex conns_mu;
  std::set<std::shared_ptr<Conn>> conns;
  // Delayed replies of calls answered on the I/O thread; stop() cancels them.
  std::set<std::shared_ptr<asio::steady_timer>> timers;

  // Where the next accepted connection runs: the acceptor's context and the lanes in turn.
  asio::io_context& connectionContext() {
    const std::size_t k = next_lane++ % (lanes.size() + 1);
    return k == 0 ? io : lanes[k - 1]->io;
  }

  // Each call runs on a pooled thread of its own: a slow or blocked call holds up no other, and a
  // thread is started only when none is idle, so a steady stream of calls starts none. The server
  // waits for the calls before it goes away (a scripted delay ends early then), so no call
  // outlives it holding its state.
  std::mutex calls_mu;
  std::condition_variable calls_cv;
  std::condition_variable work_cv;
  bool stopping = false;
  std::size_t active_calls = 0;
  std::deque<std::function<void()>> queued;
  std::size_t idle_workers = 0;
  std::vector<std::thread> workers;

  void runCalls() {
    std::unique_lock<std::mutex> lock(calls_mu);
    for (;;) {
      ++idle_workers;
      work_cv.wait(lock, [this] { return stopping || !queued.empty(); });
      --idle_workers;
      if (queued.empty()) return;
      std::function<void()> task = std::move(queued.front());
      queued.pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
    }
  }

  void joinWorkers() {
    {
      std::lock_guard<std::mutex> lock(calls_mu);
      stopping = true;
    }
    work_cv.notify_all();
    for (auto& t : workers) t.join();
    workers.clear();
  }

  // A first start takes a free port that no channel of this process holds marked down: a port an
  // earlier server of the process left would otherwise fail calls at once until its probe revives
  // it. A restart keeps its port.
  void listen() {
    const bool fresh = port == 0;
    std::vector<std::unique_ptr<tcp::acceptor>> refused;  // held open so the next bind differs
    for (int attempt = 0;; ++attempt) {
      acceptor = std::make_unique<tcp::acceptor>(io);
      tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
      acceptor->open(ep.protocol());
      acceptor->set_option(asio::socket_base::reuse_address(true));
      acceptor->bind(ep);
      acceptor->listen();
      const auto bound = acceptor->local_endpoint().port();
      if (!fresh || attempt >= 16 || !qvrt::net::EndpointHealth::isDown("127.0.0.1:" + std::to_string(bound))) {
        port = bound;
        break;
      }
      refused.push_back(std::move(acceptor));
    }
    accept();
  }

  void accept() {
    auto c = std::make_shared<Conn>(connectionContext());
    acceptor->async_accept(c->socket, [self = shared_from_this(), c](const boost::system::error_code& ec) {
      if (ec) return;
      c->id = ++self->connections;
      boost::system::error_code ignored;
      c->socket.set_option(tcp::no_delay(true), ignored);
      if (self->on_connection_thread.load(std::memory_order_relaxed)) {
        boost::system::error_code released;
        const int fd = c->socket.release(released);
        if (!released) self->serveOnItsThread(fd, c->id);
        self->accept();
        return;
      }
      // flush() writes at once what the socket takes and waits only for the rest.
      c->socket.non_blocking(true, ignored);
      {
        std::lock_guard<std::mutex> lock(self->conns_mu);
        self->conns.insert(c);
      }
      asio::post(c->socket.get_executor(), [self, c] { self->read(c); });
      self->accept();
    });
  }

  // On the connection's I/O thread.
  void close(const std::shared_ptr<Conn>& c) {
    boost::system::error_code ignored;
    c->socket.close(ignored);
    std::lock_guard<std::mutex> lock(conns_mu);
    conns.erase(c);
  }

  void read(const std::shared_ptr<Conn>& c) {
    constexpr std::size_t kMaxBody = std::numeric_limits<std::uint32_t>::max();
    targetAttachment(c->rx, c->target);
    const auto [at, room] = c->rx.space(kMaxBody);
    c->socket.async_read_some(asio::buffer(at, room), [self = shared_from_this(), c](const boost::system::error_code& ec,
                                                                                      std::size_t n) {
      if (ec) {
        self->close(c);
        return;
      }
      c->rx.commit(n);
      for (;;) {
        wire::BaiduStdFrame frame;
        const wire::ParseResult r = takeFrame(c->rx, c->target, &frame, kMaxBody);
        if (r == wire::ParseResult::kNeedMore) break;
        if (r != wire::ParseResult::kOk) {
          self->close(c);
          return;
        }
        RpcRequest req = requestOf(frame, c->id);
        ++self->requests;
        self->dispatch(c, std::move(req));
      }
      self->read(c);
    });
  }

  // The request a frame carries; the frame's strings move into it.
  static RpcRequest requestOf(qvrt::net::detail::BaiduStdFrame& frame, std::uint64_t connection) {
    RpcRequest req;
    requestInto(frame, connection, &req);
    return req;
  }

  // The same into `req`, whose strings go to the frame in exchange: a connection that keeps both
  // hands the same memory back and forth call after call (an attachment's memory reaches the
  // input through the next frame's). A handler may leave memory in the request's strings for that.
  static void requestInto(qvrt::net::detail::BaiduStdFrame& frame, std::uint64_t connection, RpcRequest* req) {
    auto* request = frame.meta.mutable_request();
    req->service.swap(*request->mutable_service_name());
    req->method.swap(*request->mutable_method_name());
    req->correlation_id = frame.meta.correlation_id();
    req->connection = connection;
    req->has_log_id = request->has_log_id();
    req->log_id = request->log_id();
    req->compress_type = frame.meta.compress_type();
    const auto exchange = [](qvrt::net::IOBuf& from, std::string& to) {
      std::string got = from.release();
      to.swap(got);
      got.clear();
      from = qvrt::net::IOBuf(std::move(got));
    };
    exchange(frame.payload, req->payload);
    exchange(frame.attachment, req->attachment);
  }

  Handler handlerOf(const RpcRequest& req) {
    std::lock_guard<std::mutex> lock(mu);
    auto it = handlers.find(req.service + "." + req.method);
    return it != handlers.end() ? it->second : fallback;
  }

  // The handler a connection's thread used last: taken again while calls name the same method
  // and no handler was set since.
  struct KnownHandler {
    std::string service, method;
    std::uint64_t version = 0;
    bool known = false;
    Handler handler;
  };
  const Handler& handlerOf(const RpcRequest& req, KnownHandler& last) {
    const std::uint64_t version = handlers_version.load();
    if (!last.known || last.version != version || last.service != req.service || last.method != req.method) {
      last.handler = handlerOf(req);
      last.service = req.service;
      last.method = req.method;
      last.version = version;
      last.known = true;
    }
    return last.handler;
  }

  // A connection's own thread (answerOnConnectionThreads): blocking receives, each call answered
  // in turn. Ends at the peer's close, a bad frame, a write that fails, a dropped connection or
  // stop().
  void serveOnItsThread(int fd, std::uint64_t id) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      ::close(fd);
      return;
    }
    std::uint64_t generation = 0;
    {
      std::lock_guard<std::mutex> lock(blocking_mu);
      blocking_fds.insert(fd);
      ++blocking_threads;
      generation = blocking_generation;
    }
    std::thread([this, fd, id, generation] {
      on_connection_thread_now = true;
      runConnection(fd, id, generation);
      // Notified under the lock: the waiting destructor cannot free the state before this ends.
      std::lock_guard<std::mutex> lock(blocking_mu);
      blocking_fds.erase(fd);
      ::close(fd);
      --blocking_threads;
      blocking_cv.notify_all();
    }).detach();
  }

  void runConnection(int fd, std::uint64_t id, std::uint64_t generation) {
    constexpr std::size_t kMaxBody = std::numeric_limits<std::uint32_t>::max();
    wire::FrameReceiver rx;
    std::string target;
    KnownHandler last;
    // Kept for the connection's life: the frame, the request and the reply's parts reuse their
    // memory from one call to the next.
    wire::BaiduStdFrame in;
    RpcRequest req;
    std::vector<OutPart> out;
    for (;;) {
      const wire::ParseResult r = takeFrame(rx, target, &in, kMaxBody);
      if (r == wire::ParseResult::kNeedMore) {
        targetAttachment(rx, target);
        const auto [at, room] = rx.space(kMaxBody);
        const ssize_t n = ::recv(fd, at, room, 0);
        if (n > 0) {
          rx.commit(static_cast<std::size_t>(n));
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;
      }
      if (r != wire::ParseResult::kOk) return;
      requestInto(in, id, &req);
      ++requests;
      RpcReply reply = produce(req, handlerOf(req, last));
      recycleAttachment(req);
      if (reply.delay.count() > 0) {
        std::unique_lock<std::mutex> lock(blocking_mu);
        if (blocking_cv.wait_for(lock, reply.delay, [&] { return blocking_generation != generation; })) return;
      }
      if (reply.no_reply) continue;
      if (reply.drop_connection) return;
      frameInto(req, reply, &out);
      if (!sendAll(fd, out)) return;
    }
  }

  // Writes the parts whole, in order, from a blocking socket.
  static bool sendAll(int fd, const std::vector<OutPart>& parts) {
    std::size_t part = 0, done = 0;  // the part being written and how much of it went
    while (part < parts.size()) {
      std::array<iovec, 8> iov{};
      std::size_t count = 0;
      for (std::size_t i = part; i < parts.size() && count < iov.size(); ++i) {
        const std::string_view v = parts[i].view().substr(i == part ? done : 0);
        iov[count++] = {const_cast<char*>(v.data()), v.size()};
      }
      msghdr msg{};
      msg.msg_iov = iov.data();
      msg.msg_iovlen = count;
      const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      for (auto left = static_cast<std::size_t>(n); left > 0;) {
        const std::size_t rest = parts[part].view().size() - done;
        if (left < rest) {
          done += left;
          break;
        }
        left -= rest;
        ++part;
        done = 0;
      }
      while (part < parts.size() && parts[part].view().size() == done) {
        ++part;
        done = 0;
      }
    }
    return true;
  }

  // Shuts down the sockets of the connection threads; unless called from one of them, waits
  // until they have all ended.
  void stopConnectionThreads() {
    std::unique_lock<std::mutex> lock(blocking_mu);
    ++blocking_generation;
    for (int fd : blocking_fds) ::shutdown(fd, SHUT_RDWR);
    blocking_cv.notify_all();
    if (!on_connection_thread_now) blocking_cv.wait(lock, [this] { return blocking_threads == 0; });
  }

  void dispatch(const std::shared_ptr<Conn>& c, RpcRequest req) {
    Handler h = handlerOf(req);
    if (on_io_thread.load(std::memory_order_relaxed)) {
      answerHere(c, req, h);
      return;
    }
    auto task = [self = shared_from_this(), conn = c, req = std::move(req), h = std::move(h)]() mutable {
      Impl* impl = self.get();
      self->call(conn, req, h);
      conn.reset();
      self.reset();
      // Notified under the lock: the waiting destructor cannot free the state before this ends.
      std::lock_guard<std::mutex> lock(impl->calls_mu);
      --impl->active_calls;
      impl->calls_cv.notify_all();
    };
    std::lock_guard<std::mutex> lock(calls_mu);
    if (stopping) return;
    ++active_calls;
    queued.emplace_back(std::move(task));
    if (queued.size() > idle_workers) {
      workers.emplace_back([this] { runCalls(); });
    } else {
      work_cv.notify_one();
    }
  }

  static RpcReply produce(RpcRequest& req, const Handler& h) {
    if (h) return h(req);
    RpcReply reply;
    reply.error_code = 1002;
    reply.error_text = "Fail to find method=" + req.method + " of service=" + req.service;
    return reply;
  }

  // The bytes that answer req, in order: the raw bytes when scripted, else a frame's head and its
  // attachment (nothing for a drop).
  static std::vector<OutPart> frame(const RpcRequest& req, RpcReply& reply) {
    std::vector<OutPart> parts;
    frameInto(req, reply, &parts);
    return parts;
  }

  // The same into `parts`, whose first part's memory is reused: a small attachment is copied in
  // behind the frame's head (one part to send), a larger one moved or shared as its own part.
  static void frameInto(const RpcRequest& req, RpcReply& reply, std::vector<OutPart>* parts) {
    constexpr std::size_t kCopiedAttachment = 4096;
    parts->resize(1);
    OutPart& head = parts->front();
    head.shared = {};
    if (!reply.raw.empty()) {
      head.bytes = std::move(reply.raw);
      return;
    }
    if (reply.drop_connection) {
      parts->clear();
      return;
    }
    OutPart attachment;
    if (!reply.attachment.empty()) {
      attachment.bytes = std::move(reply.attachment);
    } else if (reply.shared_attachment.owner && !reply.shared_attachment.view.empty()) {
      attachment.shared = std::move(reply.shared_attachment);
    }
    const std::string_view attached = attachment.view();
    const std::size_t attachment_size = attached.size();
    // Kept by the thread and cleared for each reply: its response part keeps its memory.
    thread_local qvrt::net::proto::RpcMeta meta;
    meta.Clear();
    if (reply.error_code != 0) {
      meta.mutable_response()->set_error_code(reply.error_code);
      meta.mutable_response()->set_error_text(reply.error_text);
    }
    meta.set_correlation_id(req.correlation_id);
    if (attachment_size != 0) meta.set_attachment_size(static_cast<std::int32_t>(attachment_size));
    const std::size_t meta_size = meta.ByteSizeLong();
    const bool copied = attachment_size <= kCopiedAttachment;
    std::string& out = head.bytes;
    out.clear();
    out.reserve(12 + meta_size + reply.payload.size() + (copied ? attachment_size : 0));
    out = "PRPC";
    appendBe32(static_cast<std::uint32_t>(meta_size + reply.payload.size() + attachment_size), &out);
    appendBe32(static_cast<std::uint32_t>(meta_size), &out);
    meta.AppendToString(&out);
    out += reply.payload;
    if (copied) {
      out.append(attached);
    } else {
      parts->push_back(std::move(attachment));
    }
  }

  // On the I/O thread.
  void deliver(const std::shared_ptr<Conn>& c, std::vector<OutPart> out, bool drop) {
    if (drop) {
      close(c);
      return;
    }
    for (auto& part : out) c->outbox.push_back(std::move(part));
    flush(c);
  }

  // The handler runs on the I/O thread and the reply is written from there; a scripted delay
  // is a timer, so other calls go on meanwhile.
  void answerHere(const std::shared_ptr<Conn>& c, RpcRequest& req, const Handler& h) {
    RpcReply reply = produce(req, h);
    recycleAttachment(req);
    if (reply.no_reply) return;
    const bool drop = reply.drop_connection;
    auto out = frame(req, reply);
    if (reply.delay.count() <= 0) {
      deliver(c, std::move(out), drop);
      return;
    }
    auto timer = std::make_shared<asio::steady_timer>(c->socket.get_executor(), reply.delay);
    {
      std::lock_guard<std::mutex> lock(conns_mu);
      timers.insert(timer);
    }
    timer->async_wait([self = shared_from_this(), c, timer, out = std::move(out), drop](
                          const boost::system::error_code& ec) mutable {
      {
        std::lock_guard<std::mutex> lock(self->conns_mu);
        self->timers.erase(timer);
      }
      if (ec || !c->socket.is_open()) return;
      self->deliver(c, std::move(out), drop);
    });
  }

  void call(const std::shared_ptr<Conn>& c, RpcRequest& req, const Handler& h) {
    auto self = shared_from_this();
    RpcReply reply = produce(req, h);
    recycleAttachment(req);
    if (reply.delay.count() > 0) {
      std::unique_lock<std::mutex> lock(calls_mu);
      if (calls_cv.wait_for(lock, reply.delay, [this] { return stopping; })) return;
    }
    if (reply.no_reply) return;
    const bool drop = reply.drop_connection;
    auto out = frame(req, reply);
    asio::post(c->socket.get_executor(),
               [self, c, out = std::move(out), drop]() mutable { self->deliver(c, std::move(out), drop); });
  }

  void waitForCalls() {
    std::unique_lock<std::mutex> lock(calls_mu);
    stopping = true;
    calls_cv.notify_all();
    calls_cv.wait(lock, [this] { return active_calls == 0; });
  }

  void flush(const std::shared_ptr<Conn>& c) {
    if (c->writing) return;
    // A reply usually fits the socket's buffer: written here, no completion to run later.
    // The parts go out together (a frame's head and attachment in one write).
    while (!c->outbox.empty()) {
      std::array<asio::const_buffer, 8> parts;
      std::size_t count = 0;
      for (auto it = c->outbox.begin(); it != c->outbox.end() && count < parts.size(); ++it, ++count) {
        const std::string_view part = it->view().substr(count == 0 ? c->written : 0);
        parts[count] = asio::buffer(part.data(), part.size());
      }
      boost::system::error_code ec;
      std::size_t n = c->socket.write_some(std::span(parts.data(), count), ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) break;
      if (ec) {
        close(c);
        return;
      }
      // Drops the parts written whole; `written` keeps how much of the next one went.
      while (!c->outbox.empty() && n >= c->outbox.front().view().size() - c->written) {
        n -= c->outbox.front().view().size() - c->written;
        c->written = 0;
        c->outbox.pop_front();
      }
      c->written += n;
      if (n > 0) break;
    }
    if (c->outbox.empty()) return;
    c->writing = true;
    const std::string_view front = c->outbox.front().view();
    const std::size_t from = std::exchange(c->written, 0);
    asio::async_write(c->socket, asio::buffer(front.data() + from, front.size() - from),
                      [self = shared_from_this(), c](const boost::system::error_code& ec, std::size_t) {
                        c->writing = false;
                        if (ec) {
                          self->close(c);
                          return;
                        }
                        c->outbox.pop_front();
                        self->flush(c);
                      });
  }
};

BaiduStdServer::BaiduStdServer() : impl_(std::make_shared<Impl>()) {
  impl_->listen();
  impl_->thread = std::thread([raw = impl_.get()] { raw->io.run(); });
}

BaiduStdServer::~BaiduStdServer() {
  stop();
  impl_->waitForCalls();
  impl_->joinWorkers();
  // Let the I/O thread finish what is queued, so no handler keeps the state alive.
  impl_->work.reset();
  impl_->thread.join();
  for (auto& lane : impl_->lanes) {
    lane->work.reset();
    lane->thread.join();
  }
  impl_->io.restart();
  impl_->io.poll();
  for (auto& lane : impl_->lanes) {
    lane->io.restart();
    lane->io.poll();
  }
}

void BaiduStdServer::handle(const std::string& service, const std::string& method, Handler h) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->handlers[service + "." + method] = std::move(h);
  ++impl_->handlers_version;
}

void BaiduStdServer::fallback(Handler h) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->fallback = std::move(h);
  ++impl_->handlers_version;
}

void BaiduStdServer::answerOnIoThread(bool on) { impl_->on_io_thread = on; }
void BaiduStdServer::answerOnConnectionThreads(bool on) { impl_->on_connection_thread = on; }

void BaiduStdServer::ioThreads(int n) {
  std::promise<void> done;
  asio::post(impl_->io, [impl = impl_.get(), n, &done] {
    while (static_cast<int>(impl->lanes.size()) < n - 1) {
      auto lane = std::make_unique<Impl::Lane>();
      lane->thread = std::thread([raw = lane.get()] { raw->io.run(); });
      impl->lanes.push_back(std::move(lane));
    }
    done.set_value();
  });
  done.get_future().wait();
}

std::uint16_t BaiduStdServer::port() const { return impl_->port; }
std::string BaiduStdServer::address() const { return "127.0.0.1:" + std::to_string(impl_->port); }
std::size_t BaiduStdServer::requests() const { return impl_->requests; }
std::size_t BaiduStdServer::connections() const { return impl_->connections; }

std::size_t BaiduStdServer::openConnections() const {
  std::size_t n = 0;
  {
    std::lock_guard<std::mutex> lock(impl_->conns_mu);
    n += impl_->conns.size();
  }
  std::lock_guard<std::mutex> lock(impl_->blocking_mu);
  return n + impl_->blocking_fds.size();
}

void BaiduStdServer::stop() {
  std::promise<void> done;
  asio::post(impl_->io, [impl = impl_, &done] {
    if (impl->acceptor) {
      boost::system::error_code ignored;
      impl->acceptor->close(ignored);
      impl->acceptor.reset();
    }
    std::set<std::shared_ptr<Impl::Conn>> conns;
    std::set<std::shared_ptr<asio::steady_timer>> timers;
    {
      std::lock_guard<std::mutex> lock(impl->conns_mu);
      conns = impl->conns;
      timers = impl->timers;
    }
    // Each closed and cancelled on its own I/O thread (here, or posted to its lane); done once
    // all of them are.
    auto left = std::make_shared<std::atomic<std::size_t>>(1);
    auto one = [left, &done] {
      if (left->fetch_sub(1) == 1) done.set_value();
    };
    const auto onItsThread = [impl, left, &one](const auto& executor, auto work) {
      if (&asio::query(executor, asio::execution::context) == &static_cast<asio::execution_context&>(impl->io)) {
        return work();
      }
      left->fetch_add(1);
      asio::post(executor, [work, one] {
        work();
        one();
      });
    };
    for (auto& c : conns) onItsThread(c->socket.get_executor(), [impl, c] { impl->close(c); });
    for (auto& t : timers) onItsThread(t->get_executor(), [t] { t->cancel(); });
    one();
  });
  done.get_future().wait();
  impl_->stopConnectionThreads();
}

void BaiduStdServer::start() {
  std::promise<void> done;
  asio::post(impl_->io, [impl = impl_, &done] {
    if (!impl->acceptor) impl->listen();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace qvtest
