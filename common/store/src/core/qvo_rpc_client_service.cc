#include "core/qvo_rpc_client_service.h"

QvoRpcClientService::QvoRpcClientService() : _repository(std::make_shared<QvoRpcClientRepository>()) {}

QvoRpcClientService::~QvoRpcClientService() = default;
