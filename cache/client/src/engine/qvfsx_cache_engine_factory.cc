#include "engine/qvfsx_cache_engine_factory.h"

#include <utility>

#include "client/qvfsx_cache_connector_options.h"
#include "core/vev2_glog.h"

std::shared_ptr<QvfsxCacheEngine> QvfsxCacheEngineFactory::createDistCacheConnector(
    const std::shared_ptr<QvfsxStoreConfig>& config, QvfsxDistCacheEngine::P2PStart p2pStart) {
  auto options = std::make_shared<QvfsxCacheConnectorOptions>(config);
  LOG(INFO) << "Creating dist cache engine";
  auto engine = std::make_shared<QvfsxDistCacheEngine>();
  engine->setP2PStart(std::move(p2pStart));
  engine->init(std::move(options));
  return engine;
}

std::shared_ptr<QvfsxCacheEngine> QvfsxCacheEngineFactory::createLocalCacheConnector(
    const std::shared_ptr<QvfsxStoreConfig>& config) {
  (void)std::make_shared<QvfsxCacheConnectorOptions>(config);
  return nullptr;
}

QvfsxCacheEngineMaker QvfsxCacheEngineFactory::maker(QvfsxDistCacheEngine::P2PStart p2pStart) {
  QvfsxCacheEngineMaker out;
  out.dist = [start = std::move(p2pStart)](const std::shared_ptr<QvfsxStoreConfig>& config) {
    return createDistCacheConnector(config, start);
  };
  out.local = &createLocalCacheConnector;
  return out;
}
