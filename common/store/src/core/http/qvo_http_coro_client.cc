/*
 * Carries out a send on the coroutine HTTP runtime. asyncSendRequest settles the host list, takes
 * the cached load balancer for it and lets that balancer run exchange on a connection. exchange
 * builds the request from prepare_cntl's result, and mapReply turns the reply into a code and
 * message for the response. When a kept connection turns out to be closed, the send is repeated
 * with newly prepared data, up to kMaxAttempts times. A SendState shared by these steps keeps
 * request, response and buffers alive until the last of them ends.
 */
#include "core/http/qvo_http_coro_client.h"

#include <cerrno>
#include <chrono>
#include <utility>

#include "core/http/qvo_http_common.h"
#include "core/vev2_glog.h"
#include "runtime/coro/io_context_pool.h"
#include "runtime/coro/sync_await.h"
#include "runtime/http/client.h"

namespace http = qvrt::http;

// Filled once by the constructor; balancerFor passes the pool and connection parts to each
// balancer it creates.
struct QvoHttpCoroClient::load_blancer_config {
  http::PoolSettings pool;
  http::ConnSettings conn;
  int algorithm = 2;  // random
};

namespace {

// Limits replays after closed kept connections inside one send; the facade's retry count is a
// separate, outer limit.
constexpr int kMaxAttempts = 5;

http::Method convertMethod(QvoHttpMethod method) {
  switch (method) {
    case QvoHttpMethod::GET:
      return http::Method::kGet;
    case QvoHttpMethod::HEAD:
      return http::Method::kHead;
    case QvoHttpMethod::PUT:
      return http::Method::kPut;
    case QvoHttpMethod::POST:
      return http::Method::kPost;
    case QvoHttpMethod::DELETE:
      return http::Method::kDelete;
  }
  return http::Method::kEmpty;
}

// Gives null the same meaning as an empty string. The reference is valid only as long as the
// pointed-to string lives.
const std::string& textOf(const std::shared_ptr<std::string>& s) {
  static const std::string empty;
  return s ? *s : empty;
}

// Everything one send's exchanges need; lives until the send ends.
struct SendState {
  std::shared_ptr<QvoHttpRequest> request;
  std::shared_ptr<QvoHttpResponse> response;
  // The caller's buffer for the reply body. Its size doubles as the expected body length, and an
  // empty span accepts any length.
  std::span<char> target;
  std::string url;
  int64_t timeoutMs = 0;
  // Replaced before each attempt; the request under way refers to its contents, so it must stay
  // untouched until that exchange is over.
  std::unique_ptr<QvoHttpCoroClient::coro_http_cntl> cntl;

