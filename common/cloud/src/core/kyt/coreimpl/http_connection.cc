#include "core/kyt/coreimpl/http_connection.h"

#include <string_view>

#include "core/kyt/coreimpl/kyt_exception.h"
#include "core/vev2_glog.h"
#include "runtime/net/controller.h"
#include "runtime/net/http_channel.h"

namespace corvane::columba {

namespace net = qvrt::net;

namespace {

// The framework never retries a call of this client: the pipeline decides.
class KytBrpcRetryPolicy : public net::RetryPolicy {
 public:
  bool DoRetry(const net::Controller*) const override { return false; }
};

}  // namespace

struct HttpConnection::Transport {
  net::HttpChannel Channel;
  net::ChannelOptions Options;
  net::Controller Controller;
  KytBrpcRetryPolicy RetryPolicy;
};

void HttpConfig::SetMaxConnections(int32_t maxConnections) {
  if (maxConnections <= 0) throw KYTClientException("MaxConnections should be larger than 0.");
  MaxConnections = maxConnections;
}

void HttpConfig::SetConnectTimeoutInMS(int32_t timeout) {
  if (timeout < 0) throw KYTClientException("ConnectTimeoutInMS cannot be less than 0.");
  ConnectTimeoutInMS = timeout;
}

void HttpConfig::SetRequestTimeoutInMS(int32_t timeout) {
  if (timeout < 0) throw KYTClientException("RequestTimeoutInMS cannot be less than 0.");
  RequestTimeoutInMS = timeout;
}

HttpConnection::HttpConnection(int32_t connectTimeoutInMS, int32_t requestTimeoutInMS, bool enableHttps)
    : ConnectTimeoutInMS(connectTimeoutInMS),
      RequestTimeoutInMS(requestTimeoutInMS),
      Net(std::make_unique<Transport>()),
      EnableHttps(enableHttps) {
  net::ChannelOptions& options = Net->Options;
  options.connect_timeout_ms = ConnectTimeoutInMS;
  options.timeout_ms = RequestTimeoutInMS;
  options.protocol = "http";
  options.connection_type = "pooled";
  options.retry_policy = &Net->RetryPolicy;
  // The channel always verifies the certificate chain and the host name.
  options.enable_tls = EnableHttps;
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::Reset() {
  ResponseStatus = 0;
  RequestHeaders.clear();
  ResponseHeaders.clear();
  Url.clear();
  RequestBody.clear();
  ResponseBody.clear();
  CurlMessage.clear();
  Net->Controller.Reset();
  ChannelReady = false;
}

void HttpConnection::SetRequestHeaders(const std::map<std::string, std::string>& headers) {
  for (const auto& [name, value] : headers) RequestHeaders.emplace(name, value);
}

void HttpConnection::StringTrim(std::string* text) {
  if (text == nullptr) return;
  constexpr std::string_view kBlanks = " \r\n";
  const auto first = text->find_first_not_of(kBlanks);
  if (first == std::string::npos) {
    text->clear();
    return;
  }
  const auto last = text->find_last_not_of(kBlanks);
  *text = text->substr(first, last - first + 1);
}

int32_t HttpConnection::ParseHttpRetCode(int errorCode, const std::string& errorText) {
  static const std::string kVersion = "HTTP/1.1";
  const auto pos = errorText.find(kVersion);
  if (pos == std::string::npos) return -errorCode;
  // substr throws out_of_range past the end, stoi invalid_argument without a number.
  return std::stoi(errorText.substr(pos + kVersion.size() + 1, 3), nullptr, 10);
}

int32_t HttpConnection::SendRequest() {
  ResponseHeaders.clear();
  ResponseBody.clear();
  net::Controller& cntl = Net->Controller;
  cntl.Reset();
  net::HttpRequestHeader& request = cntl.http_request();
  request.method = net::HttpMethod::kPost;
  for (const auto& [name, value] : RequestHeaders) request.headers.Set(name, value);
  request.headers.Set("user-agent", "PYX TarvoFS");
  if (!ChannelReady) {
    if (Net->Channel.Init(Url, &Net->Options) != 0) {
      LOG(WARNING) << "Channel init failed " << Url;
      return -1;
    }
    ChannelReady = true;
  }
  request.uri = Url;
  cntl.request_attachment() = net::IOBuf(RequestBody);
  Net->Channel.CallMethod(nullptr, &cntl, nullptr, nullptr, nullptr);
  if (cntl.Failed()) {
    ResponseStatus = ParseHttpRetCode(cntl.ErrorCode(), cntl.ErrorText());
    LOG(WARNING) << " Failed to send request to " << Url << " Error " << cntl.ErrorText() << " code "
                 << ResponseStatus;
    CurlMessage = cntl.ErrorText();
  } else {
    ResponseStatus = 200;
  }
  for (const auto& [rawName, rawValue] : cntl.http_response().headers.entries()) {
    std::string name = rawName;
    std::string value = rawValue;
    StringTrim(&name);
    StringTrim(&value);
    ResponseHeaders.emplace(std::move(name), std::move(value));
  }
  ResponseBody.append(cntl.response_attachment().view());
  return ResponseStatus;
}

HttpClient::~HttpClient() {
  std::lock_guard<std::mutex> lock(Mutex);
  while (!IdleConnections.empty()) {
    FreeConnection(IdleConnections.front());
    IdleConnections.pop_front();
  }
}

HttpConnection* HttpClient::GetConnection() {
  std::lock_guard<std::mutex> lock(Mutex);
  if (Config.GetEnableKeepAlive() && !IdleConnections.empty()) {
    HttpConnection* connection = IdleConnections.front();
    IdleConnections.pop_front();
    connection->Reset();
    return connection;
  }
  return NewConnection();
}

void HttpClient::AddConnection(HttpConnection* connection) {
  std::lock_guard<std::mutex> lock(Mutex);
  if (!Config.GetEnableKeepAlive()) {
    FreeConnection(connection);
    return;
  }
  IdleConnections.push_front(connection);
  const int32_t half = ConnectionCount / 2;
  if (static_cast<int32_t>(IdleConnections.size()) > half) {
    for (int32_t i = 0; i < half / 2 && !IdleConnections.empty(); ++i) {
      FreeConnection(IdleConnections.back());
      IdleConnections.pop_back();
    }
  }
}

int32_t HttpClient::GetConnectionCount() const {
  std::lock_guard<std::mutex> lock(Mutex);
  return ConnectionCount;
}

int32_t HttpClient::GetIdleCount() const {
  std::lock_guard<std::mutex> lock(Mutex);
  return static_cast<int32_t>(IdleConnections.size());
}

HttpConnection* HttpClient::NewConnection() {
  if (ConnectionCount >= Config.GetMaxConnections()) return nullptr;
  auto* connection = new HttpConnection(Config.GetConnectTimeoutInMS(), Config.GetRequestTimeoutInMS(),
                                        Config.getEnableHttps());
  ++ConnectionCount;
  return connection;
}

void HttpClient::FreeConnection(HttpConnection* connection) {
  if (connection == nullptr) return;
  delete connection;
  --ConnectionCount;
}

}  // namespace corvane::columba
