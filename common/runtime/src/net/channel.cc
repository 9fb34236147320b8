#include "runtime/net/channel.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <atomic>
#include <utility>
#include <boost/asio.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "net/baidu_std_protocol.h"
#include "runtime/net/controller.h"
#include "runtime/net/errno.h"

namespace qvrt::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

struct Pending {
  Controller* cntl = nullptr;
  google::protobuf::Message* response = nullptr;
  google::protobuf::Closure* done = nullptr;
  std::unique_ptr<asio::steady_timer> timer;
  std::chrono::steady_clock::time_point start;
};

}  // namespace

struct Channel::Impl : std::enable_shared_from_this<Channel::Impl> {
  ChannelOptions options;
  std::string host, port;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::thread thread;
  std::atomic<std::int64_t> next_id{1};

  // Owned by the I/O thread.
  struct Connection {
    explicit Connection(asio::io_context& io) : socket(io) {}
    tcp::socket socket;
    bool connected = false;
    bool closed = false;
    std::map<std::int64_t, Pending> pending;
    std::deque<std::string> outbox;  // frames waiting for the connection or the writer
    bool writing = false;
    IOBuf input;
    char buf[64 * 1024];
  };
  std::shared_ptr<Connection> conn;

  ~Impl() {
    if (thread.joinable()) thread.detach();
  }

  void finish(Pending p, std::int64_t /*cid*/) {
    if (p.timer) p.timer->cancel();
    p.cntl->set_latency_us(std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - p.start)
                               .count());
    if (p.done != nullptr) p.done->Run();
  }

  void failAll(std::shared_ptr<Connection> c, int code, const std::string& text) {
    if (c->closed) return;
    c->closed = true;
    boost::system::error_code ignored;
    c->socket.close(ignored);
    if (conn == c) conn.reset();
    auto pending = std::move(c->pending);
    c->pending.clear();
    for (auto& [cid, p] : pending) {
      p.cntl->SetFailed(code, text);
      finish(std::move(p), cid);
    }
  }

  void start(std::int64_t cid, Pending p, std::string frame) {
    if (!conn) {
      conn = std::make_shared<Connection>(io);
      connect(conn);
    }
    auto c = conn;
    p.cntl->set_remote_side(host + ":" + port);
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
        self->finish(std::move(timed_out), cid);
      });
    }
    c->pending.emplace(cid, std::move(p));
    c->outbox.push_back(std::move(frame));
    if (c->connected) flush(c);
  }

  void connect(const std::shared_ptr<Connection>& c) {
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
        self->failAll(c, EHOSTDOWN, "Fail to resolve " + self->host + ": " + ec.message());
        return;
      }
      asio::async_connect(c->socket, results, [self, c, timer](const boost::system::error_code& ec2, const tcp::endpoint&) {
        timer->cancel();
        if (ec2) {
          self->failAll(c, EHOSTDOWN, "Fail to connect " + self->host + ":" + self->port + ": " + ec2.message());
          return;
        }
        c->connected = true;
        c->socket.set_option(tcp::no_delay(true));
        self->flush(c);
        self->read(c);
      });
    });
  }

  void flush(const std::shared_ptr<Connection>& c) {
    if (c->writing || c->outbox.empty() || c->closed) return;
    c->writing = true;
    asio::async_write(c->socket, asio::buffer(c->outbox.front()),
                      [self = shared_from_this(), c](const boost::system::error_code& ec, std::size_t) {
                        c->writing = false;
                        if (ec) {
                          self->failAll(c, EFAILEDSOCKET, "Fail to write to " + self->host + ":" + self->port + ": " + ec.message());
                          return;
                        }
                        c->outbox.pop_front();
                        self->flush(c);
                      });
  }

  void read(const std::shared_ptr<Connection>& c) {
    c->socket.async_read_some(asio::buffer(c->buf), [self = shared_from_this(), c](const boost::system::error_code& ec,
                                                                                     std::size_t n) {
      if (ec) {
        self->failAll(c, EFAILEDSOCKET, "The connection to " + self->host + ":" + self->port + " was closed: " + ec.message());
        return;
      }
      c->input.append(c->buf, n);
      for (;;) {
        detail::BaiduStdFrame frame;
        const auto r = detail::parseFrame(&c->input, &frame, self->options.max_body_size);
        if (r == detail::ParseResult::kNeedMore) break;
        if (r != detail::ParseResult::kOk) {
          self->failAll(c, EFAILEDSOCKET, std::string("Bad reply from ") + self->host + ":" + self->port + ": " +
                                              detail::parseResultText(r));
          return;
        }
        self->deliver(c, frame);
      }
      self->read(c);
    });
  }

  void deliver(const std::shared_ptr<Connection>& c, detail::BaiduStdFrame& frame) {
    const std::int64_t cid = frame.meta.correlation_id();
    auto it = c->pending.find(cid);
    if (it == c->pending.end()) return;  // the call already ended (timed out)
    Pending p = std::move(it->second);
    c->pending.erase(it);
    const auto& rm = frame.meta.response();
    if (rm.error_code() != 0) {
      p.cntl->SetFailed(rm.error_code(), rm.error_text());
    } else if (p.response != nullptr && !p.response->ParseFromString(frame.payload.to_string())) {
      p.cntl->SetFailed(ERESPONSE, "Fail to parse response message");
    } else {
      p.cntl->response_attachment().swap(frame.attachment);
    }
    finish(std::move(p), cid);
  }
};