  // The URL as logs and messages show it, worked out only for them.
  std::string printUrl() const { return qvo_http::printableUrl(url); }
};

// (code, message) of a reply; closes the connection where the reply leaves it unusable. A body of
// another length than `expected` (0: any) fails, a shorter one only unless `shortAllowed`.
std::pair<int32_t, std::string> mapReply(const http::Reply& reply, std::string_view body, http::Connection& conn,
                                         uint64_t expected, bool shortAllowed) {
  if (reply.error == http::makeError(http::Errc::kBadRequest)) {
    // Refused before sending (a line break in a header, for instance): not a network failure.
    return {1001, reply.errorText + " ERROR_CODE : 1001"};
  }
  // Transport errors come before the status check, because a reply may break off after its status
  // line and must not pass as an answer.
  if (reply.error) {
    VLOG(99) << "Net Error Code: " << reply.error.value() << ", Net Error Msg: " << reply.errorText;
    int value = reply.error.value();
    int32_t code = 2001;
    std::string message = reply.errorText;
    if (value == ETIMEDOUT || value == ECANCELED) {
      code = 2002;
      message = "Request timeout";
    } else if (value == ENOBUFS) {
      code = 1009;
    }
    return {code, message + " ERROR_CODE : " + std::to_string(code)};
  }
  int status = reply.status;
  if (status == 203 || (status >= 300 && status <= 599)) {
    VLOG(99) << "HTTP Error Code: " << status;
    const char* known = qvo_http::knownStatusText(status);
    // Statuses with a text of their own get 6000 + status, others 50000 + status: 404 becomes 6404
    // and 418 becomes 50418.
    int32_t code = known != nullptr ? 6000 + status : 50000 + status;
    if (known == nullptr || status == 502) conn.close();
    std::string message = known != nullptr ? known : "";
    message.append(body);
    return {code, message + " ERROR_CODE : " + std::to_string(code)};
  }
  // With 100 bytes expected, 120 fail in any case and 80 pass only if short bodies are allowed.
  if (expected != 0 && reply.bodySize != expected && !(shortAllowed && reply.bodySize < expected)) {
    return {3009, " ERROR_CODE : 3009. client expected size:" + std::to_string(expected) +
                      ", got size:" + std::to_string(reply.bodySize)};
  }
  return {0, std::string()};
}

// Returns false to ask for another attempt, with the response still untouched, and true once the
// response is filled, be it with a success or a failure. Taking st by value keeps the state alive
// across suspensions.
qvrt::coro::Lazy<bool> exchange(http::Connection& conn, std::shared_ptr<SendState> st) {
  QvoHttpRequest& request = *st->request;
  QvoHttpResponse& response = *st->response;
  const auto& cntl = *st->cntl;
  http::HeaderViewList headers(cntl.headers.begin(), cntl.headers.end());

  http::RequestSpec spec;
  spec.target = cntl.url;
  // The spec holds just the address, so the local list has to outlive the co_await on
  // conn.exchange.
  spec.headerViews = &headers;
  spec.method = convertMethod(cntl.method);
  // Tested before the plain file case, whose offset and size do not apply to a chunked upload.
  if (request.isChunkedUpload()) {
    VLOG(99) << "chunked upload file name:" << textOf(request.getBodyWithLocalFile());
    // The whole file, as PUT; the time limit applies to each wait for progress, so a slow but
    // moving upload goes on while a stalled one ends.
    spec.method = http::Method::kPut;
    spec.filePath = textOf(request.getBodyWithLocalFile());
    spec.chunked = true;
    spec.stallTimeout = true;
  } else if (request.isBodyWithLocalFile()) {
    VLOG(99) << "upload file name:" << textOf(request.getBodyWithLocalFile());
    spec.filePath = textOf(request.getBodyWithLocalFile());
    spec.fileOffset = request.getOffsetWithLocalFile();
    spec.fileSize = request.getBodySizeWithLocalFile();
  } else {
    spec.body = cntl.body;
    // Offers the caller's buffer to the runtime, so that a reply body can arrive there without a
    // copy. File uploads do not set it.
    spec.outBuf = st->target.data();
    spec.outLen = st->target.size();
  }
  // Negative limits are passed on as 0.
  spec.timeout = std::chrono::milliseconds(st->timeoutMs > 0 ? st->timeoutMs : 0);

  // Noted before the exchange, since the replay decision below concerns the connection's state at
  // the start.
  bool wasReused = conn.reused();
  http::Reply reply = co_await conn.exchange(spec);
  VLOG(99) << "Responding from " << st->printUrl() << " " << qvoHttpMethodToString(cntl.method)
           << ": net_err " << reply.error.category().name() << ":" << reply.error.value();

  // EPIPE and ECONNRESET are compared within the system category, because the same number can mean
  // something else in another one.
  bool endedEarly = reply.error == http::makeError(http::Errc::kEof) ||
                    (reply.error.category() == std::system_category() &&
                     (reply.error.value() == EPIPE || reply.error.value() == ECONNRESET));
  // Another attempt only where the request cannot have been acted on: a kept connection that the
  // server had closed, no reply byte, and a method that may be replayed.
  if (endedEarly && !reply.replyStarted && wasReused && request.isIdempotent() &&
      !request.isChunkedUpload()) {
    co_return false;
  }

  // The facade's mayReplay bases its decision on these two values, so they are set for failed
  // exchanges too.
  response.setRequestSent(reply.requestSent);
  response.setHttpStatus(reply.status);
  // The reported size can exceed the bytes held in reply.body; the minimum keeps the view inside
  // the string.
  std::string_view body = reply.bodyInOutBuf ? std::string_view(st->target.data(), reply.bodySize)
                                             : std::string_view(reply.body.data(), std::min(reply.bodySize, reply.body.size()));
  auto [code, message] = mapReply(reply, body, conn, st->target.size(), request.isShortRespBodyAllowed());
  if (code != 0) {
    VLOG(99) << "Failed to send request to " << st->printUrl() << ", Error: " << code;
    response.setStatus(code, std::make_shared<std::string>(std::move(message)));
  } else {
    VLOG(99) << "Successful send request to " << st->printUrl();
  }

  size_t n = reply.bodySize;
  // Failures get a body as well. For a 100-byte target, 100 received bytes are handed over in
  // place, as the request's own string if it has one. Forty bytes become a view of the first 40 if
  // short bodies are allowed and the code is 0, and otherwise a separate copy.
  if (reply.bodyInOutBuf && n == st->target.size()) {
    if (auto respBody = request.getRespBody()) {
      response.setBody(respBody);
      VLOG(99) << "Response body use request body, size: " << n;
    } else {
      response.setBodyView(st->target);
      VLOG(99) << "Response body use request body view, size: " << n;
    }
  } else if (reply.bodyInOutBuf && request.isShortRespBodyAllowed() && code == 0) {
    response.setBodyView(st->target.first(n));
    VLOG(99) << "Response body use the first bytes of request body view, size: " << n;
  } else if (reply.bodyInOutBuf) {
    response.setBody(std::make_shared<std::string>(st->target.data(), n));
    VLOG(99) << "Response body use new buf, size: " << n;
  } else {
    // Cuts the string to the reported length before it is moved into the response.
    reply.body.resize(n);
    response.setBody(std::make_shared<std::string>(std::move(reply.body)));
    VLOG(99) << "Response body use release buf, size: " << n;
  }
  response.reserveHeader(reply.headers.size());
  for (auto& [name, value] : reply.headers) {
    VLOG(99) << "Response header [ " << name << " ]";
    response.setHeader(name, std::make_shared<std::string>(std::move(value)));
  }
  co_return true;
}

}  // namespace

