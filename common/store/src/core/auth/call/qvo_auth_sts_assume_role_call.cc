#include "core/auth/qvo_auth_sts_assume_role_call.h"

#include "core/qvcom_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_status.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "runtime/coro/sync_await.h"

namespace {
QvoAuthStsCall::StrPtr str(const char* s) { return std::make_shared<std::string>(s); }
}  // namespace

QvoAuthStsAssumeRoleRequest::QvoAuthStsAssumeRoleRequest(const char* action)
    : _actionValue(str(action)),
      _roleArnName(str("RoleArn")),
      _roleSessionNameName(str("RoleSessionName")),
      _policyName(str("Policy")),
      _durationName(str("DurationSeconds")),
      _roleArn(str("")),
      _roleSessionName(str("")),
      _policy(str("")) {
  setMethod(QvoHttpMethod::GET);
  addQueryParam(_actionName, _actionValue);
}

void QvoAuthStsAssumeRoleRequest::prepareRequest() {
  if (!QvoStrUtil::isEmpty(_roleArn)) addQueryParam(_roleArnName, _roleArn);
  if (!QvoStrUtil::isEmpty(_roleSessionName)) addQueryParam(_roleSessionNameName, _roleSessionName);
  if (!QvoStrUtil::isEmpty(_policy)) addQueryParam(_policyName, _policy);
  // A configured lifetime is sent as configured; the service judges its range.
  if (_durationSet && _durationSeconds > 0) addQueryParam(_durationName, QvoStrUtil::toPtr(_durationSeconds));
}

QvoAuthStsAssumeRoleWithServiceIdentityRequest::QvoAuthStsAssumeRoleWithServiceIdentityRequest()
    : QvoAuthStsAssumeRoleRequest("AssumeRoleWithServiceIdentity"),
      _assumeRoleForName(str("AssumeRoleFor")),
      _assumeRoleFor(str("")) {}

void QvoAuthStsAssumeRoleWithServiceIdentityRequest::prepareRequest() {
  QvoAuthStsAssumeRoleRequest::prepareRequest();
  if (!QvoStrUtil::isEmpty(_assumeRoleFor)) addQueryParam(_assumeRoleForName, _assumeRoleFor);
}

QvoAuthStsCall::QvoAuthStsCall(std::shared_ptr<QvoAuthStsHttpOptions> options)
    : _options(options ? std::move(options) : std::make_shared<QvoAuthStsHttpOptions>()),
      _httpClientService(QvoStoreCore::getInstance().getHttpClientService()) {}

void QvoAuthStsCall::checkRequestEndpoint(StrPtr& endpoint) const {
  if (QvoStrUtil::isEmpty(endpoint)) endpoint = _options->getEndpoint();
}

qvrt::coro::Lazy<void> QvoAuthStsCall::run(std::shared_ptr<QvoHandleCtx> ctx,
                                           std::shared_ptr<QvoAuthStsAssumeRoleRequest> request,
                                           std::shared_ptr<QvoAuthStsAssumeRoleResponseBase> response,
                                           const char* word) {
  if (FLAGS_v >= 3) LOG(INFO) << "Start " << word;
  if (!_httpClientService) {
    ctx->setError(1001, "Failed to get QvdcObjectClientService, please check your configuration.");
    co_return;
  }
  auto client = _httpClientService->getHttpClient(ctx, _options);
  if (!client) {
    LOG(ERROR) << "getHttpClient failed";
    ctx->setError(23000, "failed to get http client");
    co_return;
  }
  CommonTimer timer;
  request->prepareRequest();
  co_await client->asyncSendRequest(request, response);
  ctx->setStatus(response->getStatus());
  if (response->getStatus()->code() == 0) {
    response->parseXml(*response->getBody());
    if (FLAGS_v >= 3) {
      LOG(INFO) << "[ RequestId : " << QvoStrUtil::toPrint(response->getRequestId()) << " ] Successfully " << word
                << " dur " << timer.elapsed2();
    }
  } else if (FLAGS_v >= 3) {
    // The message may carry the service's error document; its size is shown, not its text.
    LOG(INFO) << "[ RequestId : " << QvoStrUtil::toPrint(response->getRequestId()) << " ] Failed to " << word
              << ", errorCode: " << response->getStatus()->code() << ", errorMessage: ["
              << response->getStatus()->toString().size() << " characters]";
  }
}

QvoAuthStsAssumeRoleCall::QvoAuthStsAssumeRoleCall(std::shared_ptr<QvoAuthStsHttpOptions> options)
    : QvoAuthStsCall(std::move(options)),
      _request(std::make_shared<QvoAuthStsAssumeRoleRequest>()),
      _response(std::make_shared<QvoAuthStsAssumeRoleResponse>()) {
  _request->setEndpoint(_options->getEndpoint());
}

void QvoAuthStsAssumeRoleCall::execute(std::shared_ptr<QvoHandleCtx>& ctx) { qvrt::coro::syncAwait(asyncExecute(ctx)); }

qvrt::coro::Lazy<void> QvoAuthStsAssumeRoleCall::asyncExecute(std::shared_ptr<QvoHandleCtx> ctx) {
  co_await run(std::move(ctx), _request, _response, "AssumeRole");
}

QvoAuthStsAssumeRoleWithServiceIdentityCall::QvoAuthStsAssumeRoleWithServiceIdentityCall(
    std::shared_ptr<QvoAuthStsHttpOptions> options)
    : QvoAuthStsCall(std::move(options)),
      _request(std::make_shared<QvoAuthStsAssumeRoleWithServiceIdentityRequest>()),
      _response(std::make_shared<QvoAuthStsAssumeRoleWithServiceIdentityResponse>()) {
  _request->setEndpoint(_options->getEndpoint());
}

void QvoAuthStsAssumeRoleWithServiceIdentityCall::execute(std::shared_ptr<QvoHandleCtx>& ctx) {
  qvrt::coro::syncAwait(asyncExecute(ctx));
}

qvrt::coro::Lazy<void> QvoAuthStsAssumeRoleWithServiceIdentityCall::asyncExecute(std::shared_ptr<QvoHandleCtx> ctx) {
  co_await run(std::move(ctx), _request, _response, "AssumeRoleWithServiceIdentity");
}
