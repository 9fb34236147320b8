#include "core/http/qvfs_http_client.h"

#include <arpa/inet.h>

#include <array>
#include <chrono>
#include <mutex>
#include <string_view>
#include <thread>

#include "ccapi/qvfs_util.h"
#include "core/auth/qvo_auth_credentials_options.h"
#include "core/auth/qvo_auth_credentials_provider.h"
#include "core/http/qvfs_http_options.h"
#include "core/http/qvfs_http_request.h"
#include "core/http/qvfs_http_response.h"
#include "core/qvo_cloud_auth_service.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_status.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "runtime/coro/io_context_pool.h"

namespace {

constexpr const char* kTypeName = "QvfsHttpClient";
constexpr const char* kIdentityPrefix = "TYPE:Qvfs";
constexpr const char* kNoEndpoint = "Failed to get object endpoint, please check your configuration.";
constexpr int32_t kNoEndpointCode = 23005;
constexpr int32_t kHostDown = 2001;
constexpr int32_t kTimedOut = 2002;
constexpr int32_t kStandby = 6502;
constexpr std::string_view kHintOpen = "<leaderEndpoint>";
constexpr std::string_view kHintClose = "</leaderEndpoint>";

// Failures that no repetition cures, under temporary credentials and under fixed keys.
constexpr std::array<std::string_view, 7> ignoreKeysRoleAK = {
    "404 Not Found", "NoSuchKey", "Bad Request", "ObjectDoesNotMatchPrefixLink", "InvalidObjectState", "InvalidRange",
    "UserDisable"};
constexpr std::array<std::string_view, 9> ignoreKeysNonRoleAK = {
    "404 Not Found",      "NoSuchKey",     "Bad Request",        "ObjectDoesNotMatchPrefixLink", "SignatureDoesNotMatch",
    "InvalidAccessKeyId", "403 Forbidden", "InvalidObjectState", "InvalidRange"};
// Failures after which credentials are fetched anew instead of from the provider's cache.
constexpr std::array<std::string_view, 3> forceUpdateKeys = {"SecurityTokenExpired", "SignatureDoesNotMatch",
                                                             "InvalidAccessKeyId"};

template <size_t N>
bool containsAny(const std::string& text, const std::array<std::string_view, N>& words) {
  for (std::string_view word : words) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

// "a.b.c.d:port" with a dotted-quad address and a port of 0 to 65535; host names are refused.
bool parseIpv4Endpoint(const std::string& text, in_addr& address, int32_t& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 >= text.size() || colon + 6 < text.size()) return false;
  const std::string host = text.substr(0, colon);
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  port = 0;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    port = port * 10 + (text[i] - '0');
  }
  return port <= 65535;
}

// The host of an endpoint or address text ("host", "host:port", "[v6]:port").
std::string hostOf(const std::string& endpoint) {
  if (!endpoint.empty() && endpoint.front() == '[') {
    const size_t close = endpoint.find(']');
    return endpoint.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  const size_t colon = endpoint.find(':');
  return colon != std::string::npos && endpoint.find(':', colon + 1) == std::string::npos ? endpoint.substr(0, colon)
                                                                                          : endpoint;
}

bool isLoopback(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return host == "localhost" || host == "::1";
}

// The service may have applied the request although no answer says so: bytes went out and
// neither a refusal (4xx) nor a standby reply (502) came back.
bool mayHaveApplied(const QvoHttpResponse& response) {
  const int32_t http = response.getHttpStatus();
  if (!response.isRequestSent()) return false;
  return http == 0 || (http >= 500 && http != 502);
}

std::string requestTypeOf(const QvfsHttpRequest& request) {
  return QvoStrUtil::toStrAllowingEmtpy(request.getRequestType());
}

}  // namespace

QvfsHttpClient::Registrator::Registrator() {
  auto repository = QvoStoreCore::getInstance().getHttpClientService()->getHttpClientRepository();
  repository->registerIdentityFunc(kTypeName, &QvfsHttpClient::identify);
  repository->registerCreateFunc(kTypeName, &QvfsHttpClient::create);
}

QvfsHttpClient::QvfsHttpClient() = default;

QvfsHttpClient::~QvfsHttpClient() = default;

bool QvfsHttpClient::isReplayUnsafe(const std::string& requestType) {
  return requestType == "createFile" || requestType == "mkdirs" || requestType == "remove" || requestType == "rename";
}

std::string QvfsHttpClient::identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoHttpClientOptions> options) {
  return cacheIdentity(ctx, options, kIdentityPrefix);
}

