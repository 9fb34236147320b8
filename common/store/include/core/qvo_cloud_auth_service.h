// Process-wide credential service: the registry and first-in-first-out cache (10) of credential
// providers, keyed by the identity of their options, and the process default provider.
// Provider types register at load time.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>

#include "core/qvo_auth_credentials_provider_options.h"
#include "core/qvo_repository.h"

class QvoAuthCredentialsProvider;
class QvoOptions;

struct QvoCloudAuthRepositoryTraits {
  using Target = QvoAuthCredentialsProvider;
  using Options = QvoAuthCredentialsProviderOptions;
  template <typename K, typename V, typename H>
  using Cache = QvcomFifoCache<K, V, H>;
  static constexpr const char* kNullTarget = "Credential provider is null";
  static constexpr const char* kNullOptions = "Credential provider options is null";
};

class QvoCloudAuthFactory : public QvoFactory<QvoCloudAuthRepositoryTraits> {
 public:
  ~QvoCloudAuthFactory() override = default;
};

class QvoCloudAuthRepository : public QvoRepository<QvoCloudAuthRepositoryTraits, QvoCloudAuthFactory> {
 public:
  ~QvoCloudAuthRepository() override = default;
};

// Starts no thread; the constructor only creates the repository and the global context.
class QvoCloudAuthService {
 public:
  // Process default provider, its instance-role name and its properties.
  class GlobalContext {
   public:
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

 protected:
  std::shared_ptr<QvoCloudAuthRepository> _repository;
  std::shared_ptr<GlobalContext> _globalContext;
};
