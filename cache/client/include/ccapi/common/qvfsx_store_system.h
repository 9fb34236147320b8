// The store through which the SDK core and the unified store use the distributed-cache client
// ("QvfsxStore" in the store repository): one cache-client runtime and one context per store,
// the operation tables by family (metadata 1, stream 2, object 3, cache 5), perform, and the cache
// handle contexts.
//
// perform runs a call on the caller's thread, or asynchronously when it carries a completion
// callback. With "vozedevo.async.enable" and no callback the call runs asynchronously and perform
// waits for it, so its status and result are final when perform returns.
//
// The destructor stops the runtime (backend access, the namespace connection, the open streams).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_store.h"

class QvfsxClientMain;
class QvfsxContext;
class QvoHandleCtx;
class QvoStoreConfig;

class QvfsxStoreSystem : public QvoStore {
 public:
  static constexpr int kOperationSlots = 7;
  static constexpr const char* kType = "QvfsxStore";

  // Registers "QvfsxStore" with the store repository; one object per process.
  class Registrator {
   public:
    Registrator();
  };

  QvfsxStoreSystem(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri);
  ~QvfsxStoreSystem() override;

  // "TYPE:QvfsxStore" [+ "." + cache key]; 4120 "config is null" without a configuration.
  static std::string identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config);
  // A new initialised store, or null (no configuration; or init's status copied into ctx).
  static std::shared_ptr<QvoStore> create(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config);

  // Starts the runtime for the user, registers the tables and initialises the context; the store
  // is initialised when ctx is still OK at the end.
  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) override;
  // For a store whose own paths are product-scheme paths ("tarvo://"), which only the namespace's
  // mount table resolves: from then on init fails (1008, naming the setting) when no namespace
  // address is set, instead of starting backend-only.
  void requireNamespace() { _namespaceRequired = true; }
  void stop(std::shared_ptr<QvoStoreHandleCtx> ctx) override {}
  void destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) override {}
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) override;
  void perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) override;
  // Null before a successful init, for an empty slot and outside 0 to 6.
  std::shared_ptr<QvoStoreOperation> getStoreOperation(int family) override;
  std::shared_ptr<QvoStoreContext> getStoreContext() override;
  std::shared_ptr<QvoStoreHandleCtx> createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) override;

  // False for a family checkStoreCap refuses or a slot already taken (the first table stays).
  bool registerStoreOperation(std::shared_ptr<QvoStoreOperation> operation);
  static int16_t getStoreCap(int32_t capId) { return static_cast<int16_t>(capId >> 16); }
  static int16_t getOperationCap(int32_t capId) { return static_cast<int16_t>(capId & 0xFFFF); }
  static bool checkStoreCap(int16_t family) { return family == 1 || family == 2 || family == 3 || family == 5; }
  const std::shared_ptr<QvfsxClientMain>& getInternalSystem() const { return _runtime; }
  static const char* type() { return "qvfsx"; }

 private:
  std::shared_ptr<std::vector<std::shared_ptr<QvoStoreOperation>>> _operations;
  std::shared_ptr<QvfsxContext> _storeContext;
  bool _initialized = false;
  bool _namespaceRequired = false;
  std::shared_ptr<QvfsxClientMain> _runtime;

  static inline Registrator _registrator;
};
