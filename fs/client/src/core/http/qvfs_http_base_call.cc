#include "core/http/qvfs_http_base_call.h"

#include <sstream>

#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/qvfs_constant.h"
#include "ccapi/qvfs_url.h"
#include "core/http/qvfs_http_client.h"
#include "core/http/qvfs_http_options.h"
#include "core/http/qvfs_http_request.h"
#include "core/http/qvfs_http_response.h"
#include "core/http/qvfs_http_utils.h"
#include "core/qvcom_util.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_store_core.h"
#include "core/vev2_glog.h"

QvfsHttpBaseCall::QvfsHttpBaseCall(std::shared_ptr<const QvfsHttpOptions> options)
    : _httpOptions(options ? std::make_shared<QvfsHttpOptions>(*options) : std::make_shared<QvfsHttpOptions>()),
      _httpClientService(QvoStoreCore::getInstance().getHttpClientService()) {}

QvfsHttpBaseCall::~QvfsHttpBaseCall() = default;

void QvfsHttpBaseCall::initRequestWithOptions(const std::shared_ptr<QvfsHttpRequest>& request) {
  if (request == nullptr) return;
  const auto& o = *_httpOptions;
  request->setEndpoint(QvoStrUtil::toPtr(o.getEndpoint()));
  request->setSecondLevelDomain(o.isSecondLevelDomain());
  request->setEnableHttps(o.getEnableHttps());
  request->setUserRequestHeaders(o.getRequestHeaders());
  request->setSignerVersion(o.getSignerVersion());
  request->setRegion(!QvoStrUtil::isEmpty(o.getRegion()) ? QvoStrUtil::toPtr(o.getRegion())
                                                         : QvfsHttpUtils::getRegionFromEndpoint(o.getEndpoint()));
  request->setService(!QvoStrUtil::isEmpty(o.getService()) ? QvoStrUtil::toPtr(o.getService())
                                                           : QvoStrUtil::toPtr("vos"));
  request->setBucket(QvoStrUtil::toPtr(o.getBucket()));
  request->setHeader(QvfsConstant::DFS_REQUESTER, QvoStrUtil::toPtr(o.getVosUser()));
  request->setHeader(QvfsConstant::DFS_NS_HEADER, QvoStrUtil::toPtr(o.getNsName()));
  request->setRequestUser(QvoStrUtil::toPtr(o.getRequestUser()));
  request->setHeader(QvfsConstant::DFS_SOURCE_ADDR, QvoStrUtil::toPtr(o.getClientAddress()));
  request->setHeader(QvfsConstant::DFS_REQUEST_TYPE, QvoStrUtil::toPtr(request->getRequestType()));
  if (QvoStrUtil::isEmpty(request->getClientName())) request->setClientName(QvoStrUtil::toPtr(o.getClientName()));
  request->setUseNewClientVersion(o.isUseNewClientVersion());
  if (o.contains(QvfsStoreContext::CALLER_CONTEXT_KEY)) {
    request->setCallerContext(QvoStrUtil::toPtr(o.getString(QvfsStoreContext::CALLER_CONTEXT_KEY, "")));
  }
  if (o.contains(QvfsStoreContext::CALLER_SIGNATURE_KEY)) {
    request->setCallerContextSignature(QvoStrUtil::toPtr(o.getString(QvfsStoreContext::CALLER_SIGNATURE_KEY, "")));
  }
}

void QvfsHttpBaseCall::checkRequestPath(const std::shared_ptr<QvoStoreHandleCtx>& ctx, QvoSharedString& path) {
  if (QvoStrUtil::isEmpty(path)) {
    LOG(WARNING) << "path is empty, shouldn't be here.";
    return;
  }
  if (path->front() != '/') {
    // A relative path would reach the service in a form no check here has seen.
    if (ctx) ctx->setStatus(QvfsStatus::InvalidArgument("Path is not absolute"));
    return;
  }
  auto standard = QvfsUrl::getStandardPath(ctx, path);
  if (ctx->isOk() && standard != nullptr) {
    path = standard;
  } else if (auto qvfsCtx = std::dynamic_pointer_cast<QvfsStoreHandleCtx>(ctx)) {
    // The refusal is a service status (30004): the caller reads it converted.
    qvfsCtx->setStatus(qvfsCtx->getStatus());
  }
}

