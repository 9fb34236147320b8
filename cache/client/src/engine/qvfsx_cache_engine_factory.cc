#include "client/qvfsx_cache_engine.h"

#include "core/vev2_glog.h"
#include "engine/qvfsx_dist_cache_engine.h"

std::shared_ptr<QvfsxCacheEngine> QvfsxCacheEngine::createDistCacheConnector(
    const std::shared_ptr<QvfsxStoreConfig>& config) {
  auto options = std::make_shared<QvfsxCacheConnectorOptions>(config);
  LOG(INFO) << "Creating dist cache engine";
  auto engine = std::make_shared<QvfsxDistCacheEngine>();
  engine->init(std::move(options));
  return engine;
}

std::shared_ptr<QvfsxCacheEngine> QvfsxCacheEngine::createLocalCacheConnector(
    const std::shared_ptr<QvfsxStoreConfig>& config) {
  (void)std::make_shared<QvfsxCacheConnectorOptions>(config);
  return nullptr;
}
