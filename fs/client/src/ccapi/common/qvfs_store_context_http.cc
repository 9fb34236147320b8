// HTTP options of the context's own namespace requests and the path those requests take.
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

std::shared_ptr<QvfsHttpOptions> QvfsStoreContext::getQvfsHttpOptions(
    const std::shared_ptr<QvoOperationOptions>& operation, bool gateway) const {
  const auto& c = *_config;
  StrPtr endpoint = QvoStrUtil::toPtr(_serviceEndpoint);
  if (!gateway && QvoStrUtil::isEmpty(endpoint)) endpoint = c.getHttpAddress();
  auto provider = _providerOptions;
  if (operation != nullptr && operation->getProviderOptions() != nullptr) provider = operation->getProviderOptions();
  auto options = std::make_shared<QvfsHttpOptions>(endpoint, provider);
  const auto httpAddress = c.getHttpAddress();
  if (gateway) {
    options->setAccessMethod(QvoStrUtil::toPtr("ENDPOINT"));
  } else if (!QvoStrUtil::isEmpty(httpAddress)) {
    options->setHttpAddress(httpAddress);
    options->setAccessMethod(QvoStrUtil::toPtr("HTTP"));
  } else if (_nsInfo != nullptr && _nsInfo->connectionSupportMode != nullptr &&
             _nsInfo->connectionSupportMode->find("HTTP") != std::string::npos &&
             !QvoStrUtil::isEmpty(_nsInfo->httpAddress)) {
    options->setHttpAddress(_nsInfo->httpAddress);
    options->setAccessMethod(QvoStrUtil::toPtr("HTTP"));
  } else {
    options->setAccessMethod(QvoStrUtil::toPtr("ENDPOINT"));
  }
  options->setMaxConnsPerHost(c.getMaxConnsPerHost());
  options->setRetryCount(c.getRetryCount());
  options->setRetryInterval(c.getRetryInterval());
  options->setConnectionTimeout(c.getConnectionTimeout());
  options->setTimeout(c.getTimeout());
  options->setIdleTimeout(c.getIdleConnectionTimeout());
  options->setEnableHttps(c.isWykeEnableHttps());
  options->setEnableMd5(c.isWykeEnableMd5());
  options->setEnableCrc64(c.isWykeEnableCrc64());
  options->setSecondLevelDomain(c.isWykeUseSecondLevelDomain());
  const auto impl = c.getHttpImpl();
  if (QvoStrUtil::equals(impl, "curl")) {
    options->setHttpLib(QVO_HTTP_LIB_CURL);
  } else if (QvoStrUtil::equals(impl, "brpc")) {
    options->setHttpLib(QVO_HTTP_LIB_BRPC);
  } else {
    options->setHttpLib(QVO_HTTP_LIB_CORO);
  }
  options->setSignerVersion(c.getWykeSignerVersion() != 0 ? c.getWykeSignerVersion() : _signerVersion);
  options->setRegion(!QvoStrUtil::isEmpty(c.getRegion()) ? c.getRegion() : _region);
  options->setService(!QvoStrUtil::isEmpty(c.getServiceCode()) ? c.getServiceCode() : _serviceCode);
  options->setSecondaryCredentialProviderOptions(_secondaryProviderOptions);
  options->setSecondaryEndpoint(c.getSecondaryWykeEndpoint());
  options->setSecondarySecondLevelDomain(c.isWykeUseSecondLevelDomain());
  options->setBucket(_bucket);
  options->setNsName(_namespaceName);
  options->setRequestUser(_loginUserName);
  options->setVosUser(_vosUser);
  options->setClientAddress(_clientAddress);
  options->setClientName(_clientName ? _clientName : QvoStrUtil::toPtr());
  options->setUseNewClientVersion(c.isUseNewClientVersion());
  return options;
}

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
