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
  std::lock_guard<std::mutex> lock(_impl->knownMutex);
  _impl->known.clear();
}

std::shared_ptr<QvoAuthCredentialsProviderOptions> QvauthClientBackendService::getProviderOptions(
    const std::shared_ptr<std::string>& path) {
  return getProviderOptions(std::make_shared<QvauthPath>(path));
}

namespace {

// Distinct buckets whose options are kept; past this the kept ones are dropped and worked out anew.
constexpr size_t kKnownBuckets = 1024;

}  // namespace

std::shared_ptr<QvoAuthCredentialsProviderOptions> QvauthClientBackendService::getProviderOptions(
    const std::shared_ptr<QvauthPath>& parsed) {
  if (!parsed || !parsed->isValid()) return nullptr;
  std::string scope = parsed->getScheme() + "://" + parsed->getBucket();
  {
    std::lock_guard<std::mutex> lock(_impl->knownMutex);
    if (auto it = _impl->known.find(scope); it != _impl->known.end()) {
      if (!it->second) LOG(WARNING) << "Can not get credentials info from client conf.";
      return it->second;
    }
  }
  std::shared_ptr<QvoAuthCredentialsProviderOptions> options;
  const bool found = QvauthCommonUtil::getCredentialsFromStoreConf(parsed, options, _impl->fileStoreConf);
  if (!found) LOG(WARNING) << "Can not get credentials info from client conf.";
  // A path without a bucket is refused by the look-up and names no scope of its own.
  if (!parsed->getBucket().empty()) {
    std::lock_guard<std::mutex> lock(_impl->knownMutex);
    if (_impl->known.size() >= kKnownBuckets) _impl->known.clear();
    _impl->known.emplace(std::move(scope), options);
  }
  return options;
}
