#include "core/qvo_http_client_service.h"

QvoHttpClientService::QvoHttpClientService() : _repository(std::make_shared<QvoHttpClientRepository>()) {}

QvoHttpClientService::~QvoHttpClientService() = default;
