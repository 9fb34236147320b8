/*
 * Gives access to stores through a repository that belongs to the service object. The shared
 * instance lives in QvoStoreCore and is built on the first getInstance; a directly constructed
 * object has a separate repository.
 */
#include "core/qvo_store_service.h"

#include "core/qvo_store_core.h"

QvoStoreService::QvoStoreService() : _repository(std::make_shared<QvoStoreRepository>()) {}

QvoStoreService::~QvoStoreService() = default;

const std::shared_ptr<QvoStoreService>& QvoStoreService::getInstance() {
  return QvoStoreCore::getInstance().getStoreService();
}

std::shared_ptr<QvoStore> QvoStoreService::getStore(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                    const std::shared_ptr<QvoStoreConfig>& config) {
  return _repository->getStore(ctx, config);
}
