/*
 * Refills the store's option map from another configuration, leaving the handle context untouched.
 */
#include "core/common/unified_store_config.h"

void UnifiedStoreConfig::loadFrom(const std::shared_ptr<QvoHandleCtx>& ctx,
                                  const std::shared_ptr<QvoStoreConfig>& config) {
  _entries.clear();
  if (config) _entries = config->getAll();
}
