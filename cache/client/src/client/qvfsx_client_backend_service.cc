#include "client/qvfsx_client_backend_service.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "client/qvfsx_store_config.h"
#include "common/qvfsx_util.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "common/qvfsx_error_code_parser.h"
#include "core/qvo_handle_ctx.h"
#include "filestore/qvfsx_file_store_conf.h"
#include "filestore/qvfsx_file_store_manager.h"
#include "filestore/qvfsx_file_store_op_context.h"
#include "format/qvfsx_path.h"

// What the file-store settings give one scheme and bucket (they do not change while the service
// lives): looked up once, then shared.
struct QvfsxBucketSettings {
  std::string endpoint;                  // empty: none
  QvfsxUtil::CredentialPtr credentials;  // null: none
  std::shared_ptr<std::string> region;   // null: none
};

struct QvfsxClientBackendService::Impl {
  // Set at construction and kept to the end: calls read them without copying; after stop they
  // are not handed out.
  std::shared_ptr<QvfsxStoreConfig> config;
  std::shared_ptr<QvfsxFileStoreConf> storeConf;
  std::atomic<bool> stopped{false};
  std::shared_ptr<QvfsxFileStoreManager> registry;  // read and written with atomic loads and stores
  std::shared_ptr<QvfsxFileStore> storeForTests;  // read and written with atomic loads and stores
  std::atomic<bool> warnedPlainHttp{false};
  std::shared_mutex bucketsMutex;
  std::unordered_map<std::string, std::unique_ptr<const QvfsxBucketSettings>> buckets;

  // Entries are never removed while the service lives: a reference stays valid.
  const QvfsxBucketSettings& bucketSettings(const std::shared_ptr<QvfsxPath>& path,
                                                            const std::shared_ptr<QvfsxFileStoreConf>& conf) {
    std::string key = path->getScheme();
    key.push_back('\0');
    key += path->getBucket();
    {
      std::shared_lock<std::shared_mutex> lock(bucketsMutex);
      if (auto it = buckets.find(key); it != buckets.end()) return *it->second;
    }
    auto made = std::make_unique<QvfsxBucketSettings>();
    if (!QvfsxUtil::getEndpointFromStoreConf(path, made->endpoint, conf)) made->endpoint.clear();
    if (!QvfsxUtil::getCredentialsFromStoreConf(path, made->credentials, conf)) made->credentials.reset();
    if (!QvfsxUtil::getRegionFromStoreConf(path, made->region, conf) || !made->region || made->region->empty()) {
      made->region.reset();
    }
    std::unique_lock<std::shared_mutex> lock(bucketsMutex);
    return *buckets.emplace(std::move(key), std::move(made)).first->second;
  }
};

