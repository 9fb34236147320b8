/*
 * Hands out RPC clients through a repository that each service object creates for itself. A
 * request goes from the service to the repository's getObject; QvoRpcClient::Registrator supplies
 * the functions that name and create the clients.
 */
#include "core/qvo_rpc_client_service.h"

#include "core/rpc/qvo_rpc_client.h"
#include "core/rpc/qvo_rpc_client_options.h"

std::shared_ptr<QvoRpcClient> QvoRpcClientRepository::getRpcClient(std::shared_ptr<QvoHandleCtx> ctx,
                                                                   const std::shared_ptr<QvoRpcClientOptions>& options) {
  return getObject(std::move(ctx), options);
}

QvoRpcClientService::QvoRpcClientService() : _repository(std::make_shared<QvoRpcClientRepository>()) {}

QvoRpcClientService::~QvoRpcClientService() = default;

std::shared_ptr<QvoRpcClient> QvoRpcClientService::getRpcClient(std::shared_ptr<QvoHandleCtx> ctx,
                                                                const std::shared_ptr<QvoRpcClientOptions>& options) {
  return _repository->getRpcClient(std::move(ctx), options);
}