std::shared_ptr<QvoHttpClient> QvfsHttpClient::create(std::shared_ptr<QvoHandleCtx> ctx,
                                                      std::shared_ptr<QvoHttpClientOptions> options) {
  if (options == nullptr) return nullptr;
  if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
  auto client = std::make_shared<QvfsHttpClient>();
  client->init(ctx, std::move(options));
  return ctx->isOk() ? client : nullptr;
}

void QvfsHttpClient::init(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoHttpClientOptions> options) {
  if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
  QvoHttpClient::init(ctx, options);
  if (!ctx->isOk()) return;
  auto qvfsOptions = std::dynamic_pointer_cast<QvfsHttpOptions>(options);
  if (qvfsOptions == nullptr || qvfsOptions->getCredentialProviderOptions() == nullptr) {
    ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "credential provider options is null");
    return;
  }
  _providerOptions = qvfsOptions->getCredentialProviderOptions();
  _provider = QvoStoreCore::getInstance().getCloudAuthService()->getCredentialProvider(ctx, _providerOptions);
  if (ctx->isOk() && _provider == nullptr) ctx->setError(QvoStatusCode::INVALID_VALUE, "Credential provider is null");
  if (!ctx->isOk()) {
    LOG(WARNING) << "Failed to init QvcomCorvaneCloudAuth, ErrorCode: " << ctx->getErrCode()
                 << " , ErrorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
    return;
  }
  _haMode = !QvoStrUtil::isEmpty(qvfsOptions->getHttpAddress());
  if (_haMode) {
    LOG(INFO) << "Initialize HA Http Client.";
    _addressListText = QvoStrUtil::toPtr(qvfsOptions->getHttpAddress());
    initAddressList(_addressListText);
  }
}

// ---- address book

void QvfsHttpClient::initAddressList(const StrPtr& list) {
  LOG(INFO) << "new address list: " << QvoStrUtil::toPrint(list);
  QvoStrings pieces;
  QvoStrUtil::splitString(QvoStrUtil::toStrAllowingEmtpy(list), ",", pieces);
  _positions.clear();
  _addresses.clear();
  for (auto& piece : pieces) {
    QvoStrUtil::trim(piece);
    if (QvoStrUtil::isEmpty(piece) || _positions.count(*piece) != 0) continue;
    _positions[*piece] = static_cast<int32_t>(_addresses.size());
    _addresses.push_back(piece);
  }
  _addressCount = static_cast<int32_t>(_addresses.size());
}

void QvfsHttpClient::getCurrentAddressInfo(StrPtr& address, int32_t& count) {
  std::shared_lock<std::shared_mutex> lock(_addressLock);
  address = _addresses.empty() ? nullptr : _addresses[static_cast<size_t>(_currentPosition)];
  count = _addressCount;
}

std::vector<std::string> QvfsHttpClient::getAddresses() {
  std::shared_lock<std::shared_mutex> lock(_addressLock);
  std::vector<std::string> out;
  for (const auto& a : _addresses) out.push_back(*a);
  return out;
}

QvfsHttpClient::StrPtr QvfsHttpClient::getNextAddress(AddressSet& excluded) {
  {
    std::shared_lock<std::shared_mutex> lock(_addressLock);
    if (_addresses.empty()) return nullptr;
    const auto& current = _addresses[static_cast<size_t>(_currentPosition)];
    if (excluded.count(*current) == 0) {
      VLOG(99) << "Address list already points to a new address.";
      return current;
    }
  }
  bool allTried = false;
  StrPtr next;
  {
    std::unique_lock<std::shared_mutex> lock(_addressLock);
    if (_addresses.empty()) return nullptr;
    if (excluded.count(*_addresses[static_cast<size_t>(_currentPosition)]) == 0) {
      VLOG(99) << "Address list already points to another address.";
      return _addresses[static_cast<size_t>(_currentPosition)];
    }
    const int32_t start = _currentPosition;
    do {
      _currentPosition = (_currentPosition + 1) % _addressCount;
    } while (_currentPosition != start && excluded.count(*_addresses[static_cast<size_t>(_currentPosition)]) != 0);
    if (_currentPosition == start) {
      LOG(INFO) << "All addresses have been tried. Will refresh address list.";
      refreshAddressList();
      excluded.clear();
      allTried = true;
    }
    next = _addresses[static_cast<size_t>(_currentPosition)];
  }
  // The pause holds up only this request: other requests keep using the book meanwhile.
  if (allTried) pause();
  return next;
}