namespace {

// The host of "host[:port]" or "[v6]:port".
std::string hostOf(const std::string& endpoint) {
  if (!endpoint.empty() && endpoint.front() == '[') {
    const auto close = endpoint.find(']');
    return close == std::string::npos ? endpoint : endpoint.substr(1, close - 1);
  }
  const auto colon = endpoint.find(':');
  return colon == std::string::npos || endpoint.find(':', colon + 1) != std::string::npos ? endpoint
                                                                                         : endpoint.substr(0, colon);
}

bool isLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

QvfsxClientBackendService::QvfsxClientBackendService(std::shared_ptr<QvfsxStoreConfig> config)
    : _impl(std::make_shared<Impl>()) {
  std::atomic_store(&_impl->registry, std::make_shared<QvfsxFileStoreManager>("client"));
  _impl->storeConf = std::make_shared<QvfsxFileStoreConf>();
  if (config) {
    QvfsxFileStoreConf::Map kv(config->getAll().begin(), config->getAll().end());
    _impl->storeConf->setKv(kv);
  }
  _impl->config = std::move(config);
}

QvfsxClientBackendService::~QvfsxClientBackendService() = default;

void QvfsxClientBackendService::start() { VLOG(99) << "start QvfsxClientBackendService"; }

void QvfsxClientBackendService::stop() {
  VLOG(99) << "stop QvfsxClientBackendService";
  std::atomic_store(&_impl->registry, std::shared_ptr<QvfsxFileStoreManager>());
  _impl->stopped.store(true);
}

void QvfsxClientBackendService::setUser(std::shared_ptr<std::string> user) {
  VLOG(99) << "client set user: " << QvoStrUtil::toPrint(user);
  if (auto conf = getFileStoreConf()) conf->setUser(std::move(user));
}

std::shared_ptr<QvfsxFileStoreConf> QvfsxClientBackendService::getFileStoreConf() const {
  return _impl->stopped.load() ? nullptr : _impl->storeConf;
}

std::shared_ptr<QvfsxFileStore> QvfsxClientBackendService::getFileStore(std::shared_ptr<QvoHandleCtx>& ctx,
                                                                        const std::shared_ptr<QvfsxPath>& path) {
  if (auto store = std::atomic_load(&_impl->storeForTests)) return store;
  auto registry = std::atomic_load(&_impl->registry);
  auto storeConf = getFileStoreConf();
  if (!registry || !storeConf) {
    if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
    ctx->setError(QvfsxErrorCode::kNotInitialized, "QvfsxClientBackendService is stopped.");
    return nullptr;
  }
  return registry->getFileStore(ctx, path, storeConf);
}

void QvfsxClientBackendService::setFileStoreForTests(std::shared_ptr<QvfsxFileStore> store) {
  std::atomic_store(&_impl->storeForTests, std::move(store));
}

bool QvfsxClientBackendService::getEndpoint(const std::shared_ptr<QvfsxPath>& path, std::string& endpoint) {
  const auto& storeConf = _impl->storeConf;
  if (!path || !path->isValid() || path->getBucket().empty() || !storeConf || _impl->stopped.load()) return false;
  const auto& settings = _impl->bucketSettings(path, storeConf);
  if (settings.endpoint.empty()) return false;
  endpoint = settings.endpoint;
  return true;
}

std::shared_ptr<QvfsxPath> QvfsxClientBackendService::formatCacheModeUrl(
    const std::shared_ptr<std::string>& url, const std::shared_ptr<QvfsxRequestHeaderProto>& header,
    std::shared_ptr<QvfsxFileStoreOpContext>& context) {
  const auto& storeConf = _impl->storeConf;
  const auto& config = _impl->config;
  if (!url || !storeConf || !config || _impl->stopped.load()) return nullptr;
  auto path = std::make_shared<QvfsxPath>(url);
  if (!path->isValid()) return nullptr;
  if (storeConf->checkWykeBucket(path)) path->setWykePathFlag();
  if (!path->isObjectPath() && !path->isWykePath()) return path;

  const auto& settings = _impl->bucketSettings(path, storeConf);
  const std::string& endpoint = settings.endpoint;
  if (endpoint.empty()) {
    LOG(WARNING) << "Endpoint can not be empty." << QvoStrUtil::toPrint(url);
    return nullptr;
  }
  const QvfsxUtil::CredentialPtr& credentials = settings.credentials;
  if (!credentials) {
    LOG(WARNING) << "Can not get credentials info from client conf.";
    return nullptr;
  }
  const std::shared_ptr<std::string>& region = settings.region;
  if (!region) VLOG(99) << "Region is empty for scheme " << path->getScheme();
  if (!config->enableHttps() && !isLoopbackHost(hostOf(endpoint)) && !_impl->warnedPlainHttp.exchange(true)) {
    LOG(WARNING) << "HTTPS is off (vozedevo.filestore.https.enable): backend credentials go over plain HTTP to "
                 << endpoint;
  }
  auto made = std::make_shared<QvfsxFileStoreOpContext>(credentials);
  made->setEndpoint(std::make_shared<std::string>(endpoint));
  made->setRegion(region);
  if (header) made->setUserRequestHeaders(header->getUserRequestHeaders());
  made->setUseSLD(config->useSLD());
  made->setEnableHttps(config->enableHttps());
  made->setRetryCount(config->getFileStoreRetryCount());
  made->setTimeout(config->getFileStoreTimeout());
  made->setConnectionTimeout(config->getFileStoreConnectionTimeout());
  made->setVosSignerVersion(config->getVosSignerVersion());
  context = std::move(made);
  return path;
}
