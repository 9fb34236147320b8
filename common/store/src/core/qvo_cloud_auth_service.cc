#include "core/qvo_cloud_auth_service.h"

#include <algorithm>

#include "core/auth/qvo_auth_credentials_provider.h"
#include "core/qvcom_fallback_logger.h"
#include "core/qvcom_logging.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_options.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

constexpr int32_t kNullProviderCode = 4120;
constexpr const char* kNullProvider = "Credential provider is null";

void logInfo(int line, const std::string& text) {
  SyncLogger::getInstance()->log(__FILE__, line, google::GLOG_INFO, text);
  if (QvcomLogging::isLoggingReady()) LOG(INFO) << text;
}

}  // namespace

std::shared_ptr<QvoAuthCredentialsProvider> QvoCloudAuthFactory::create(
    const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvoAuthCredentialsProviderOptions>& options) {
  if (!options) return nullptr;
  auto func = _createFuncs.get2(options->type());
  if (!func || !*func) return nullptr;
  return (*func)(ctx, options);
}

QvoCloudAuthRepository::QvoCloudAuthRepository()
    : _cache(std::make_shared<Cache>(static_cast<uint64_t>(kDefaultCapacity))),
      _factory(std::make_shared<QvoCloudAuthFactory>()) {}

QvoCloudAuthRepository::~QvoCloudAuthRepository() = default;

void QvoCloudAuthRepository::registerIdentityFunc(const std::string& type, IdentityFunc func) {
  std::unique_lock<std::shared_mutex> lock(_identityLock);
  _identityFuncs.insert(type, std::move(func));
}

void QvoCloudAuthRepository::registerCreateFunc(const std::string& type, CreateFunc func) {
  std::unique_lock<std::shared_mutex> lock(_factoryLock);
  _factory->registerCreateFunc(type, std::move(func));
}

