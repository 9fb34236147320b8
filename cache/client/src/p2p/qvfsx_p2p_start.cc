/*
 * Connects the P2P manager to the cache engine: engineMaker gives the factory makeManager as the
 * hook that builds the manager as an engine part, and managerOf later gets it back from the engine
 * by its type.
 */
#include "p2p/qvfsx_p2p_start.h"

#include "client/qvfsx_cache_connector_options.h"
#include "engine/qvfsx_cache_engine_factory.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "p2p/qvfsx_p2p_manager.h"

namespace {

constexpr int32_t kMissing = 13008;

}  // namespace

QvoHandleCtx QvfsxP2PStart::makeManager(const std::shared_ptr<QvfsxDistCacheEngine>& engine,
                                        std::shared_ptr<QvfsxCacheEnginePart>& part) {
  if (!engine) return QvoHandleCtx(kMissing, "cache connector is empty.");
  const auto& options = engine->getOptions();
  auto manager = std::make_shared<QvfsxP2PManager>(engine, options ? options->getClientOptions() : nullptr);
  auto status = manager->init();
  // The part is handed over only after a successful init; on failure the caller's pointer is
  // untouched and the status tells why.
  if (status.isOk()) part = std::move(manager);
  return status;
}

// The engine keeps only parts its factory made; a part of another kind is no manager.
std::shared_ptr<QvfsxP2PManager> QvfsxP2PStart::managerOf(const std::shared_ptr<QvfsxDistCacheEngine>& engine) {
  return engine ? std::dynamic_pointer_cast<QvfsxP2PManager>(engine->getP2PPart()) : nullptr;
}

QvfsxCacheEngineMaker QvfsxP2PStart::engineMaker() { return QvfsxCacheEngineFactory::maker(&QvfsxP2PStart::makeManager); }
