#include "core/common/unified_backend_factory.h"

#include "auth/client/qvauth_store_config.h"
#include "auth/client/qvauth_store_system.h"
#include "client/qvfsx_store_config.h"
#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_system.h"
#include "ccapi/common/qvfs_store_config.h"
#include "ccapi/common/qvfs_store_system.h"
#include "ccapi/common/qvfsx_store_system.h"
#include "ccapi/marsk/marsk_volume_store_config.h"
#include "ccapi/marsk/marsk_volume_store_system.h"

#include "core/hdfs/hdfs_store_system.h"
#include "core/qvo_str_util.h"
#include "local/local_store_config.h"
#include "local/local_store_system.h"

UnifiedBackendFactory& UnifiedBackendFactory::getInstance() {
  static UnifiedBackendFactory instance;
  return instance;
}

UnifiedBackendFactory::UnifiedBackendFactory() {
  _creators[kHdfsStore] = UnifiedBackendCreator{
      [] { return std::static_pointer_cast<QvoStoreConfig>(std::make_shared<HdfsStoreConfig>()); },
      [](std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri) {
        return std::static_pointer_cast<QvoStore>(std::make_shared<HdfsStoreSystem>(std::move(config), std::move(uri)));
      }};
  _creators[kObjectStore] = UnifiedBackendCreator{
      [] { return std::static_pointer_cast<QvoStoreConfig>(std::make_shared<QvdcStoreConfig>()); },
      [](std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri) {
        return std::static_pointer_cast<QvoStore>(std::make_shared<QvdcStoreSystem>(std::move(config), std::move(uri)));
      }};
  _creators[kFsServiceStore] = UnifiedBackendCreator{
      [] { return std::static_pointer_cast<QvoStoreConfig>(std::make_shared<QvfsStoreConfig>()); },
      [](std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri) {
        return std::static_pointer_cast<QvoStore>(std::make_shared<QvfsStoreSystem>(std::move(config), std::move(uri)));
      }};
  _creators[kVolumeStore] = UnifiedBackendCreator{
      [] { return std::static_pointer_cast<QvoStoreConfig>(std::make_shared<MarskVolumeStoreConfig>()); },
      [](std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri) {
        return std::static_pointer_cast<QvoStore>(
            std::make_shared<MarskVolumeStoreSystem>(std::move(config), std::move(uri)));
      }};
  _creators[kCacheClientStore] = UnifiedBackendCreator{
      [] { return std::static_pointer_cast<QvoStoreConfig>(std::make_shared<QvfsxStoreConfig>()); },
      [](std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri) {
        // A store on a product-scheme root serves nothing without the namespace's mount table.
        const bool product = QvoStrUtil::startsWith(uri, "tarvo://");
        auto store = std::make_shared<QvfsxStoreSystem>(std::move(config), std::move(uri));
        if (product) store->requireNamespace();
        return std::static_pointer_cast<QvoStore>(store);
      }};
  _creators[kAuthClientStore] = UnifiedBackendCreator{
      [] { return std::static_pointer_cast<QvoStoreConfig>(std::make_shared<QvauthStoreConfig>()); },
      [](std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri) {
        return std::static_pointer_cast<QvoStore>(std::make_shared<QvauthStoreSystem>(std::move(config), std::move(uri)));
      }};
  _creators[kLocalStore] = UnifiedBackendCreator{
      [] { return std::static_pointer_cast<QvoStoreConfig>(std::make_shared<LocalStoreConfig>()); },
      [](std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri) {
        return std::static_pointer_cast<QvoStore>(std::make_shared<LocalStoreSystem>(std::move(config), std::move(uri)));
      }};
}

UnifiedBackendCreator UnifiedBackendFactory::registerBackend(const std::string& type, UnifiedBackendCreator creator) {
  std::lock_guard<std::mutex> lock(_mutex);
  UnifiedBackendCreator previous;
  auto it = _creators.find(type);
  if (it != _creators.end()) previous = std::move(it->second);
  if (creator) {
    _creators[type] = std::move(creator);
  } else if (it != _creators.end()) {
    _creators.erase(it);
  }
  return previous;
}

UnifiedBackendCreator UnifiedBackendFactory::find(const std::string& type) const {
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _creators.find(type);
  return it == _creators.end() ? UnifiedBackendCreator{} : it->second;
}
