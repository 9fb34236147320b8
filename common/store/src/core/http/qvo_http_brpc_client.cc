#include "core/http/qvo_http_brpc_client.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/http/qvo_http_common.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"
#include "runtime/net/errno.h"
#include "runtime/net/flags.h"
#include "runtime/net/http_channel.h"
#include "runtime/net/selective_channel.h"

namespace net = qvrt::net;

// Refuses every retry: the facade makes them.
class QvoHttpBrpcRetryPolicy : public net::RetryPolicy {
 public:
  bool DoRetry(const net::Controller*) const override { return false; }
};

namespace {

const std::string& textOf(const std::shared_ptr<std::string>& s) {
  static const std::string empty;
  return s ? *s : empty;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool hasLineBreak(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

net::HttpMethod toMethod(QvoHttpMethod m) {
  switch (m) {
    case QvoHttpMethod::HEAD: return net::HttpMethod::kHead;
    case QvoHttpMethod::PUT: return net::HttpMethod::kPut;
    case QvoHttpMethod::POST: return net::HttpMethod::kPost;
    case QvoHttpMethod::DELETE: return net::HttpMethod::kDelete;
    default: return net::HttpMethod::kGet;
  }
}

}  // namespace

// ---------------------------------------------------------------- channel pool

QvoHttpBrpcChannelPool::QvoHttpBrpcChannelPool() : _retryPolicy(std::make_unique<QvoHttpBrpcRetryPolicy>()) {}
QvoHttpBrpcChannelPool::~QvoHttpBrpcChannelPool() = default;

QvoHttpBrpcChannelPool& QvoHttpBrpcChannelPool::getInstance() {
  static QvoHttpBrpcChannelPool pool;
  return pool;
}

std::shared_ptr<net::ChannelBase> QvoHttpBrpcChannelPool::getChannel(const std::string& address,
                                                                     const net::ChannelOptions& shared, bool refresh) {
  // Per call: the caller's options are read by its other calls at the same time.
  net::ChannelOptions options = shared;
  options.retry_policy = _retryPolicy.get();
  const std::time_t now = std::time(nullptr);
  std::shared_ptr<Item> item;
  {
    std::lock_guard<std::mutex> lock(_lock);
    auto& slot = _channels[address];
    // Requests that already hold the old item go on using it.
    if (refresh || !slot) slot = std::make_shared<Item>();
    item = slot;
  }
  std::lock_guard<std::mutex> lock(item->lock);
  if (item->channel && now - item->lastAccess <= _idleTimeout.load()) {
    item->lastAccess = now;
    return item->channel;
  }
  const int32_t k = std::min(static_cast<int32_t>(options.max_retry), static_cast<int32_t>(_retryCount.load()));
  for (int32_t i = 0; i < k; ++i) {
    auto channel = createSelectChannel(address, options);
    if (channel) {
      item->lastAccess = now;
      item->channel = channel;
      return channel;
    }
    if (item->channel) {
      VLOG(99) << "Channel init failed " << qvo_http::printableUrl(address) << " and reuse the cached one.";
      item->lastAccess = now;
      return item->channel;
    }
    if (i + 1 == k) return nullptr;
    const int64_t wait = (int64_t{1} << std::min(i, 30)) * _retryInterval.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  }
  return nullptr;
}

std::shared_ptr<net::ChannelBase> QvoHttpBrpcChannelPool::createSelectChannel(const std::string& address,
                                                                              const net::ChannelOptions& options) {
  VLOG(99) << "Create channel for " << qvo_http::printableUrl(address);
  auto channel = std::make_shared<net::SelectiveChannel>();
  net::ChannelOptions selective;
  selective.connect_timeout_ms = options.connect_timeout_ms;
  selective.timeout_ms = options.timeout_ms;
  if (int ret = channel->Init("la", &selective); ret != 0) {
    VLOG(99) << "Failed to init channel for " << qvo_http::printableUrl(address) << ", ret=" << ret;
    return nullptr;
  }
  const bool secure = startsWith(address, "https");
  QvoStrings pieces;
  QvoStrUtil::splitString(address, ",", pieces);
  int added = 0;
  for (const auto& p : pieces) {
    // Pieces are trimmed of spaces; empty ones are dropped.
    std::string piece = p ? *p : std::string();
    piece.erase(0, piece.find_first_not_of(' '));
    piece.erase(piece.find_last_not_of(' ') + 1);
    if (piece.empty()) continue;
    if (secure && !startsWith(piece, "https")) piece = "https://" + piece;
    if (!secure && !startsWith(piece, "http")) piece = "http://" + piece;
    auto sub = std::make_unique<net::HttpChannel>();
    if (int ret = sub->Init(piece, &options); ret != 0) {
      VLOG(99) << "Failed to init sub channel for " << qvo_http::printableUrl(piece) << ", ret=" << ret;
      continue;
    }
    if (int ret = channel->AddChannel(sub.get(), nullptr); ret != 0) {
      VLOG(99) << "Failed to add sub channel for " << qvo_http::printableUrl(piece) << ", ret=" << ret;
      continue;
    }
    sub.release();  // owned by the selective channel now
    ++added;
    VLOG(99) << "Successfully add sub channel for " << qvo_http::printableUrl(piece);
  }
  if (added == 0) {
    VLOG(99) << "No valid sub channel for " << qvo_http::printableUrl(address);
    return nullptr;
  }
  ++_created;
  return channel;
}

// ---------------------------------------------------------------- backend

QvoHttpBrpcClient::QvoHttpBrpcClient(std::shared_ptr<QvoHttpClientOptions> options)
    : _channelOptions(std::make_unique<net::ChannelOptions>()) {
  _channelOptions->protocol = "http";
  if (!options) return;
  _channelOptions->connect_timeout_ms = static_cast<int32_t>(options->getConnectionTimeout());
  _channelOptions->timeout_ms = static_cast<int32_t>(options->getTimeout());
  _channelOptions->max_retry = options->getRetryCount();
  _channelOptions->enable_tls = options->getEnableHttps();

  auto& pool = QvoHttpBrpcChannelPool::getInstance();
  pool.setRetryCount(options->getRetryCount());
  pool.setRetryIntervalMilliSecond(options->getRetryInterval());
  pool.setIdleTimeoutSecond(options->getIdleTimeout() / 1000);
  net::flags::idle_timeout_second = static_cast<int>(options->getIdleTimeout() / 1000);
  net::flags::max_connection_pool_size = options->getMaxConnsPerHost();

  if (!QvoStrUtil::isEmpty(options->getProxySource())) _proxySource = options->getProxySource();
  if (!QvoStrUtil::isEmpty(options->getProxyServices())) _proxyServices = options->getProxyServices();
}

QvoHttpBrpcClient::~QvoHttpBrpcClient() = default;

QvoHttpBrpcClient::StrPtr QvoHttpBrpcClient::getUserAgent(const StrPtr& module, const StrPtr& features,
                                                          const StrPtr& extended) {
  auto ua = QvoStrUtil::isEmpty(module) ? QvoHttpRequest::getDefaultUserAgent() : std::make_shared<std::string>(*module);
  if (!QvoStrUtil::isEmpty(features)) {
    QvoStrings pieces;
    QvoStrUtil::splitString(*features, " ", pieces);
    std::erase_if(pieces, [](const StrPtr& p) { return !p || p->empty(); });
    if (!pieces.empty()) {
      ua->append("(brpc");
      for (const auto& p : pieces) ua->append(";").append(*p);
      ua->append(")");
    }
  } else {
    ua->append("(brpc)");
  }
  if (!QvoStrUtil::isEmpty(extended)) ua->append(" ").append(*extended);
  return ua;
}

int32_t QvoHttpBrpcClient::parseHttpRetCode(const std::string& text) {
  const auto pos = text.find("HTTP/1.1");
  if (pos == std::string::npos) return 4000;
  const std::size_t at = pos + std::strlen("HTTP/1.1") + 1;
  if (at + 3 > text.size()) return 4000;
  int32_t code = 0;
  for (std::size_t i = at; i < at + 3; ++i) {
    if (text[i] < '0' || text[i] > '9') return 4000;  // no readable status: like no status line
    code = code * 10 + (text[i] - '0');
  }
  return code;
}

int32_t QvoHttpBrpcClient::httpCodeToQvoErrorCode(int32_t h) {
  switch (h) {
    case 203: case 400: case 403: case 404: case 405: case 409: case 411: case 412: case 416: case 424: case 500:
    case 502: case 503:
      return 6000 + h;
    default:
      _refresh = true;
      return 50000 + h;
  }
}

qvrt::coro::Lazy<void> QvoHttpBrpcClient::asyncSendRequest(std::shared_ptr<QvoHttpRequest> request,
                                                           std::shared_ptr<QvoHttpResponse> response) {
  QvoHttpAbstractClient& self = *this;
  self.sendRequest(std::move(request), std::move(response));
  co_return;
}

void QvoHttpBrpcClient::sendRequest(std::shared_ptr<QvoHttpRequest> request, std::shared_ptr<QvoHttpResponse> response) {
  net::Controller cntl;
  // The channel may have been built by another backend with other options: each call keeps the
  // time-out of its own backend.
  cntl.set_timeout_ms(_channelOptions->timeout_ms);
  response->reset();
  auto& http = cntl.http_request();
  http.method = toMethod(request->getMethod());

  StrPtr module, features, extended;
  for (const auto& [name, value] : request->getHeaders()) {
    // Names only: values may be credentials.
    VLOG(99) << "Request header: [ " << name << " ]";
    if (hasLineBreak(name) || hasLineBreak(textOf(value))) {
      // Never sent: a line break would let a value add headers of its own.
      response->setStatus(1001, std::make_shared<std::string>("Request header with a line break: " + name));
      return;
    }
    if (StrPtr* slot = qvo_http::userAgentSlot(name, module, features, extended)) {
      *slot = value;
    } else {
      http.headers.Set(name, textOf(value));
    }
  }
  http.headers.Set("user-agent", *getUserAgent(module, features, extended));
  const StrPtr host = request->getHost();
  http.headers.Set("Host", textOf(host));
  const std::string& url = textOf(request->getUrl());
  http.uri = url;
  const std::string printUrl = qvo_http::printableUrl(url);
  VLOG(99) << "Send request to " << printUrl << " method " << qvoHttpMethodToString(request->getMethod());

  if (request->isBodyWithLocalFile()) {
    static const char* kNoFd = "BrpcHttpClient not support FD body, please open a ticket/issue on github.";
    LOG(ERROR) << kNoFd;
    response->setStatus(1001, std::make_shared<std::string>(kNoFd));
    return;
  }
  const StrPtr body = request->getBody();
  VLOG(99) << "Request body size: " << body->size();
  cntl.request_attachment().append(*body);

  std::string address = textOf(request->getRootUrl());
  const std::string proxyHost = startsWith(address, "http:") || startsWith(address, "https:") ? textOf(host) : address;
  if (_proxySource) {
    const std::string& source = *_proxySource;
    const bool proxied = source == proxyHost || source == "*" ||
                         (proxyHost.size() > source.size() &&
                          proxyHost.compare(proxyHost.size() - source.size(), source.size(), source) == 0 &&
                          proxyHost[proxyHost.size() - source.size() - 1] == '.');
    if (proxied) {
      if (!_proxyServices) {
        response->setStatus(1001,
                            std::make_shared<std::string>("proxy source configured, but no matching proxy services"));
        return;
      }
      address = *_proxyServices;
    }
  }

  auto channel = QvoHttpBrpcChannelPool::getInstance().getChannel(address, *_channelOptions, _refresh.load());
  if (!channel) {
    VLOG(99) << "Channel init failed " << printUrl;
    response->setStatus(2001, std::make_shared<std::string>("Failed to connect Http service: " + printUrl));
    return;
  }
  channel->CallMethod(nullptr, &cntl, nullptr, nullptr, nullptr);

  const net::Controller* sub = cntl.sub(0);
  if (sub == nullptr) {
    VLOG(99) << "Sub controller failed for " << printUrl << ", code " << cntl.ErrorCode();
    response->setStatus(2001, std::make_shared<std::string>(cntl.ErrorText()));
    _refresh = true;
    return;
  }
  response->setRequestSent(sub->request_sent());
  response->setHttpStatus(sub->http_response().status_code);
  if (sub->Failed()) {
    // The text may carry the server's error document: only the code is logged.
    VLOG(99) << "Failed to send request to " << printUrl << ", Error " << sub->ErrorCode();
    int32_t code;
    if (sub->ErrorCode() == EHOSTDOWN) {
      code = 2001;
      _refresh = true;
    } else if (sub->ErrorCode() == net::ERPCTIMEDOUT) {
      code = 2002;
      _refresh = true;
    } else if (int32_t h = parseHttpRetCode(sub->ErrorText()); h == 4000) {
      code = 2000;
      _refresh = true;
    } else {
      code = httpCodeToQvoErrorCode(h);
    }
    response->setStatus(code, std::make_shared<std::string>(sub->ErrorText() + " [ErrorCode]: " +
                                                             std::to_string(sub->ErrorCode())));
  } else {
    _refresh = false;
    VLOG(99) << "Successful send request to " << printUrl;
    // The selective channel moved the sub-call's reply body into the main controller.
    net::IOBuf& got = cntl.response_attachment();
    const std::size_t n = got.size();
    std::span<char> target = request->getRespBodyView();
    if (target.size() == n) {
      got.copy_to(target.data(), n);
      if (auto respBody = request->getRespBody()) {
        response->setBody(respBody);
      } else {
        response->setBodyView(target);
      }
    } else if (n < target.size() && request->isShortRespBodyAllowed()) {
      got.copy_to(target.data(), n);
      response->setBodyView(target.first(n));
    } else {
      response->setBody(std::make_shared<std::string>(got.release()));
      if (!target.empty()) {
        response->setStatus(3009, std::make_shared<std::string>(" ERROR_CODE : 3009. client expected size:" +
                                                                 std::to_string(target.size()) +
                                                                 ", got size:" + std::to_string(n)));
      }
    }
    VLOG(99) << "Response body size: " << n;
  }
  const auto& headers = sub->http_response().headers.entries();
  response->reserveHeader(headers.size());
  for (const auto& [name, value] : headers) {
    VLOG(99) << "Response header [ " << name << " ]";
    response->setHeader(name, std::make_shared<std::string>(value));
  }
}
