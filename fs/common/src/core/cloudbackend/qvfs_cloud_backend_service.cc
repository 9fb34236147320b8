#include "core/cloudbackend/qvfs_cloud_backend_service.h"

#include "core/cloudbackend/qvfs_vos_backend.h"
#include "core/cloudbackend/qvfs_vos_url_parser.h"
#include "core/vev2_glog.h"

struct QvfsCloudBackendService::Impl {
  std::shared_ptr<QvfsVosBackend> backend;
  QvfsBackendConf conf;

  const std::string& bucket() const { return *backend->getBucket(); }
  const std::string& dataDir() const { return *backend->getDataDir(); }
  bool underDataDir(const char* key) const {
    // substr clamps to the key's length, so a key shorter than the data directory simply compares
    // unequal.
    return key != nullptr && std::string_view(key).substr(0, dataDir().size()) == dataDir();
  }
};

QvfsCloudBackendService::QvfsCloudBackendService(QvfsBackendConf conf) : _impl(std::make_shared<Impl>()) {
  _impl->conf = std::move(conf);
}

QvfsCloudBackendService::~QvfsCloudBackendService() = default;

QvfsStatusPtr QvfsCloudBackendService::init() {
  _impl->backend = std::make_shared<QvfsVosBackend>(_impl->conf.storeConfig);
  return _impl->backend->init(_impl->conf.uri);
}

std::shared_ptr<QvfsVosBackend> QvfsCloudBackendService::getVosBackend() const { return _impl->backend; }

const QvfsBackendConf& QvfsCloudBackendService::getConf() const { return _impl->conf; }

std::shared_ptr<std::string> QvfsCloudBackendService::getVosFullPath(const char* key, bool withEndpoint) const {
  std::string work = _impl->dataDir();
  if (!work.empty() && work.back() != '/') work += '/';
  if (key != nullptr) work += key;
  if (!work.empty() && work.front() == '/') work.erase(0, 1);
  std::string out = "vos://" + _impl->bucket();
  const auto& endpoint = _impl->backend->getEndpoint();
  if (withEndpoint && endpoint != nullptr && !endpoint->empty()) out += "." + *endpoint;
  out += "/" + work;
  return std::make_shared<std::string>(std::move(out));
}

std::shared_ptr<std::string> QvfsCloudBackendService::getVosFullPathWithFullKey(const char* key) const {
  return std::make_shared<std::string>("vos://" + _impl->bucket() + "/" + (key != nullptr ? key : ""));
}

// Null means that the key is outside the data directory, while an empty string means the directory
// itself.
std::shared_ptr<std::string> QvfsCloudBackendService::convert2RelativeKey(const char* key) const {
  if (!_impl->underDataDir(key)) return nullptr;
  std::string rest(key + _impl->dataDir().size());
  if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  return std::make_shared<std::string>(std::move(rest));
}

bool QvfsCloudBackendService::isUnderDataDir(const char* key) const { return _impl->underDataDir(key); }

// Recursively removes everything below the data directory. The returned status is dropped, so a
// caller cannot learn from here whether the removal worked.
void QvfsCloudBackendService::cleanUp() const {
  auto path = getVosFullPath("", false);
  LOG(INFO) << "cleanup " << QvfsVosUrlParser::printable(*path);
  _impl->backend->remove(std::make_shared<QvfsBeRemoveRequest>(path, true));
}

std::shared_ptr<std::string> QvfsCloudBackendService::getBucket() const { return _impl->backend->getBucket(); }