// Copies the settings once, so later changes to the options do not reach existing pools; the
// request timeout is the exception, as asyncSendRequest reads it for each send. Null options leave
// the runtime's defaults, apart from tcpNoDelay.
QvoHttpCoroClient::QvoHttpCoroClient(std::shared_ptr<QvoHttpClientOptions> options)
    : _config(std::make_unique<load_blancer_config>()), _options(std::move(options)) {
  _config->conn.tcpNoDelay = true;
  if (!_options) return;
  // A negative limit becomes 0; cast directly to size_t it would turn into a huge number.
  _config->pool.maxIdle = static_cast<size_t>(std::max<int32_t>(_options->getMaxConnsPerHost(), 0));
  // Applies to connecting within the pool, in addition to the facade's attempts, which repeat the
  // whole send.
  _config->pool.connectRetries = _options->getRetryCount();
  _config->pool.retryWait = std::chrono::milliseconds(_options->getRetryInterval());
  _config->conn.connectTimeout = std::chrono::milliseconds(_options->getConnectionTimeout());
  _config->conn.tls = _options->getEnableHttps();
  _config->algorithm = 2;
  _config->pool.idleTimeout = std::chrono::milliseconds(_options->getIdleTimeout());
  // Empty strings are treated as unset, so hostList has to test for null only.
  if (auto& s = _options->getProxySource(); s && !s->empty()) _proxySource = s;
  if (auto& s = _options->getProxyServices(); s && !s->empty()) _proxyServices = s;
}

QvoHttpCoroClient::~QvoHttpCoroClient() = default;

// Does a single send without the facade's retry loop or counters.
void QvoHttpCoroClient::sendRequest(std::shared_ptr<QvoHttpRequest> request, std::shared_ptr<QvoHttpResponse> response) {
  if (qvrt::coro::globalIoContextPool().currentExecutor() != nullptr) {
    // Blocking this thread would stall the connections it serves, possibly this very send.
    LOG(ERROR) << "A blocking HTTP send on an I/O thread is refused: it could wait for itself";
    response->reset();
    response->setStatus(1001, std::make_shared<std::string>("blocking HTTP send on an I/O thread"));
    return;
  }
  QvoHttpAbstractClient& self = *this;
  qvrt::coro::syncAwait(self.asyncSendRequest(request, response));
}

