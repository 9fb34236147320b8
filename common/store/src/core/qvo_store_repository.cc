/*
 * Finds the store for a config by passing context and config on to the repository's getObject.
 */
#include "core/qvo_store_repository.h"

#include "core/qvo_store.h"

std::shared_ptr<QvoStore> QvoStoreRepository::getStore(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                       const std::shared_ptr<QvoStoreConfig>& config) {
  return getObject(ctx, config);
}
