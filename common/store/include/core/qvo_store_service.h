// Process-wide store service: the owner of the store registry.
#pragma once

#include <memory>

#include "core/qvo_store_repository.h"

class QvoHandleCtx;
class QvoStore;
class QvoStoreConfig;

class QvoStoreService {
 public:
  QvoStoreService();
  virtual ~QvoStoreService();
  QvoStoreService(const QvoStoreService&) = delete;
  QvoStoreService& operator=(const QvoStoreService&) = delete;

  // The process root's store service, created on first request.
  static const std::shared_ptr<QvoStoreService>& getInstance();

  std::shared_ptr<QvoStoreRepository> getStoreRepository() const { return _repository; }

  // The repository's getStore.
  std::shared_ptr<QvoStore> getStore(const std::shared_ptr<QvoHandleCtx>& ctx,
                                     const std::shared_ptr<QvoStoreConfig>& config);

 private:
  std::shared_ptr<QvoStoreRepository> _repository;
};
