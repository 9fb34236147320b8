#include "core/qvo_http_client_service.h"

#include "core/http/qvo_http_client.h"

QvoHttpClientService::QvoHttpClientService() : _repository(std::make_shared<QvoHttpClientRepository>()) {}

QvoHttpClientService::~QvoHttpClientService() = default;

std::shared_ptr<QvoHttpClient> QvoHttpClientRepository::getHttpClient(std::shared_ptr<QvoHandleCtx> ctx,
                                                                      const std::shared_ptr<QvoHttpClientOptions>& options) {
  return getObject(std::move(ctx), options);
}

std::shared_ptr<QvoHttpClient> QvoHttpClientService::getHttpClient(std::shared_ptr<QvoHandleCtx> ctx,
                                                                   const std::shared_ptr<QvoHttpClientOptions>& options) {
  return _repository->getHttpClient(std::move(ctx), options);
}