// Drops empty pieces: "a  b " gives "a" and "b". The results are views into text, which must
// outlive them.
std::vector<std::string_view> QvoHttpCoroClient::split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = text.find(separator, pos);
    if (next == std::string_view::npos) {
      out.push_back(text.substr(pos));
      break;
    }
    if (next > pos) out.push_back(text.substr(pos, next - pos));
    pos = next + 1;
  }
  return out;
}

// Module "m", features "a b" and extended "x" give "m(coro_http;a;b) x". Without features the
// middle part is "(coro_http)"; features made of spaces alone add no parentheses at all.
QvoHttpCoroClient::StrPtr QvoHttpCoroClient::getUserAgent(std::string_view module, std::string_view features,
                                                          std::string_view extended) {
  auto ua = module.empty() ? QvoHttpRequest::getDefaultUserAgent() : std::make_shared<std::string>(module);
  if (!features.empty()) {
    auto pieces = split(features, ' ');
    if (!pieces.empty()) {
      ua->append("(coro_http");
      for (auto p : pieces) ua->append(";").append(p);
      ua->append(")");
    }
  } else {
    ua->append("(coro_http)");
  }
  if (!extended.empty()) ua->append(" ").append(extended);
  return ua;
}

// Gathers what one attempt sends. The three user-agent pseudo-headers are merged into one real
// header instead of being sent themselves. The views taken here point into the request's own
// strings, so its headers must not change meanwhile.
std::unique_ptr<QvoHttpCoroClient::coro_http_cntl> QvoHttpCoroClient::prepare_cntl(QvoHttpRequest& request) const {
  auto cntl = std::make_unique<coro_http_cntl>();
  std::string_view module, features, extended;
  for (const auto& [name, value] : request.getHeaders()) {
    VLOG(99) << "Request header " << name;
    const std::string& v = textOf(value);
    if (qvo_http::equalsIgnoreCase(name, qvo_http::kUserAgentModule)) {
      module = v;
    } else if (qvo_http::equalsIgnoreCase(name, qvo_http::kUserAgentFeatures)) {
      features = v;
    } else if (qvo_http::equalsIgnoreCase(name, qvo_http::kUserAgentExtended)) {
      extended = v;
    } else {
      cntl->headers.emplace(name, v);
    }
  }
  if (module.empty() && features.empty() && extended.empty()) {
    // Built on first use and shared afterwards, which spares sends without pseudo-headers the
    // string work.
    static const std::string kDefaultAgent = *getUserAgent("", "", "");
    cntl->headers.emplace("user-agent", kDefaultAgent);
  } else {
    // The text is kept in cntl, which lasts as long as the exchange that sends it.
    cntl->userAgent = *getUserAgent(module, features, extended);
    cntl->headers.emplace("user-agent", cntl->userAgent);
  }
  cntl->host = request.getHost();
  cntl->headers.emplace("Host", textOf(cntl->host));
  cntl->url = textOf(request.getUrl());
  cntl->method = request.getMethod();
  VLOG(99) << "Send request to " << qvo_http::printableUrl(cntl->url) << " method "
           << qvoHttpMethodToString(cntl->method);
  // A file body is read by path in exchange; other bodies are passed as a view of memory the
  // request provides.
  if (request.isBodyWithLocalFile()) {
    cntl->headers.emplace("Accept", "*/*");
  } else {
    cntl->body = request.getBodyView();
  }
  return cntl;
}

