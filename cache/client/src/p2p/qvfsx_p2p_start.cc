#include "p2p/qvfsx_p2p_start.h"

#include "client/qvfsx_cache_connector_options.h"
#include "engine/qvfsx_cache_engine_factory.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "p2p/qvfsx_p2p_manager.h"

namespace {

constexpr int32_t kMissing = 13008;

}  // namespace

QvoHandleCtx QvfsxP2PStart::start(const std::shared_ptr<QvfsxDistCacheEngine>& engine) {
  if (!engine) return QvoHandleCtx(kMissing, "cache connector is empty.");
  return engine->makeP2PPart([&engine](std::shared_ptr<QvfsxCacheEnginePart>& part) {
    const auto& options = engine->getOptions();
    auto manager = std::make_shared<QvfsxP2PManager>(engine, options ? options->getClientOptions() : nullptr);
    auto status = manager->init();
    if (status.isOk()) part = std::move(manager);
    return status;
  });
}

std::shared_ptr<QvfsxP2PManager> QvfsxP2PStart::managerOf(const std::shared_ptr<QvfsxDistCacheEngine>& engine) {
  return engine ? std::dynamic_pointer_cast<QvfsxP2PManager>(engine->getP2PPart()) : nullptr;
}

QvfsxCacheEngineMaker QvfsxP2PStart::engineMaker() { return QvfsxCacheEngineFactory::maker(&QvfsxP2PStart::start); }
