// The distributed engine's peer-to-peer start: makes the engine's peer-to-peer manager once, hands
// it to the engine as the part it stops, and finds it again for the peer-to-peer readers and
// calls. The store's engine maker gives this start to every distributed engine it makes, so an
// engine asked for an early start runs it at init.
#pragma once

#include <memory>

#include "client/qvfsx_cache_engine.h"
#include "core/qvo_handle_ctx.h"

class QvfsxDistCacheEngine;
class QvfsxP2PManager;

class QvfsxP2PStart {
 public:
  QvfsxP2PStart() = delete;

  // Makes and initialises the engine's manager unless it has one: empty on success, else the
  // manager's refusal (11001), with no manager kept; 13008 for a null engine.
  static QvoHandleCtx start(const std::shared_ptr<QvfsxDistCacheEngine>& engine);
  // The engine's manager: null for a null engine, before a start succeeded, and after the
  // engine stopped.
  static std::shared_ptr<QvfsxP2PManager> managerOf(const std::shared_ptr<QvfsxDistCacheEngine>& engine);
  // The store's engine maker: the engine factory's engines, the distributed one with this start.
  static QvfsxCacheEngineMaker engineMaker();
};
