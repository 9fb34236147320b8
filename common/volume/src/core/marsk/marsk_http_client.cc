#include "core/marsk/marsk_http_client.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/auth/qvo_auth_credentials_options.h"
#include "core/auth/qvo_auth_credentials_provider.h"
#include "core/marsk/marsk_http_options.h"
#include "core/marsk/marsk_http_request.h"
#include "core/marsk/marsk_http_response.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/qvo_cloud_auth_service.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_status.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

constexpr const char* kNoEndpoint = "Failed to get object endpoint, please check your configuration.";

const std::vector<std::string>& ignoreKeysRoleAK() {
  static const std::vector<std::string> names = {
      "File Not Found",    "InvalidProduct", "InvalidApi",       "InvalidProtocol",  "AccountNotSupport",
      "AccountProhibited", "AccountInDebt",  "AccountDisabled", "PermissionDenied", "NoPermission"};
  return names;
}

const std::vector<std::string>& ignoreKeysNonRoleAK() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all = ignoreKeysRoleAK();
    for (const char* n : {"SignatureDoesNotMatch", "InvalidAccessKeyId", "InvalidSecurityToken", "MissingSecurityToken"}) {
      all.emplace_back(n);
    }
    return all;
  }();
  return names;
}

const std::vector<std::string>& forceUpdateKeys() {
  static const std::vector<std::string> names = {"InvalidSecurityToken", "MissingSecurityToken", "InvalidAccessKeyId"};
  return names;
}

bool containsAny(const std::string& text, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (text.find(name) != std::string::npos) return true;
  }
  return false;
}

std::string statusText(const std::shared_ptr<QvoStatus>& status) { return status ? status->toString() : "null"; }

// The reply's Code as a number (decimal, "0x" hexadecimal or leading-zero octal), within the
// range of a status code.
bool parseCode(const std::string& text, int32_t& out) {
  if (text.empty() || text[0] == ' ' || text[0] == '\t' || text[0] == '\n') return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || end != text.c_str() + text.size()) return false;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

constexpr const char* kUnreadableReply = "catalog reply cannot be read: ";
// Bytes of an unreadable body that its failure shows.
constexpr std::size_t kReplyHeadBytes = 128;

std::string headOf(const std::string& body) {
  if (body.size() <= kReplyHeadBytes) return body;
  return body.substr(0, kReplyHeadBytes) + "...";
}

std::shared_ptr<std::string> escaped(const std::string& text) {
  return std::make_shared<std::string>(QvdcObjectHttpResponse::escapeControl(text));
}

}  // namespace

MarskHttpClient::Registrator::Registrator() {
  auto repository = QvoStoreCore::getInstance().getHttpClientService()->getHttpClientRepository();
  repository->registerIdentityFunc("MarskHttpClient", &MarskHttpClient::identify);
  repository->registerCreateFunc("MarskHttpClient", &MarskHttpClient::create);
}

std::string MarskHttpClient::identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoHttpClientOptions> options) {
  return cacheIdentity(ctx, options, "TYPE:MARSK");
}

std::shared_ptr<QvoHttpClient> MarskHttpClient::create(std::shared_ptr<QvoHandleCtx> ctx,
                                                       std::shared_ptr<QvoHttpClientOptions> options) {
  if (!options) return nullptr;
  if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
  auto client = std::make_shared<MarskHttpClient>();
  client->init(ctx, std::move(options));
  if (ctx->isOk()) return client;
  LOG(WARNING) << "init http client failed, " << QvdcObjectHttpResponse::escapeControl(ctx->getStatus()->toString());
  return nullptr;
}

void MarskHttpClient::init(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoHttpClientOptions> options) {
  if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
  QvoHttpClient::init(ctx, options);
  if (!ctx->isOk()) return;
  auto marskOptions = std::dynamic_pointer_cast<MarskHttpOptions>(options);
  if (!marskOptions || !marskOptions->getCredentialProviderOptions()) {
    ctx->setError(1001, "credential provider options is null");
    return;
  }
  _providerOptions = marskOptions->getCredentialProviderOptions();
  _provider = QvoStoreCore::getInstance().getCloudAuthService()->getCredentialProvider(ctx, _providerOptions);
  if (!ctx->isOk()) {
    LOG(WARNING) << "Failed to init QvcomCorvaneCloudAuth, ErrorCode: " << ctx->getStatus()->code()
                 << " , ErrorMessage: " << QvdcObjectHttpResponse::escapeControl(ctx->getStatus()->toString());
  } else if (!_provider) {
    ctx->setError(4120, "Credential provider is null");
  }
}

