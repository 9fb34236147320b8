#include "runtime/net/http_channel.h"

#include <google/protobuf/message.h>

#include <boost/beast/http/status.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "http_internal.h"
#include "net/net_io.h"
#include "runtime/coro/io_context_pool.h"
#include "runtime/http/client.h"
#include "runtime/net/controller.h"
#include "runtime/net/endpoint_health.h"
#include "runtime/net/errno.h"
#include "runtime/net/socket_pool.h"

namespace qvrt::net {

namespace http = qvrt::http;

namespace {

// An HTTP connection as the endpoint's pool keeps it; opened by the call that first needs it.
class PooledHttpConnection : public PooledSocket {
 public:
  bool Usable() override { return conn && conn->isOpen() && conn->usableWhenIdle(); }
  void Close(int, const std::string&) override {
    if (conn) conn->close();
  }
  std::shared_ptr<http::Connection> conn;
};

http::Method toMethod(HttpMethod m) {
  switch (m) {
    case HttpMethod::kGet: return http::Method::kGet;
    case HttpMethod::kHead: return http::Method::kHead;
    case HttpMethod::kPut: return http::Method::kPut;
    case HttpMethod::kPost: return http::Method::kPost;
    case HttpMethod::kDelete: return http::Method::kDelete;
  }
  return http::Method::kGet;
}

}  // namespace

struct HttpChannel::Impl {
  ChannelOptions options;
  std::string entry;      // "http://host:port" or "https://host:port"
  std::string host_port;  // where connections go (after connect-to rules): the health key
  std::string host_header;
  bool tls = false;
  bool short_conn = false;
  std::shared_ptr<SocketPool> pool;
};

namespace {

struct Call {
  std::shared_ptr<HttpChannel::Impl> impl;
  Controller* cntl = nullptr;
  google::protobuf::Message* response = nullptr;
  google::protobuf::Closure* done = nullptr;
  bool has_message = false;
  std::string body;  // a serialized request message
  std::chrono::steady_clock::time_point start;
};

void finish(Call& c) {
  c.cntl->set_latency_us(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - c.start).count());
  c.done->Run();
}

coro::Lazy<void> run(std::shared_ptr<Call> call) {
  HttpChannel::Impl& impl = *call->impl;
  Controller& cntl = *call->cntl;
  cntl.set_remote_side(impl.host_port);
  if (EndpointHealth::isDown(impl.host_port)) {
    cntl.SetFailed(EHOSTDOWN, "Not connected to " + impl.host_port + " yet");
    finish(*call);
    co_return;
  }

  std::shared_ptr<PooledHttpConnection> sock;
  if (impl.short_conn) {
    sock = std::make_shared<PooledHttpConnection>();
  } else {
    sock = std::static_pointer_cast<PooledHttpConnection>(impl.pool->GetSocket(
        cntl.shared_auth_context(), [] { return std::make_shared<PooledHttpConnection>(); }));
  }
  auto discard = [&] {
    if (sock->conn) sock->conn->close();
    if (!impl.short_conn) impl.pool->Discard(sock);
  };
  if (!sock->conn) {
    http::ConnSettings settings;
    settings.connectTimeout = std::chrono::milliseconds(std::max<std::int64_t>(impl.options.connect_timeout_ms, 1));
    settings.tls = impl.tls;
    std::error_code ec;
    std::string text;
    sock->conn = co_await http::Connection::open(impl.entry, settings, &ec, &text);
    if (!sock->conn) {
      if (ec == http::makeError(http::Errc::kTls)) {
        cntl.SetFailed(ESSL, "Fail to connect " + impl.entry + ": " + text);
      } else {
        EndpointHealth::markDown(impl.host_port);
        cntl.SetFailed(EHOSTDOWN, "Fail to connect " + impl.entry + ": " + text);
      }
      discard();
      finish(*call);
      co_return;
    }
  }

  const HttpRequestHeader& req = cntl.http_request();
  http::HeaderList headers;
  headers.reserve(req.headers.size() + 1);
  if (req.headers.Get("Host") == nullptr) headers.emplace_back("Host", impl.host_header);
  for (const auto& [name, value] : req.headers.entries()) headers.emplace_back(name, value);
  http::RequestSpec spec;
  spec.method = toMethod(req.method);
  spec.target = req.uri.empty() ? std::string_view("/") : std::string_view(req.uri);
  spec.headers = &headers;
  spec.body = call->has_message ? std::string_view(call->body) : cntl.request_attachment().view();
  std::string lentBody;  // lent bytes go in front of the attachment, copied: the body is one piece
  if (!call->has_message && cntl.lent_request_size() != 0) {
    lentBody.reserve(cntl.lent_request_size() + cntl.request_attachment().size());
    cntl.lent_request().forEach([&](std::string_view piece) { lentBody.append(piece); });
    lentBody.append(cntl.request_attachment().view());
    spec.body = lentBody;
  }
  const std::int64_t timeout = cntl.timeout_ms() >= 0 ? cntl.timeout_ms() : impl.options.timeout_ms;
  spec.timeout = std::chrono::milliseconds(timeout > 0 ? timeout : 0);

  http::Reply reply;
  std::string thrown;
  try {
    reply = co_await sock->conn->exchange(spec);
  } catch (const std::exception& e) {
    // A reply the client cannot hold (a body length beyond any allocation): the call fails
    // rather than never completing.
    thrown = e.what();
  }
  if (!thrown.empty()) {
    cntl.set_request_sent(true);
    cntl.SetFailed(EFAILEDSOCKET, "The connection to " + impl.entry + " failed: " + thrown);
    discard();
    finish(*call);
    co_return;
  }
  cntl.set_request_sent(reply.requestSent);
  if (reply.error) {
    const int value = reply.error.value();
    const bool system = reply.error.category() == std::system_category();
    if (reply.error == http::makeError(http::Errc::kBadRequest)) {
      cntl.SetFailed(EREQUEST, reply.errorText);
    } else if (system && (value == ETIMEDOUT || value == ECANCELED)) {
      cntl.SetFailed(ERPCTIMEDOUT, errorText(ERPCTIMEDOUT));
    } else if (reply.error == http::makeError(http::Errc::kTls)) {
      cntl.SetFailed(ESSL, reply.errorText);
    } else {
      cntl.SetFailed(EFAILEDSOCKET, "The connection to " + impl.entry + " failed: " + reply.errorText);
    }
    discard();
    finish(*call);
    co_return;
  }

  HttpResponseHeader& resp = cntl.http_response();
  resp.status_code = reply.status;
  resp.reason = std::string(boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(reply.status)));
  for (auto& [name, value] : reply.headers) resp.headers.Add(std::move(name), std::move(value));
  reply.body.resize(std::min(reply.body.size(), reply.bodySize));
  if (reply.status < 200 || reply.status > 299) {
    cntl.SetFailed(EHTTP, "HTTP/1.1 " + std::to_string(reply.status) + " " + resp.reason + "\n" + reply.body);
  } else if (call->response != nullptr) {
    if (!call->response->ParseFromString(reply.body)) cntl.SetFailed(ERESPONSE, "Fail to parse response message");
  }
  cntl.response_attachment() = IOBuf(std::move(reply.body));
  if (!impl.short_conn && sock->conn->isOpen()) {
    impl.pool->ReturnSocket(std::move(sock));
  } else {
    discard();
  }
  finish(*call);
}

}  // namespace