std::mutex& QvoCloudAuthRepository::getTypeLock(const std::string& kind) {
  std::lock_guard<std::mutex> lock(_protectionInternalLock);
  auto& slot = _typeLocks[kind];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

std::shared_ptr<QvoAuthCredentialsProvider> QvoCloudAuthRepository::getCredentialProvider(
    std::shared_ptr<QvoHandleCtx> ctx, const std::shared_ptr<QvoAuthCredentialsProviderOptions>& options) {
  if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
  ctx->clear();
  if (!options) return nullptr;

  std::string identity;
  {
    std::shared_lock<std::shared_mutex> lock(_identityLock);
    auto func = _identityFuncs.get2(options->type());
    if (!func || !*func) return nullptr;
    identity = (*func)(ctx, options);
    if (!ctx->isOk()) return nullptr;
  }

  auto lookup = [this, &identity]() {
    std::shared_lock<std::shared_mutex> lock(_cacheLock);
    std::shared_ptr<QvoAuthCredentialsProvider> cached;
    _cache->get(identity, cached);
    return cached;
  };
  if (auto cached = lookup()) return cached;

  std::shared_ptr<QvoAuthCredentialsProvider> created;
  {
    std::shared_lock<std::shared_mutex> factoryLock(_factoryLock);
    std::lock_guard<std::mutex> typeLock(getTypeLock(options->getProviderType()));
    // A creation of the same identity that ran while this one waited has cached its provider:
    // hand that out rather than fetch a second time.
    if (auto cached = lookup()) return cached;
    created = _factory->create(ctx, options);
    if (!created) {
      ctx->setError(kNullProviderCode, kNullProvider);
      return nullptr;
    }
    // A provider whose init failed is never handed out: a caller that tests only the pointer
    // would use it unprepared. The status stays; the next look-up tries again.
    if (!ctx->isOk()) return nullptr;
    std::unique_lock<std::shared_mutex> cacheLock(_cacheLock);
    std::shared_ptr<QvoAuthCredentialsProvider> cached;
    if (_cache->get(identity, cached)) return cached;
    _cache->put(identity, created);
  }
  return created;
}

void QvoCloudAuthRepository::putCache(const std::string& identity,
                                      std::shared_ptr<QvoAuthCredentialsProvider> provider) {
  std::unique_lock<std::shared_mutex> lock(_cacheLock);
  _cache->put(identity, std::move(provider));
}

void QvoCloudAuthRepository::resetCacheCapacity(int capacity) {
  std::shared_ptr<Cache> old;
  {
    std::unique_lock<std::shared_mutex> lock(_cacheLock);
    old = std::move(_cache);
    _capacity = std::max(capacity, 1);
    _cache = std::make_shared<Cache>(static_cast<uint64_t>(_capacity));
  }
  old->clear();
}

int QvoCloudAuthRepository::getCacheCapacity() {
  std::shared_lock<std::shared_mutex> lock(_cacheLock);
  return _capacity;
}

int QvoCloudAuthRepository::getCacheSize() {
  std::shared_lock<std::shared_mutex> lock(_cacheLock);
  return static_cast<int>(_cache->count());
}

void QvoCloudAuthService::GlobalContext::setDefaultProvider(const std::shared_ptr<std::string>& provider,
                                                            const std::shared_ptr<std::string>& role,
                                                            const std::shared_ptr<QvoOptions>& properties) {
  std::unique_lock<std::shared_mutex> guard(lock);
  if (QvoStrUtil::isEmpty(provider)) {
    defaultProvider.clear();
    logInfo(__LINE__, std::string("Default credential provider is not config ") +
                          (provider ? "" : QvoStrUtil::toPrint(provider)));
  } else if (*provider == "PYX") {
    defaultProvider = "PYX";
  } else if (*provider == "GZR_ROLE" || *provider == "GZR") {
    defaultProvider = "GZR_ROLE";
    defaultRole = role;
  } else if (*provider == "ASSUME_ROLE") {
    defaultProvider = "ASSUME_ROLE";
    providerProperties = properties;
  } else {
    defaultProvider = *provider;
    // The default provider is a word or an endpoint; a query part may carry keys.
    logInfo(__LINE__, "Default credential provider is config with " + provider->substr(0, provider->find('?')));
  }
}

QvoCloudAuthService::QvoCloudAuthService()
    : _repository(std::make_shared<QvoCloudAuthRepository>()), _globalContext(std::make_shared<GlobalContext>()) {}

QvoCloudAuthService::~QvoCloudAuthService() = default;

std::shared_ptr<QvoAuthCredentialsProvider> QvoCloudAuthService::getCredentialProvider(
    std::shared_ptr<QvoHandleCtx> ctx, const std::shared_ptr<QvoAuthCredentialsProviderOptions>& options) {
  return _repository->getCredentialProvider(std::move(ctx), options);
}

void QvoCloudAuthService::setDefaultProvider(const std::shared_ptr<std::string>& provider,
                                             const std::shared_ptr<std::string>& role) {
  setDefaultProvider(provider, role, nullptr);
}

void QvoCloudAuthService::setDefaultProvider(const std::shared_ptr<std::string>& provider,
                                             const std::shared_ptr<std::string>& role,
                                             const std::shared_ptr<QvoOptions>& properties) {
  _globalContext->setDefaultProvider(provider, role, properties);
}

std::string QvoCloudAuthService::getDefaultProvider() {
  std::shared_lock<std::shared_mutex> lock(_globalContext->lock);
  return _globalContext->defaultProvider;
}

std::shared_ptr<std::string> QvoCloudAuthService::getDefaultGzrRole() {
  std::shared_lock<std::shared_mutex> lock(_globalContext->lock);
  return _globalContext->defaultRole;
}

std::shared_ptr<QvoOptions> QvoCloudAuthService::getProviderProperties() {
  std::shared_lock<std::shared_mutex> lock(_globalContext->lock);
  return _globalContext->providerProperties;
}