void QvfsHttpBaseCall::resetRequestTimeout(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                           const QvoSharedString& operationName) {
  auto context = ctx ? ctx->getQvfsStoreContext() : nullptr;
  if (context == nullptr) return;
  context->resetTimeout(_httpOptions, operationName);
}

bool QvfsHttpBaseCall::checkPath(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, QvoSharedString& path,
                                 const char* warning) {
  checkRequestPath(ctx, path);
  if (ctx->isOk()) return true;
  LOG(WARNING) << warning;
  return false;
}

std::shared_ptr<QvoHttpClient> QvfsHttpBaseCall::obtainClient(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                                              const QvoSharedString& requestType,
                                                              bool logClientFailure, bool resetTimeout) {
  if (_httpClientService == nullptr) {
    ctx->setQvfsStatus(QvfsStatus::Corruption("Failed to get QvfsClientService, please check your configuration."));
    return nullptr;
  }
  if (resetTimeout) resetRequestTimeout(ctx, requestType);
  auto client = _httpClientService->getHttpClient(ctx, _httpOptions);
  if (client == nullptr || !ctx->isOk()) {
    if (logClientFailure) LOG(ERROR) << "getHttpClient failed";
    if (ctx->isOk()) ctx->setQvfsStatus(QvfsStatus::IOError("getHttpClient failed"));
    return nullptr;
  }
  return client;
}

void QvfsHttpBaseCall::executeCall(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                   const std::shared_ptr<QvfsHttpRequest>& request,
                                   const std::shared_ptr<QvfsHttpResponse>& response,
                                   const std::function<void()>& prepare, const QvfsCallPlan& plan) {
  auto client = obtainClient(ctx, request->getRequestType(), plan.logClientFailure, plan.resetTimeout);
  if (client == nullptr) return;
  const QvoSharedString bucket = request->getBucket();
  if (plan.checkPaths) {
    if (!plan.checkPaths(ctx)) return;
  } else {
    // The request sends the form that was checked.
    QvoSharedString path = request->getPath();
    if (!checkPath(ctx, path, "Failed to checkPath")) return;
    request->setPath(path);
  }
  // Built only for a line that is logged.
  auto subject = [&](bool start = false, bool success = false) {
    std::ostringstream os;
    if (start && plan.startValues) {
      plan.startValues(os);
    } else if (success && plan.successValues) {
      plan.successValues(os);
    } else if (plan.values) {
      plan.values(os);
    } else {
      os << QvoStrUtil::toPrint(request->getPath()) << " from bucket " << QvoStrUtil::toPrint(bucket);
    }
    return os.str();
  };
  VLOG(3) << plan.words.start << subject(true);
  if (plan.precheck && !plan.precheck(ctx)) return;

  CommonTimer timer;
  if (prepare) prepare();
  client->sendRequest(request, response);
  ctx->setStatus(response->getStatus());
  const auto requestId = response->getRequestId();
  if (response->isOk()) {
    response->parseResponse();
    ctx->setStatus(response->getStatus());
    if (ctx->isOk()) {
      VLOG(3) << "[ RequestId : " << QvoStrUtil::toPrint(requestId) << " ] " << plan.words.success << subject(false, true)
              << " dur " << timer.elapsedMilli() << " vosServerElapsed " << QvoStrUtil::toPrint(response->getServerTime());
    } else if (plan.parseFailureText != nullptr) {
      LOG(WARNING) << plan.parseFailureText;
    } else {
      LOG(WARNING) << plan.parseFailureName << " failed to parse response, err=" << response->getQvfsStatus()->toString();
    }
    return;
  }
  VLOG(3) << "[ RequestId : " << QvoStrUtil::toPrint(requestId) << " ] " << plan.words.failure << subject()
          << ", errorCode: " << ctx->getErrCode() << ", errorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
}
