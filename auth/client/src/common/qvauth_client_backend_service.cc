#include "auth/client/qvauth_client_backend_service.h"

#include "auth/client/qvauth_store_config.h"
#include "auth/common/qvauth_common_util.h"
#include "auth/common/qvauth_file_store_conf.h"
#include "auth/common/qvauth_path.h"
#include "core/vev2_glog.h"

QvauthClientBackendService::QvauthClientBackendService(std::shared_ptr<QvauthStoreConfig> config)
    : _impl(std::make_shared<Impl>()) {
  _impl->fileStoreConf = std::make_shared<QvauthFileStoreConf>();
  if (config) _impl->fileStoreConf->setKv(config->getAll());
  _impl->config = std::move(config);
}

void QvauthClientBackendService::stop() {
  VLOG(99) << "Stop QvauthClientBackendService";
  _impl->config.reset();
  _impl->fileStoreConf.reset();
}

std::shared_ptr<QvoAuthCredentialsProviderOptions> QvauthClientBackendService::getProviderOptions(
    const std::shared_ptr<std::string>& path) {
  return getProviderOptions(std::make_shared<QvauthPath>(path));
}

std::shared_ptr<QvoAuthCredentialsProviderOptions> QvauthClientBackendService::getProviderOptions(
    const std::shared_ptr<QvauthPath>& parsed) {
  if (!parsed || !parsed->isValid()) return nullptr;
  std::shared_ptr<QvoAuthCredentialsProviderOptions> options;
  if (!QvauthCommonUtil::getCredentialsFromStoreConf(parsed, options, _impl->fileStoreConf)) {
    LOG(WARNING) << "Can not get credentials info from client conf.";
  }
  return options;
}
