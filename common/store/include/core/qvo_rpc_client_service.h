// Process-wide RPC client service: the registry and least-recently-used cache (10) of RPC
// clients, keyed by the identity of their options. Client types register at load time.
#pragma once

#include <memory>

#include "core/qvo_repository.h"

class QvoRpcClient;
class QvoRpcClientOptions;

struct QvoRpcClientRepositoryTraits {
  using Target = QvoRpcClient;
  using Options = QvoRpcClientOptions;
  template <typename K, typename V, typename H>
  using Cache = QvcomLruCache<K, V, H>;
  static constexpr const char* kNullTarget = "RpcClient is null";
  static constexpr const char* kNullOptions = "RpcClient options is null";
};

class QvoRpcClientFactory : public QvoFactory<QvoRpcClientRepositoryTraits> {
 public:
  ~QvoRpcClientFactory() override = default;
};

class QvoRpcClientRepository : public QvoRepository<QvoRpcClientRepositoryTraits, QvoRpcClientFactory> {
 public:
  ~QvoRpcClientRepository() override = default;

  // The client cached under the options' identity, or a new initialised one (not cached when its
  // initialisation fails; the context then carries the failure).
  std::shared_ptr<QvoRpcClient> getRpcClient(std::shared_ptr<QvoHandleCtx> ctx,
                                             const std::shared_ptr<QvoRpcClientOptions>& options);
};

// Starts no thread; the constructor only creates the repository.
class QvoRpcClientService {
 public:
  QvoRpcClientService();
  virtual ~QvoRpcClientService();
  QvoRpcClientService(const QvoRpcClientService&) = delete;
  QvoRpcClientService& operator=(const QvoRpcClientService&) = delete;

  std::shared_ptr<QvoRpcClientRepository> getRpcClientRepository() const { return _repository; }
  std::shared_ptr<QvoRpcClient> getRpcClient(std::shared_ptr<QvoHandleCtx> ctx,
                                             const std::shared_ptr<QvoRpcClientOptions>& options);

 private:
  std::shared_ptr<QvoRpcClientRepository> _repository;
};