HttpChannel::HttpChannel() = default;
HttpChannel::~HttpChannel() = default;

int HttpChannel::Init(const std::string& server, const ChannelOptions* options) {
  auto impl = std::make_shared<Impl>();
  if (options != nullptr) impl->options = *options;
  if (impl->options.use_rdma) return -1;
  const std::string& ct = impl->options.connection_type;
  if (ct == "short") {
    impl->short_conn = true;
  } else if (!ct.empty() && ct != "pooled") {
    return -1;
  }
  std::string text = server;
  // The channel addresses a server: a path after the host plays no part.
  const auto scheme = text.find("://");
  const auto slash = text.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (slash != std::string::npos) text.resize(slash);
  http::detail::Endpoint ep;
  if (!http::detail::parseEntry(text, impl->options.enable_tls, &ep)) return -1;
  impl->tls = ep.tls;
  const bool v6 = ep.host.find(':') != std::string::npos;
  const std::string host = v6 ? "[" + ep.host + "]" : ep.host;
  impl->entry = (ep.tls ? "https://" : "http://") + host + ":" + std::to_string(ep.port);
  const bool default_port = ep.port == (ep.tls ? 443 : 80);
  impl->host_header = default_port ? host : host + ":" + std::to_string(ep.port);
  const bool dial_v6 = ep.dialHost.find(':') != std::string::npos;
  impl->host_port = (dial_v6 ? "[" + ep.dialHost + "]" : ep.dialHost) + ":" + std::to_string(ep.dialPort);
  if (!impl->short_conn) impl->pool = SocketPool::forEndpoint(impl->entry);
  impl_ = std::move(impl);
  return 0;
}

const ChannelOptions& HttpChannel::options() const { return impl_->options; }
const std::string& HttpChannel::endpoint() const { return impl_->entry; }

int HttpChannel::CheckHealth() { return impl_ && !EndpointHealth::isDown(impl_->host_port) ? 0 : -1; }

void HttpChannel::Describe(std::ostream& os, bool) const {
  os << "HttpChannel[" << (impl_ ? impl_->entry : std::string("uninitialized")) << "]";
}

void HttpChannel::CallMethod(const google::protobuf::MethodDescriptor*, google::protobuf::RpcController* controller,
                             const google::protobuf::Message* request, google::protobuf::Message* response,
                             google::protobuf::Closure* done) {
  auto* cntl = static_cast<Controller*>(controller);
  auto fail = [&](int code, const std::string& text) {
    cntl->SetFailed(code, text);
    if (done != nullptr) done->Run();
  };
  if (!impl_) return fail(EINVAL, "HttpChannel is not initialized");
  if (done == nullptr && coro::globalIoContextPool().currentExecutor() != nullptr) {
    return fail(EINVAL, "A synchronous HTTP call on an I/O thread would wait for itself");
  }
  auto call = std::make_shared<Call>();
  call->impl = impl_;
  call->cntl = cntl;
  call->response = response;
  call->start = std::chrono::steady_clock::now();
  call->has_message = request != nullptr;
  if (request != nullptr && !request->SerializeToString(&call->body)) return fail(EREQUEST, "Fail to serialize request");
  detail::SyncDone sync;
  call->done = done != nullptr ? done : &sync;
  run(call).start([](coro::Try<void>) {});
  if (done == nullptr) sync.wait();
}

}  // namespace qvrt::net
