// Process-wide HTTP client service: the registry and least-recently-used cache (10) of HTTP
// clients, keyed by the identity of their options. Client types register at load time.
#pragma once

#include <memory>

#include "core/qvo_repository.h"

class QvoHttpClient;
class QvoHttpClientOptions;

struct QvoHttpClientRepositoryTraits {
  using Target = QvoHttpClient;
  using Options = QvoHttpClientOptions;
  template <typename K, typename V, typename H>
  using Cache = QvcomLruCache<K, V, H>;
  static constexpr const char* kNullTarget = "HttpClient is null";
  static constexpr const char* kNullOptions = "HttpClient options is null";
};

class QvoHttpClientFactory : public QvoFactory<QvoHttpClientRepositoryTraits> {
 public:
  ~QvoHttpClientFactory() override = default;
};

class QvoHttpClientRepository : public QvoRepository<QvoHttpClientRepositoryTraits, QvoHttpClientFactory> {
 public:
  ~QvoHttpClientRepository() override = default;

  // The client cached under the options' identity, or a new one (see QvoRepository::getObject).
  std::shared_ptr<QvoHttpClient> getHttpClient(std::shared_ptr<QvoHandleCtx> ctx,
                                               const std::shared_ptr<QvoHttpClientOptions>& options);
};

// Starts no thread; the constructor only creates the repository.
class QvoHttpClientService {
 public:
  QvoHttpClientService();
  virtual ~QvoHttpClientService();
  QvoHttpClientService(const QvoHttpClientService&) = delete;
  QvoHttpClientService& operator=(const QvoHttpClientService&) = delete;

  std::shared_ptr<QvoHttpClientRepository> getHttpClientRepository() const { return _repository; }
  std::shared_ptr<QvoHttpClient> getHttpClient(std::shared_ptr<QvoHandleCtx> ctx,
                                               const std::shared_ptr<QvoHttpClientOptions>& options);

 private:
  std::shared_ptr<QvoHttpClientRepository> _repository;
};
