// The authorization store: one more store of the common store model ("QvauthStore"), offering the
// permission check (capability 0x40001) through its operation group of family 4. Calls run on the
// caller's thread, or through asyncExecute when they carry a completion callback or
// "tarvoauth.async.enable" is set; without a callback perform then waits for the run, so the
// verdict is in the handle context when perform returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_store.h"

class QvauthStoreContext;
class QvoHandleCtx;
class QvoStoreConfig;

class QvauthStoreSystem : public QvoStore {
 public:
  static constexpr int kOperationSlots = 7;
  static constexpr const char* kType = "QvauthStore";

  // Registers the store type in the process's store registry, once, at load time.
  class Registrator {
   public:
    Registrator();
  };

  QvauthStoreSystem(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri);
  ~QvauthStoreSystem() override;

  // "TYPE:QvauthStore" [+ "." + cache key]; 4120 "config is null" without a configuration.
  static std::string identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config);
  // A new initialised store, or null with init's status copied into ctx.
  static std::shared_ptr<QvoStore> create(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config);

  // Initialises the context, then registers the credential provider; the first failure stays in
  // ctx and leaves the store uninitialised.
  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) override;
  void stop(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  // Stops the connector and the backend service of the context (once).
  void destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) override;
  void perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) override;
  // Null while uninitialised; the family-4 group for 4, null for the other families.
  std::shared_ptr<QvoStoreOperation> getStoreOperation(int family) override;
  std::shared_ptr<QvoStoreContext> getStoreContext() override;
  std::shared_ptr<QvoStoreHandleCtx> createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) override;

  bool registerStoreOperation(std::shared_ptr<QvoStoreOperation> operation);
  bool isInitialized() const { return _initialized; }

 private:
  std::shared_ptr<std::vector<std::shared_ptr<QvoStoreOperation>>> _operations;
  std::shared_ptr<QvauthStoreContext> _storeContext;
  bool _initialized = false;

  static inline Registrator _registrator;
};
