// The context's own namespace requests: filled from their options, sent by the namespace HTTP
// client (highly available with an address list), their reply read.
#include "ccapi/common/qvfs_store_context.h"
#include "core/http/qvfs_http_client.h"
#include "core/http/qvfs_http_options.h"
#include "core/http/qvfs_http_request.h"
#include "core/http/qvfs_http_response.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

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
                                     const std::shared_ptr<QvfsHttpResponse>& response) {
  resetTimeout(options, request->getRequestType());
  if (_sender) return _sender(options, request, response);
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto client = QvoStoreCore::getInstance().getHttpClientService()->getHttpClient(ctx, options);
  if (client == nullptr || !ctx->isOk()) {
    LOG(ERROR) << "getHttpClient failed";
    return QvfsStatus::Corruption("Failed to get QvfsClientService, please check your configuration.");
  }
  client->sendRequest(request, response);
  if (!response->getQvfsStatus()->isOk()) return response->getQvfsStatus();
  response->parseResponse();
  return response->getQvfsStatus();
}
