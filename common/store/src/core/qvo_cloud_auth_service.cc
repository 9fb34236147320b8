#include "core/qvo_cloud_auth_service.h"

QvoCloudAuthService::QvoCloudAuthService()
    : _repository(std::make_shared<QvoCloudAuthRepository>()), _globalContext(std::make_shared<GlobalContext>()) {}

QvoCloudAuthService::~QvoCloudAuthService() = default;
