// The engine factory: turns the store settings into cache engines. Both operations first condense
// the settings into connector options; the distributed engine is made with the peer-to-peer part
// factory it is given (none: the engine makes no peer-to-peer part) and initialised with them.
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
      const std::shared_ptr<QvfsxStoreConfig>& config, QvfsxDistCacheEngine::P2PPartFactory p2p = nullptr);
  // There is no local cache engine: reads the options, then null.
  static std::shared_ptr<QvfsxCacheEngine> createLocalCacheConnector(const std::shared_ptr<QvfsxStoreConfig>& config);
  // The two operations as a connector's maker, the distributed engines with `p2p`.
  static QvfsxCacheEngineMaker maker(QvfsxDistCacheEngine::P2PPartFactory p2p = nullptr);
};