void QvfsHttpClient::confirmLeaderAddress(const StrPtr& leader) {
  if (QvoStrUtil::isEmpty(leader)) return;
  {
    std::shared_lock<std::shared_mutex> lock(_addressLock);
    if (!_addresses.empty() && *_addresses[static_cast<size_t>(_currentPosition)] == *leader) {
      VLOG(99) << "Address list already points to the leader.";
      return;
    }
  }
  std::unique_lock<std::shared_mutex> lock(_addressLock);
  if (_addresses.empty()) return;
  auto found = _positions.find(*leader);
  if (found != _positions.end()) {
    LOG(INFO) << "Reset to the leader address.";
    _leaderSlot = found->second;
  } else {
    LOG(INFO) << "Add a new leader address.";
    _leaderSlot = (_leaderSlot + 1) % _addressCount;
    auto& slot = _addresses[static_cast<size_t>(_leaderSlot)];
    _positions.erase(*slot);
    slot = leader;
    _positions[*leader] = _leaderSlot;
  }
  _currentPosition = _leaderSlot;
}

void QvfsHttpClient::leaveAddress(const StrPtr& address) {
  if (QvoStrUtil::isEmpty(address)) return;
  std::unique_lock<std::shared_mutex> lock(_addressLock);
  if (_addressCount < 2 || *_addresses[static_cast<size_t>(_currentPosition)] != *address) return;
  _currentPosition = (_currentPosition + 1) % _addressCount;
  LOG(WARNING) << "Request timed out at " << *address << ", next requests go to "
               << *_addresses[static_cast<size_t>(_currentPosition)];
}

void QvfsHttpClient::refreshAddressList() {
  initAddressList(_addressListText);
  _leaderSlot = 0;
  _currentPosition = 0;
}

void QvfsHttpClient::pause() {
  const int64_t millis = getOptions() ? getOptions()->getRetryInterval() : 0;
  if (_pause) {
    _pause(millis);
  } else if (millis > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(millis));
  }
}

// ---- reply tests

bool QvfsHttpClient::isStandbyError(const std::shared_ptr<QvfsHttpResponse>& response) {
  return response != nullptr && response->getTransportCode() == kStandby;
}

bool QvfsHttpClient::isHostDownError(const std::shared_ptr<QvfsHttpResponse>& response) {
  if (response == nullptr) return false;
  const int32_t code = response->getTransportCode();
  return code == kHostDown || (code == kTimedOut && !response->isRequestSent());
}

bool QvfsHttpClient::isRequestTimeoutError(const std::shared_ptr<QvfsHttpResponse>& response) {
  return response != nullptr && response->getTransportCode() == kTimedOut && response->isRequestSent();
}

QvfsHttpClient::StrPtr QvfsHttpClient::getLeaderHintFromString(const char* text, int64_t length) {
  if (text == nullptr || length <= 0) return nullptr;
  const std::string source(text, static_cast<size_t>(length));
  std::string decoded(source.size() + 1, '\0');
  if (QvfsUtil::decode(source.c_str(), decoded.data()) != 0) return nullptr;
  decoded.resize(std::char_traits<char>::length(decoded.c_str()));
  const size_t open = decoded.find(kHintOpen);
  if (open == std::string::npos) return nullptr;
  const size_t start = open + kHintOpen.size();
  const size_t close = decoded.find(kHintClose, start);
  if (close == std::string::npos || close == start) return nullptr;
  return QvoStrUtil::toPtr(decoded.substr(start, close - start));
}

bool QvfsHttpClient::checkLeaderHintValid(const StrPtr& hint, const AddressSet& excluded) {
  if (QvoStrUtil::isEmpty(hint) || excluded.count(*hint) != 0) return false;
  in_addr address{};
  int32_t port = 0;
  if (!parseIpv4Endpoint(*hint, address, port)) return false;
  if (address.s_addr == INADDR_ANY && port == 0) return false;
  // A hint redirects signed requests: follow it only to an address of the book.
  std::shared_lock<std::shared_mutex> lock(_addressLock);
  return _positions.count(*hint) != 0;
}

QvfsHttpClient::StrPtr QvfsHttpClient::parseLeaderHint(const std::shared_ptr<QvfsHttpResponse>& response,
                                                       const AddressSet& excluded) {
  if (response == nullptr || !_haMode) return nullptr;
  auto status = response->getStatus();
  if (status == nullptr || QvoStrUtil::isEmpty(status->getErrMsg())) return nullptr;
  const std::string& message = *status->getErrMsg();
  VLOG(3) << "Standby with message: " << message;
  auto hint = getLeaderHintFromString(message.data(), static_cast<int64_t>(message.size()));
  if (checkLeaderHintValid(hint, excluded)) {
    VLOG(3) << "Get leader address hint from response: " << *hint;
    return hint;
  }
  if (VLOG_IS_ON(3)) {
    std::string list;
    for (const auto& a : excluded) list.append(a).append(",");
    VLOG(3) << "Invalid leader address hint: " << QvoStrUtil::toPrint(hint) << ", excluded address: " << list;
  }
  return nullptr;
}

