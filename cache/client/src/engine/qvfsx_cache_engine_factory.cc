/*
 * Turns a store config into a distributed cache engine that is initialized before it is handed
 * out, with an optional P2P part factory, and bundles the creating functions into one object for
 * callers that pick an engine later.
 */
#include "engine/qvfsx_cache_engine_factory.h"

#include <utility>

#include "client/qvfsx_cache_connector_options.h"
#include "core/vev2_glog.h"

std::shared_ptr<QvfsxCacheEngine> QvfsxCacheEngineFactory::createDistCacheConnector(
    const std::shared_ptr<QvfsxStoreConfig>& config, QvfsxDistCacheEngine::P2PPartFactory p2p) {
  auto options = std::make_shared<QvfsxCacheConnectorOptions>(config);
  LOG(INFO) << "Creating dist cache engine";
  auto engine = std::make_shared<QvfsxDistCacheEngine>(std::move(p2p));
  // init calls shared_from_this, so the engine must already have a shared owner here.
  engine->init(std::move(options));
  return engine;
}

std::shared_ptr<QvfsxCacheEngine> QvfsxCacheEngineFactory::createLocalCacheConnector(
    const std::shared_ptr<QvfsxStoreConfig>& config) {
  (void)std::make_shared<QvfsxCacheConnectorOptions>(config);
  return nullptr;
}

QvfsxCacheEngineMaker QvfsxCacheEngineFactory::maker(QvfsxDistCacheEngine::P2PPartFactory p2p) {
  QvfsxCacheEngineMaker out;
  // The lambda keeps its own P2P factory and passes a copy to each engine, so the maker can be
  // called repeatedly.
  out.dist = [p2p = std::move(p2p)](const std::shared_ptr<QvfsxStoreConfig>& config) {
    return createDistCacheConnector(config, p2p);
  };
  out.local = &createLocalCacheConnector;
  return out;
}