// Chooses between the request's own root URL and the configured proxy services. False means the
// response already carries status 1001 and nothing may be sent.
bool QvoHttpCoroClient::hostList(QvoHttpRequest& request, QvoHttpResponse& response, std::string* hosts) const {
  std::string root = *request.getRootUrl();
  *hosts = root;
  if (!_proxySource) return true;
  std::string key = root;
  // Root URLs with a scheme are matched by host; others are compared as they stand.
  if (root.rfind("http:", 0) == 0 || root.rfind("https:", 0) == 0) key = *request.getHost();
  const std::string& source = *_proxySource;
  // Source "example.com" matches itself and "a.example.com" but not "badexample.com", because the
  // character before the suffix must be a dot. "*" matches everything.
  bool match = source == "*" || key == source ||
               (key.size() > source.size() && key.compare(key.size() - source.size(), source.size(), source) == 0 &&
                key[key.size() - source.size() - 1] == '.');
  if (!match) return true;
  if (!_proxyServices) {
    response.setStatus(1001, std::make_shared<std::string>("proxy source configured, but no matching proxy services"));
    return false;
  }
  *hosts = *_proxyServices;
  return true;
}

// Balancers are cached by the exact text of the list, so "a,b" and "b,a" have separate ones.
// Reusing a balancer is what lets later sends find its pooled connections.
std::shared_ptr<http::LoadBalancer> QvoHttpCoroClient::balancerFor(const std::string& hosts) const {
  {
    std::lock_guard<std::mutex> lock(_balancersMutex);
    for (const auto& [text, balancer] : _balancers) {
      if (text == hosts) return balancer;
    }
  }
  // Every piece is an entry, empty ones included.
  std::vector<std::string> entries;
  for (size_t pos = 0;;) {
    size_t comma = hosts.find(',', pos);
    entries.push_back(hosts.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  // Built without holding the lock, so two simultaneous first sends may each add an entry; later
  // lookups take the earlier one.
  auto balancer = std::make_shared<http::LoadBalancer>(entries, _config->pool, _config->conn);
  std::lock_guard<std::mutex> lock(_balancersMutex);
  // Removes the entry added first, however recently it was used. Sends still working with it hold
  // their own reference.
  if (_balancers.size() >= kMaxBalancers) _balancers.erase(_balancers.begin());
  _balancers.emplace_back(hosts, balancer);
  return balancer;
}

qvrt::coro::Lazy<void> QvoHttpCoroClient::asyncSendRequest(std::shared_ptr<QvoHttpRequest> request,
                                                           std::shared_ptr<QvoHttpResponse> response) {
  // The facade passes the same response again on a retry, so leftovers of the previous attempt
  // must go first.
  response->reset();
  auto st = std::make_shared<SendState>();
  st->request = request;
  st->response = response;
  st->target = request->getRespBodyView();
  std::string hosts;
  if (!hostList(*request, *response, &hosts)) co_return;
  // Applies to each exchange separately, so a replay starts with the full limit again.
  st->timeoutMs = _options ? _options->getTimeout() : 0;
  st->url = textOf(request->getUrl());
  std::shared_ptr<http::LoadBalancer> balancer = balancerFor(hosts);
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    st->cntl = prepare_cntl(*request);
    VLOG(99) << "Timeout: " << st->timeoutMs << "ms, IsChunkedUpload: " << (request->isChunkedUpload() ? 1 : 0)
             << ", Root Url: " << qvo_http::printableUrl(*request->getRootUrl());
    // A named function object: the compiler mishandles non-trivial temporaries in co_await.
    http::ExchangeFunc fn = [st](http::Connection& conn) { return exchange(conn, st); };
    // Three outcomes: an error means no usable connection was obtained, finished means exchange
    // has filled the response, and anything else leads to another attempt.
    http::SendResult result = co_await balancer->send(fn);
    if (result.error) {
      VLOG(2) << "load_balancer connected failed " << st->printUrl() << ": " << result.errorText;
      response->setStatus(2001, std::make_shared<std::string>("Failed to connect Http service: " + st->printUrl()));
      co_return;
    }
    if (result.finished) co_return;
    VLOG(99) << "EOF error, retry connect: " << st->printUrl() << " now retry count: " << attempt
             << " retry limit: " << (_options ? _options->getRetryCount() : 0);
  }
  VLOG(2) << "request failed by server close connection actively";
  // Reached when all five attempts met a closed kept connection. exchange asks for replays of
  // idempotent requests only, so the facade's mayReplay lets such a send be tried again.
  response->setStatus(2001, std::make_shared<std::string>("Failed to connect Http service: " + st->printUrl()));
}
