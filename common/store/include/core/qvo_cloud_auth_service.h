// Process-wide credential service: the registry and first-in-first-out cache (10) of credential
// providers, keyed by the identity of their options, and the process default provider.
// Provider types register at load time.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "core/qvcom_fifo_cache.h"
#include "core/qvcom_safe_map.h"
#include "core/qvo_auth_credentials_provider_options.h"

class QvoAuthCredentialsProvider;
class QvoHandleCtx;
class QvoOptions;

// Creation functions by provider type.
class QvoCloudAuthFactory {
 public:
  using CreateFunc = std::function<std::shared_ptr<QvoAuthCredentialsProvider>(
      std::shared_ptr<QvoHandleCtx>, std::shared_ptr<QvoAuthCredentialsProviderOptions>)>;

  QvoCloudAuthFactory() = default;
  virtual ~QvoCloudAuthFactory() = default;

  void registerCreateFunc(const std::string& type, CreateFunc func) { _createFuncs.insert(type, std::move(func)); }
  // Null, without a status, when the options' type has no function.
  std::shared_ptr<QvoAuthCredentialsProvider> create(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                     const std::shared_ptr<QvoAuthCredentialsProviderOptions>& options);

 private:
  QvcomSafeHashMap<std::string, CreateFunc> _createFuncs;
};

class QvoCloudAuthRepository {
 public:
  using IdentityFunc =
      std::function<std::string(std::shared_ptr<QvoHandleCtx>, std::shared_ptr<QvoAuthCredentialsProviderOptions>)>;
  using CreateFunc = QvoCloudAuthFactory::CreateFunc;
  using Cache = QvcomFifoCache<std::string, std::shared_ptr<QvoAuthCredentialsProvider>>;

  QvoCloudAuthRepository();
  virtual ~QvoCloudAuthRepository();
  QvoCloudAuthRepository(const QvoCloudAuthRepository&) = delete;
  QvoCloudAuthRepository& operator=(const QvoCloudAuthRepository&) = delete;

  void registerIdentityFunc(const std::string& type, IdentityFunc func);
  void registerCreateFunc(const std::string& type, CreateFunc func);

  // The provider cached under the options' identity, or a new one, created with the lock of its
  // kind held (creations of one kind run one at a time; a creation that waited finds the
  // provider the previous one cached). The context is cleared first:
  //   no identity function for the type    null, context clear
  //   identity function failed             null, its status
  //   creation gave nothing                null, 4120 "Credential provider is null"
  //   creation failed (init reported)      null, the creation's status; nothing is cached
  std::shared_ptr<QvoAuthCredentialsProvider> getCredentialProvider(
      std::shared_ptr<QvoHandleCtx> ctx, const std::shared_ptr<QvoAuthCredentialsProviderOptions>& options);

  void putCache(const std::string& identity, std::shared_ptr<QvoAuthCredentialsProvider> provider);
  // Empties the cache and starts over with the given capacity (below 1 taken as 1).
  void resetCacheCapacity(int capacity);
  int getCacheCapacity();
  int getCacheSize();
  // The mutex that serialises creation of one provider kind, made on first use.
  std::mutex& getTypeLock(const std::string& kind);

 private:
  static constexpr int kDefaultCapacity = 10;

  QvcomSafeHashMap<std::string, IdentityFunc> _identityFuncs;
  std::shared_ptr<Cache> _cache;
  int _capacity = kDefaultCapacity;
  std::shared_mutex _identityLock;
  std::shared_mutex _factoryLock;
  std::shared_mutex _cacheLock;
  std::mutex _protectionInternalLock;
  std::unordered_map<std::string, std::unique_ptr<std::mutex>> _typeLocks;
  std::shared_ptr<QvoCloudAuthFactory> _factory;
};

// Starts no thread; the constructor only creates the repository and the global context.
class QvoCloudAuthService {
 public:
  // Process default provider, its instance-role name and its properties.
  class GlobalContext {
   public:
    void setDefaultProvider(const std::shared_ptr<std::string>& provider, const std::shared_ptr<std::string>& role,
                            const std::shared_ptr<QvoOptions>& properties);

    std::shared_mutex lock;
    std::string defaultProvider;
    std::shared_ptr<std::string> defaultRole;
    std::shared_ptr<QvoOptions> providerProperties;
  };

  QvoCloudAuthService();
  virtual ~QvoCloudAuthService();
  QvoCloudAuthService(const QvoCloudAuthService&) = delete;
  QvoCloudAuthService& operator=(const QvoCloudAuthService&) = delete;

  std::shared_ptr<QvoCloudAuthRepository> getCloudAuthRepository() const { return _repository; }
  std::shared_ptr<QvoAuthCredentialsProvider> getCredentialProvider(
      std::shared_ptr<QvoHandleCtx> ctx, const std::shared_ptr<QvoAuthCredentialsProviderOptions>& options);

  void setDefaultProvider(const std::shared_ptr<std::string>& provider, const std::shared_ptr<std::string>& role);
  void setDefaultProvider(const std::shared_ptr<std::string>& provider, const std::shared_ptr<std::string>& role,
                          const std::shared_ptr<QvoOptions>& properties);
  std::string getDefaultProvider();
  std::shared_ptr<std::string> getDefaultGzrRole();
  std::shared_ptr<QvoOptions> getProviderProperties();

 protected:
  std::shared_ptr<QvoCloudAuthRepository> _repository;
  std::shared_ptr<GlobalContext> _globalContext;
};