void MarskHttpClient::sendRequest(std::shared_ptr<QvoHttpRequest> request, std::shared_ptr<QvoHttpResponse> response) {
  QvoHttpClient::sendRequest(std::move(request), std::move(response));
}

qvrt::coro::Lazy<void> MarskHttpClient::asyncSendRequest(std::shared_ptr<QvoHttpRequest> request,
                                                         std::shared_ptr<QvoHttpResponse> response) {
  auto marskRequest = std::dynamic_pointer_cast<MarskHttpRequest>(request);
  auto marskResponse = std::dynamic_pointer_cast<MarskHttpResponse>(response);
  if (!marskRequest || !marskResponse) {
    if (response) response->setStatus(1001, std::make_shared<std::string>("not a catalog request or reply"));
    co_return;
  }
  if (QvoStrUtil::isEmpty(marskRequest->getEndpoint())) {
    LOG(ERROR) << kNoEndpoint;
    marskResponse->setStatus(23005, std::make_shared<std::string>(kNoEndpoint));
    co_return;
  }
  if (!_provider) {
    marskResponse->setStatus(1001, std::make_shared<std::string>("credential provider is null"));
    co_return;
  }
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto credentialOptions = std::make_shared<QvoAuthCredentialsOptions>();
  auto credentials = co_await _provider->asyncGetCredentials(ctx, credentialOptions);
  if (!ctx->isOk()) {
    auto message = escaped(ctx->getStatus()->toString());
    LOG(WARNING) << *message;
    marskResponse->setStatus(ctx->getStatus()->code(), message);
    co_return;
  }
  marskRequest->setAuthCredentials(credentials);
  marskRequest->internalPrepareRequest();
  co_await QvoHttpClient::asyncSendRequest(request, response);
  finishReply(*marskRequest, *marskResponse);
}

void MarskHttpClient::finishReply(MarskHttpRequest& request, MarskHttpResponse& response) {
  // The envelope decides the final status.
  auto body = response.getBody();
  if (!body) body = std::make_shared<std::string>();
  const bool whole = response.parseJson(*body);
  auto status = std::static_pointer_cast<MarskVolumeStatus>(response.getStatus());
  const bool exchangeFailed = status->code() != 0;
  if (!whole && !exchangeFailed) {
    // What was read before the fault is no answer: an HTML page is not an empty listing.
    status->setErrCode(QvoStatusCode::IO_ERROR);
    status->setErrMsg(escaped(kUnreadableReply + headOf(*body)));
  } else {
    int32_t code = 0;
    // A Code of 0 in the error reply of a failed exchange would turn the failure into success.
    if (parseCode(*response.getCode(), code) && code != 200 && !(exchangeFailed && code == 0)) {
      status->setErrCode(code);
    }
    status->setErrMsg(escaped(*response.getMessage()));
  }
  status->setEndPoint(request.getEndpoint());
  status->setRequestId(escaped(*response.getRequestId()));
}

bool MarskHttpClient::shouldRetry(std::shared_ptr<QvoStatus> status) {
  const auto& names = (!_provider || _provider->isSts()) ? ignoreKeysRoleAK() : ignoreKeysNonRoleAK();
  return !containsAny(statusText(status), names);
}

qvrt::coro::Lazy<void> MarskHttpClient::asyncRefreshRequest(std::shared_ptr<QvoHttpRequest> request,
                                                            std::shared_ptr<QvoStatus> status) {
  auto marskRequest = std::dynamic_pointer_cast<MarskHttpRequest>(request);
  if (!marskRequest || !_provider) co_return;
  bool force = containsAny(statusText(status), forceUpdateKeys());
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto credentialOptions = std::make_shared<QvoAuthCredentialsOptions>();
  credentialOptions->setForceUpdate(force);
  auto credentials = co_await _provider->asyncGetCredentials(ctx, credentialOptions);
  if (ctx->isOk()) {
    marskRequest->setAuthCredentials(credentials);
    marskRequest->internalPrepareRequest();
  } else if (status) {
    status->setErr(ctx->getStatus()->code(), escaped(ctx->getStatus()->toString()));
  }
}