Channel::Channel() = default;

Channel::~Channel() {
  if (!impl_) return;
  // Fail what is still out, let the I/O thread drain and end.
  asio::post(impl_->io, [impl = impl_] {
    if (impl->conn) impl->failAll(impl->conn, ECANCELED, "The channel was destroyed");
  });
  impl_->work.reset();
  if (impl_->thread.get_id() != std::this_thread::get_id()) impl_->thread.join();
}

const ChannelOptions& Channel::options() const { return impl_->options; }

int Channel::Init(const std::string& server_addr_and_port, const ChannelOptions* options) {
  auto impl = std::make_shared<Impl>();
  if (options != nullptr) impl->options = *options;
  if (impl->options.protocol != "baidu_std") return -1;
  const auto colon = server_addr_and_port.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == server_addr_and_port.size()) return -1;
  impl->host = server_addr_and_port.substr(0, colon);
  impl->port = server_addr_and_port.substr(colon + 1);
  if (impl->host.size() > 2 && impl->host.front() == '[' && impl->host.back() == ']') {
    impl->host = impl->host.substr(1, impl->host.size() - 2);
  }
  impl->thread = std::thread([raw = impl.get()] { raw->io.run(); });
  impl_ = std::move(impl);
  return 0;
}

namespace {

struct SyncDone : google::protobuf::Closure {
  std::mutex mu;
  std::condition_variable cv;
  bool ran = false;
  void Run() override {
    std::lock_guard<std::mutex> lock(mu);
    ran = true;
    cv.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [this] { return ran; });
  }
};

}  // namespace

void Channel::CallMethod(const google::protobuf::MethodDescriptor* method, google::protobuf::RpcController* controller,
                         const google::protobuf::Message* request, google::protobuf::Message* response,
                         google::protobuf::Closure* done) {
  auto* cntl = static_cast<Controller*>(controller);
  if (!impl_) {
    cntl->SetFailed(EINVAL, "Channel is not initialized");
    if (done != nullptr) done->Run();
    return;
  }
  std::string payload;
  if (request != nullptr && !request->SerializeToString(&payload)) {
    cntl->SetFailed(EREQUEST, "Fail to serialize request");
    if (done != nullptr) done->Run();
    return;
  }
  const std::int64_t cid = impl_->next_id.fetch_add(1);
  proto::RpcMeta meta;
  meta.mutable_request()->set_service_name(method->service()->full_name());
  meta.mutable_request()->set_method_name(method->name());
  if (cntl->has_log_id()) meta.mutable_request()->set_log_id(cntl->log_id());
  meta.set_correlation_id(cid);
  IOBuf frame;
  detail::writeFrame(&meta, IOBuf(std::move(payload)), cntl->request_attachment(), &frame);

  SyncDone sync;
  Pending p;
  p.cntl = cntl;
  p.response = response;
  p.done = done != nullptr ? done : &sync;
  p.start = std::chrono::steady_clock::now();
  asio::post(impl_->io, [impl = impl_, cid, p = std::make_shared<Pending>(std::move(p)),
                         f = std::make_shared<std::string>(frame.release())]() mutable {
    impl->start(cid, std::move(*p), std::move(*f));
  });
  if (done == nullptr) sync.wait();
}

}  // namespace qvrt::net
