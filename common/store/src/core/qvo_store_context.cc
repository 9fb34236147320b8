/*
 * Starts a store context with a new capability set of its own and keeps the given config and URI.
 */
#include "core/qvo_store_context.h"

#include "core/qvo_path.h"
#include "core/qvo_store_config.h"

QvoStoreContext::QvoStoreContext(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri)
    : _capSet(std::make_shared<QvoStoreCapSet>()), _initConfig(std::move(config)), _uri(std::move(uri)) {}

QvoStoreContext::~QvoStoreContext() = default;
