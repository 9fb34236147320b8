// The path the context's own namespace requests take.
#include <sstream>

#include "ccapi/common/qvfs_store_config.h"
#include "ccapi/common/qvfs_store_context.h"
#include "core/http/qvfs_http_options.h"
#include "core/http/qvfs_http_request.h"
#include "core/http/qvfs_http_response.h"
#include "core/http/qvo_http_client.h"
#include "core/qvo_auth_credentials.h"
#include "core/qvo_cloud_auth_service.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_options.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/auth/qvo_auth_credentials_provider.h"

namespace {

// The first address of the list when the options carry no endpoint.
QvoSharedString targetOf(const QvfsHttpOptions& options) {
  if (!QvoStrUtil::isEmpty(options.getEndpoint()) && QvoStrUtil::isEmpty(options.getHttpAddress())) {
    return options.getEndpoint();
  }
  const auto& list = options.getHttpAddress();
  if (QvoStrUtil::isEmpty(list)) return options.getEndpoint();
  return QvoStrUtil::toPtr(list->substr(0, list->find(',')));
}

// One request on one address: credentials, preparation, transfer, reply.
QvfsStatusPtr sendOnce(const std::shared_ptr<QvfsHttpOptions>& options, const std::shared_ptr<QvfsHttpRequest>& request,
                       const std::shared_ptr<QvfsHttpResponse>& response) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  if (options->getCredentialProviderOptions() != nullptr) {
    auto provider = QvoStoreCore::getInstance().getCloudAuthService()->getCredentialProvider(
        ctx, options->getCredentialProviderOptions());
    auto credentials = provider != nullptr ? provider->getCredentials(ctx, nullptr) : nullptr;
    if (credentials == nullptr) {
      // Nothing is sent without the credentials the request must be signed with.
      return QvfsStatus::IOError("Failed to get credentials", ctx->isOk() ? "" : *ctx->getErrMsg());
    }
    request->setAuthCredentials(credentials);
  }
  request->internalPrepareRequest();
  if (!request->isPrepared()) return request->getPrepareStatus();
  auto client = QvoHttpClient::create(ctx, options);
  if (client == nullptr) return QvfsStatus::IOError("Failed to create http client");
  client->sendRequest(request, response);
  auto status = response->getQvfsStatus();
  if (status != nullptr && !status->isOk()) return status;
  // The service's error element of an answered request.
  const auto body = response->getBody();
  if (!QvoStrUtil::isEmpty(body)) {
    status = response->parseErrorXml(body);
    if (status != nullptr && status->code() != QVFS_OK) return status;
  }
  response->parseResponse();
  status = response->getQvfsStatus();
  return status != nullptr ? status : QvfsStatus::OK();
}

}  // namespace

void QvfsStoreContext::fillRequest(const QvfsHttpOptions& options, QvfsHttpRequest& request) {
  const bool addressList = !QvoStrUtil::isEmpty(options.getHttpAddress());
  request.setEndpoint(targetOf(options));
  // An address names a node, never the bucket's host.
  request.setSecondLevelDomain(options.isSecondLevelDomain() || addressList);
  request.setEnableHttps(options.getEnableHttps());
  if (options.getRequestHeaders() != nullptr) request.setUserRequestHeaders(options.getRequestHeaders());
  request.setSignerVersion(options.getSignerVersion());
  request.setRegion(options.getRegion());
  request.setService(!QvoStrUtil::isEmpty(options.getService()) ? options.getService() : QvoStrUtil::toPtr("vos"));
  request.setBucket(options.getBucket());
  request.setHeader("x-vos-dfs-requester", QvoStrUtil::toPtr(options.getVosUser()));
  request.setHeader("x-vos-dfs-ns", QvoStrUtil::toPtr(options.getNsName()));
  request.setRequestUser(options.getRequestUser());
  request.setHeader("x-vos-dfs-source-addr", QvoStrUtil::toPtr(options.getClientAddress()));
  request.setHeader("x-vos-hdfs-extend-field", request.getRequestType());
  if (QvoStrUtil::isEmpty(request.getClientName())) request.setClientName(options.getClientName());
  request.setUseNewClientVersion(options.isUseNewClientVersion());
}

QvfsStatusPtr QvfsStoreContext::send(const std::shared_ptr<QvfsHttpOptions>& options,
                                     const std::shared_ptr<QvfsHttpRequest>& request,
                                     const std::shared_ptr<QvfsHttpResponse>& response) const {
  if (_sender) return _sender(options, request, response);
  return sendOnce(options, request, response);
}
