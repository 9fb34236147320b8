#include "core/object/qvdc_object_http_client.h"

#include <array>
#include <chrono>
#include <string_view>

#include "core/auth/qvo_auth_credentials_options.h"
#include "core/auth/qvo_auth_credentials_provider.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/qvo_cloud_auth_service.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_status.h"
#include "core/qvo_store_core.h"
#include "core/signer/qvdc_signing_context.h"
#include "core/vev2_glog.h"

namespace {

constexpr const char* kTypeName = "QvdcObjectHttpClient";
constexpr const char* kNoEndpoint = "Failed to get object endpoint, please check your configuration.";
constexpr int32_t kNoEndpointCode = 23005;

// Failures that stay failures whatever is retried. Under temporary credentials a rejected
// signature, an unknown key or 403 may be cured by fresh credentials; under fixed keys they
// cannot, while a disabled user is final only for temporary ones.
constexpr std::array<std::string_view, 12> kFinalWithRoleCredentials = {
    "404 Not Found", "NoSuchKey", "NoSuchInventory", "NoSuchLifecycle", "FileAlreadyExists", "Bad Request",
    "ObjectDoesNotMatchPrefixLink", "InvalidObjectState", "InvalidRange", "UserDisable", "OperationNotSupported",
    "RestoreAlreadyInProgress"};
constexpr std::array<std::string_view, 14> kFinalWithFixedCredentials = {
    "404 Not Found", "NoSuchKey", "NoSuchInventory", "NoSuchLifecycle", "FileAlreadyExists", "Bad Request",
    "ObjectDoesNotMatchPrefixLink", "SignatureDoesNotMatch", "InvalidAccessKeyId", "403 Forbidden",
    "InvalidObjectState", "InvalidRange", "OperationNotSupported", "RestoreAlreadyInProgress"};
// Failures after which the credentials are fetched anew rather than served from a cache. S3
// stores report an expired token as "400 Bad Request" with the code "ExpiredToken".
constexpr std::array<std::string_view, 4> kForceRefresh = {"SecurityTokenExpired", "SignatureDoesNotMatch",
                                                           "InvalidAccessKeyId", "ExpiredToken"};

template <size_t N>
bool containsAny(const std::string& text, const std::array<std::string_view, N>& words) {
  for (std::string_view word : words) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

// The host the request's URL names, without port or brackets.
std::string urlHost(const std::string& url) {
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    return authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  if (size_t colon = authority.rfind(':'); colon != std::string::npos) authority.resize(colon);
  return authority;
}

bool isLoopbackHost(const std::string& host) {
  auto endsWith = [&](std::string_view suffix) {
    return host.size() >= suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return host == "localhost" || endsWith(".localhost") || host.rfind("127.", 0) == 0 || host == "::1";
}

}  // namespace

QvdcObjectHttpClient::Registrator::Registrator() {
  auto repository = QvoStoreCore::getInstance().getHttpClientService()->getHttpClientRepository();
  repository->registerIdentityFunc(kTypeName, &QvdcObjectHttpClient::identify);
  repository->registerCreateFunc(kTypeName, &QvdcObjectHttpClient::create);
}

QvdcObjectHttpClient::QvdcObjectHttpClient() = default;

QvdcObjectHttpClient::~QvdcObjectHttpClient() = default;

std::string QvdcObjectHttpClient::identify(std::shared_ptr<QvoHandleCtx> ctx,
                                           std::shared_ptr<QvoHttpClientOptions> options) {
  return cacheIdentity(ctx, options, "TYPE:QvdcObject");
}

std::shared_ptr<QvoHttpClient> QvdcObjectHttpClient::create(std::shared_ptr<QvoHandleCtx> ctx,
                                                            std::shared_ptr<QvoHttpClientOptions> options) {
  if (options == nullptr) return nullptr;
  if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
  auto client = std::make_shared<QvdcObjectHttpClient>();
  client->init(ctx, std::move(options));
  if (!ctx->isOk()) {
    LOG(WARNING) << "init http client failed, " << QvoStrUtil::toPrint(ctx->getErrMsg());
    return nullptr;
  }
  return client;
}

void QvdcObjectHttpClient::init(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoHttpClientOptions> options) {
  if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
  QvoHttpClient::init(ctx, options);
  if (!ctx->isOk()) return;
  auto objectOptions = std::dynamic_pointer_cast<QvdcObjectHttpOptions>(options);
  if (objectOptions == nullptr || objectOptions->getCredentialProviderOptions() == nullptr) {
    ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "credential provider options is null");
    return;
  }
  _providerOptions = objectOptions->getCredentialProviderOptions();
  _provider = QvoStoreCore::getInstance().getCloudAuthService()->getCredentialProvider(ctx, _providerOptions);
  if (!ctx->isOk() || _provider == nullptr) {
    if (ctx->isOk()) ctx->setError(QvoStatusCode::INVALID_VALUE, "Credential provider is null");
    LOG(WARNING) << "Failed to init QvcomCorvaneCloudAuth, ErrorCode: " << ctx->getErrCode()
                 << " , ErrorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
  }
}

int64_t QvdcObjectHttpClient::getCurrentTime() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool QvdcObjectHttpClient::prepare(QvdcObjectHttpRequest& request, QvoStatus& status) {
  request.internalPrepareRequest();
  if (request.isPrepared()) return true;
  LOG(WARNING) << "Request not sent: " << request.getPrepareMessage();
  status.setErr(request.getPrepareCode(), QvoStrUtil::toPtr(request.getPrepareMessage()));
  return false;
}

void QvdcObjectHttpClient::warnPlainToken(const QvdcObjectHttpRequest& request) {
  if (request.enableHttps() || _plainTokenWarned.load()) return;
  const auto& credentials = request.getAuthCredentials();
  if (credentials == nullptr || QvoStrUtil::isEmpty(credentials->getSecurityToken())) return;
  const std::string host = urlHost(QvoStrUtil::toStrAllowingEmtpy(request.getUrl()));
  if (isLoopbackHost(host)) return;
  if (_plainTokenWarned.exchange(true)) return;
  LOG(WARNING) << "A security token is sent over plain HTTP to " << host
               << "; set https.enable=true to protect it";
}

qvrt::coro::Lazy<void> QvdcObjectHttpClient::asyncSendRequest(std::shared_ptr<QvoHttpRequest> httpRequest,
                                                              std::shared_ptr<QvoHttpResponse> httpResponse) {
  auto request = std::dynamic_pointer_cast<QvdcObjectHttpRequest>(httpRequest);
  auto response = std::dynamic_pointer_cast<QvdcObjectHttpResponse>(httpResponse);
  if (request == nullptr || response == nullptr) {
    httpResponse->reset();
    httpResponse->setStatus(QvoStatusCode::INVALID_VALUE,
                            QvoStrUtil::toPtr("the object HTTP client sends object requests only"));
    co_return;
  }
  if (QvoStrUtil::isEmpty(request->getEndpoint())) {
    LOG(ERROR) << kNoEndpoint;
    response->setStatus(kNoEndpointCode, QvoStrUtil::toPtr(kNoEndpoint));
    co_return;
  }
  if (_provider == nullptr) {
    response->setStatus(QvoStatusCode::INVALID_ARGUMENT, QvoStrUtil::toPtr("credential provider is null"));
    co_return;
  }
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto credentials = co_await _provider->asyncGetCredentials(ctx, std::make_shared<QvoAuthCredentialsOptions>());
  if (!ctx->isOk()) {
    LOG(WARNING) << "Failed to get credentials: " << QvoStrUtil::toPrint(ctx->getErrMsg());
    response->setStatus(ctx->getErrCode(), ctx->getErrMsg());
    co_return;
  }
  request->setAuthCredentials(credentials ? credentials : std::make_shared<QvoAuthCredentials>());
  auto status = std::make_shared<QvoStatus>();
  if (!prepare(*request, *status)) {
    response->setStatus(status->code(), status->getErrMsg());
    co_return;
  }
  warnPlainToken(*request);

  co_await QvoHttpClient::asyncSendRequest(request, response);

  response->setSigningContext(request->getSigningContext());
  response->getStatus();
  auto objectStatus = response->getObjectStatus();
  // Stores echo what they received (the canonical request of a rejected signature holds the
  // token header): the token is shown masked only.
  const auto& used = request->getAuthCredentials();
  if (!objectStatus->isOk() && used != nullptr && !QvoStrUtil::isEmpty(used->getSecurityToken()) &&
      objectStatus->getErrMsg() != nullptr &&
      objectStatus->getErrMsg()->find(*used->getSecurityToken()) != std::string::npos) {
    objectStatus->setErrMsg(
        QvoStrUtil::moveToPtr(QvdcSigningContext::maskTokenIn(*objectStatus->getErrMsg(), *used->getSecurityToken())));
    response->getStatus();  // the transport's record follows
  }
  objectStatus->setEndPoint(request->getEndpoint());
  objectStatus->setRequestId(response->getRequestId());
}

bool QvdcObjectHttpClient::shouldRetry(std::shared_ptr<QvoStatus> status) {
  const std::string text = status ? status->toString() : std::string("null");
  if (_provider == nullptr || _provider->isSts()) {
    // An expired temporary token is cured by fresh credentials, although S3 words it as a bad
    // request.
    if (text.find("ExpiredToken") != std::string::npos) return true;
    return !containsAny(text, kFinalWithRoleCredentials);
  }
  return !containsAny(text, kFinalWithFixedCredentials);
}

qvrt::coro::Lazy<void> QvdcObjectHttpClient::asyncRefreshRequest(std::shared_ptr<QvoHttpRequest> httpRequest,
                                                                 std::shared_ptr<QvoStatus> status) {
  auto request = std::dynamic_pointer_cast<QvdcObjectHttpRequest>(httpRequest);
  if (request == nullptr || _provider == nullptr || status == nullptr) co_return;
  const bool force = containsAny(status->toString(), kForceRefresh);
  auto options = std::make_shared<QvoAuthCredentialsOptions>();
  options->setForceUpdate(force);
  if (force) _forcedRefreshes.fetch_add(1);
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto credentials = co_await _provider->asyncGetCredentials(ctx, options);
  if (!ctx->isOk()) {
    status->setErr(ctx->getErrCode(), ctx->getErrMsg());
    co_return;
  }
  request->setAuthCredentials(credentials ? credentials : std::make_shared<QvoAuthCredentials>());
  prepare(*request, *status);
}