// ---- sending

void QvfsHttpClient::sendRequest(std::shared_ptr<QvoHttpRequest> httpRequest,
                                 std::shared_ptr<QvoHttpResponse> httpResponse) {
  auto request = std::dynamic_pointer_cast<QvfsHttpRequest>(httpRequest);
  auto response = std::dynamic_pointer_cast<QvfsHttpResponse>(httpResponse);
  if (request == nullptr || response == nullptr) {
    httpResponse->reset();
    httpResponse->setStatus(QvoStatusCode::INVALID_VALUE,
                            QvoStrUtil::toPtr("the namespace HTTP client sends namespace requests only"));
    return;
  }
  response->setReplyLost(false);
  const bool replayUnsafe = isReplayUnsafe(requestTypeOf(*request));
  // A namespace change that failed after it may have reached the service is never sent again.
  auto finish = [&] {
    if (replayUnsafe && !response->getQvfsStatus()->isOk() && mayHaveApplied(*response)) {
      response->setReplyLost(true);
      LOG(WARNING) << "Reply of " << requestTypeOf(*request) << " lost, outcome unknown; not sent again";
    }
  };

  StrPtr address;
  int32_t count = 0;
  if (_haMode && qvrt::coro::globalIoContextPool().currentExecutor() != nullptr) {
    // The address loop blocks and pauses: never on a thread that serves I/O.
    LOG(ERROR) << "A blocking namespace send on an I/O thread is refused: it could wait for itself";
    response->reset();
    response->setStatus(QvoStatusCode::INVALID_ARGUMENT, QvoStrUtil::toPtr("blocking HTTP send on an I/O thread"));
    return;
  }
  if (_haMode) {
    getCurrentAddressInfo(address, count);
    VLOG(99) << "Current address " << QvoStrUtil::toPrint(address) << " and list size " << count;
  }
  if (address == nullptr) {
    QvoHttpClient::sendRequest(request, response);
    finish();
    return;
  }

  const int32_t limit = 3 * count;
  bool allStandby = true;
  bool fromHint = false;
  AddressSet excluded;
  request->setSecondLevelDomain(true);
  for (int32_t attempt = 0; attempt < limit; ++attempt) {
    response->setQvfsStatus(QvfsStatus::OK());
    request->setEndpoint(address);
    QvoHttpClient::sendRequest(request, response);
    VLOG(99) << "Got response status " << response->getQvfsStatus()->toString();
    const bool standby = isStandbyError(response);
    const bool hostDown = isHostDownError(response);
    if (!standby && !hostDown) {
      if (isRequestTimeoutError(response)) {
        // This request fails; later ones do not wait on a node that may be hung.
        leaveAddress(address);
      } else if (fromHint) {
        // The node answered as no standby does: it leads.
        confirmLeaderAddress(address);
      }
      finish();
      return;
    }
    if (hostDown && replayUnsafe && mayHaveApplied(*response)) {
      finish();
      return;
    }
    excluded.insert(*address);
    StrPtr next;
    if (standby) {
      next = parseLeaderHint(response, excluded);
    } else {
      pause();
      allStandby = false;
    }
    fromHint = next != nullptr;
    if (!fromHint) next = getNextAddress(excluded);
    if (next == nullptr) break;
    address = next;
    request->setUrl(nullptr);
  }
  const std::string message = allStandby ? "All nodes are standby." : "All nodes are invalid or standby.";
  LOG(WARNING) << message;
  response->setQvfsStatus(allStandby ? QvfsStatus::Standby(message) : QvfsStatus::IOError(message));
}

bool QvfsHttpClient::prepare(QvfsHttpRequest& request, QvfsHttpResponse& response) {
  request.internalPrepareRequest();
  if (request.isPrepared()) return true;
  LOG(WARNING) << "Request not sent: " << request.getPrepareStatus()->toString();
  response.setQvfsStatus(request.getPrepareStatus());
  return false;
}

void QvfsHttpClient::warnPlainToken(const QvfsHttpRequest& request) {
  if (request.enableHttps() || _plainTokenWarned.load()) return;
  const auto& credentials = request.getAuthCredentials();
  if (credentials == nullptr || QvoStrUtil::isEmpty(credentials->getSecurityToken())) return;
  const std::string host = hostOf(QvoStrUtil::toStrAllowingEmtpy(request.getEndpoint()));
  if (isLoopback(host) || _plainTokenWarned.exchange(true)) return;
  LOG(WARNING) << "A security token is sent over plain HTTP to " << host << "; set https.enable=true to protect it";
}

