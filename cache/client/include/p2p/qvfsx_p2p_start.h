// The distributed engine's peer-to-peer part: the factory that makes and initialises an engine's
// peer-to-peer manager, the lookup of the manager an engine keeps, and the store's engine maker,
// which gives the factory to every distributed engine it makes (so an engine asked for an early
// start makes its manager at init, and any other at its first peer-to-peer open).
#pragma once

#include <memory>

#include "client/qvfsx_cache_engine.h"
#include "core/qvo_handle_ctx.h"

class QvfsxCacheEnginePart;
class QvfsxDistCacheEngine;
class QvfsxP2PManager;

class QvfsxP2PStart {
 public:
  QvfsxP2PStart() = delete;

  // The engine's part factory (QvfsxDistCacheEngine::P2PPartFactory): a new manager of `engine`,
  // initialised, in `part`; else the manager's refusal (11001) and `part` left null; 13008 for a
  // null engine.
  static QvoHandleCtx makeManager(const std::shared_ptr<QvfsxDistCacheEngine>& engine,
                                  std::shared_ptr<QvfsxCacheEnginePart>& part);
  // The engine's manager: null for a null engine, before its initP2PManager succeeded, and after
  // the engine stopped.
  static std::shared_ptr<QvfsxP2PManager> managerOf(const std::shared_ptr<QvfsxDistCacheEngine>& engine);
  // The store's engine maker: the engine factory's engines, the distributed ones with makeManager.
  static QvfsxCacheEngineMaker engineMaker();
};
