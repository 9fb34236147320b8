// The engine factory: turns the store settings into cache engines. Both operations first condense
// the settings into connector options; the distributed engine is initialised with them, with the
// peer-to-peer start it is given for an early start (none: the engine asks for none).
#pragma once

#include <memory>

#include "client/qvfsx_cache_engine.h"
#include "engine/qvfsx_dist_cache_engine.h"

class QvfsxStoreConfig;

class QvfsxCacheEngineFactory {
 public:
  QvfsxCacheEngineFactory() = delete;

  // INFO "Creating dist cache engine"; a distributed engine after its init (whatever init gave),
  // never null.
  static std::shared_ptr<QvfsxCacheEngine> createDistCacheConnector(
      const std::shared_ptr<QvfsxStoreConfig>& config, QvfsxDistCacheEngine::P2PStart p2pStart = nullptr);
  // There is no local cache engine: reads the options, then null.
  static std::shared_ptr<QvfsxCacheEngine> createLocalCacheConnector(const std::shared_ptr<QvfsxStoreConfig>& config);
  // The two operations as a connector's maker, the distributed engine with `p2pStart`.
  static QvfsxCacheEngineMaker maker(QvfsxDistCacheEngine::P2PStart p2pStart = nullptr);
};