qvrt::coro::Lazy<void> QvfsHttpClient::asyncSendRequest(std::shared_ptr<QvoHttpRequest> httpRequest,
                                                        std::shared_ptr<QvoHttpResponse> httpResponse) {
  auto request = std::dynamic_pointer_cast<QvfsHttpRequest>(httpRequest);
  auto response = std::dynamic_pointer_cast<QvfsHttpResponse>(httpResponse);
  if (request == nullptr || response == nullptr) {
    httpResponse->reset();
    httpResponse->setStatus(QvoStatusCode::INVALID_VALUE,
                            QvoStrUtil::toPtr("the namespace HTTP client sends namespace requests only"));
    co_return;
  }
  response->setTransportCode(0);
  if (QvoStrUtil::isEmpty(request->getEndpoint())) {
    LOG(ERROR) << kNoEndpoint;
    response->setStatus(kNoEndpointCode, QvoStrUtil::toPtr(kNoEndpoint));
    co_return;
  }
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto credentials = co_await _provider->asyncGetCredentials(ctx, std::make_shared<QvoAuthCredentialsOptions>());
  if (!ctx->isOk()) {
    // Nothing was sent: the request fails with the provider's error.
    LOG(WARNING) << "Failed to get credentials: " << QvoStrUtil::toPrint(ctx->getErrMsg());
    response->setStatus(ctx->getErrCode(), ctx->getErrMsg());
    co_return;
  }
  request->setAuthCredentials(credentials ? credentials : std::make_shared<QvoAuthCredentials>());
  if (!prepare(*request, *response)) co_return;
  warnPlainToken(*request);

  co_await QvoHttpClient::asyncSendRequest(request, response);

  auto status = response->getStatus();
  if (status == nullptr) {
    LOG(ERROR) << "Shouldn't be here";
    co_return;
  }
  const int32_t code = status->code();
  response->setTransportCode(code);
  if (code == kHostDown) {
    response->setQvfsStatus(QvfsStatus::IOError(status->toString()));
  } else if (code != 0) {
    response->setQvfsStatus(QvfsStatus::fromQvoStatus(*status));
  } else {
    auto body = response->getBody();
    if (body != nullptr && !body->empty()) {
      auto parsed = response->parseErrorXml(body);
      if (parsed != nullptr && !parsed->isOk()) response->setQvfsStatus(parsed);
    }
  }
}

bool QvfsHttpClient::shouldRetry(std::shared_ptr<QvoStatus> status) {
  // In HA mode a standby or unreachable node is left for the next address at once.
  if (_haMode && status != nullptr && (status->code() == kStandby || status->code() == kHostDown)) return false;
  const std::string text = status ? status->toString() : std::string("null");
  if (_provider == nullptr || _provider->isSts()) return !containsAny(text, ignoreKeysRoleAK);
  return !containsAny(text, ignoreKeysNonRoleAK);
}

bool QvfsHttpClient::mayReplay(QvoHttpRequest& httpRequest, QvoHttpResponse& response) {
  auto* request = dynamic_cast<QvfsHttpRequest*>(&httpRequest);
  if (request != nullptr && isReplayUnsafe(requestTypeOf(*request))) return !mayHaveApplied(response);
  return QvoHttpClient::mayReplay(httpRequest, response);
}

qvrt::coro::Lazy<void> QvfsHttpClient::asyncRefreshRequest(std::shared_ptr<QvoHttpRequest> httpRequest,
                                                           std::shared_ptr<QvoStatus> status) {
  auto request = std::dynamic_pointer_cast<QvfsHttpRequest>(httpRequest);
  if (request == nullptr || _provider == nullptr) co_return;
  auto options = std::make_shared<QvoAuthCredentialsOptions>();
  options->setForceUpdate(status != nullptr && containsAny(status->toString(), forceUpdateKeys));
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto credentials = co_await _provider->asyncGetCredentials(ctx, options);
  if (!ctx->isOk()) {
    // The next transfer, which always follows, sets the reply's status; statuses are never
    // rewritten in place.
    LOG(WARNING) << "Failed to renew credentials, ErrorCode: " << ctx->getErrCode()
                 << ", ErrorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
    co_return;
  }
  request->setAuthCredentials(credentials ? credentials : std::make_shared<QvoAuthCredentials>());
  request->internalPrepareRequest();
}
