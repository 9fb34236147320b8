// The local file-system store: serves "local:///" paths from the host's POSIX file system.
//
// It owns one store context (options, capability set, URI resolution, table of write
// descriptors) and two operation groups, metadata (family 1) and streams (family 2). Calls run on
// the caller's thread, or in the background when they carry a completion callback. With
// "fs.local.async.enable" set, a call without a callback also runs in the background, but perform
// waits for it, so its status and result are final when perform returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_store.h"

class LocalStoreContext;
class QvoHandleCtx;
class QvoStoreConfig;

class LocalStoreSystem : public QvoStore {
 public:
  static constexpr int kOperationSlots = 7;

  // Registers the store type "LocalStore" in the process's store registry, once, at load time.
  class Registrator {
   public:
    Registrator();
  };

  LocalStoreSystem(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri);
  ~LocalStoreSystem() override;

  // Registry functions. identify: "LocalStore" [+ "." + cache key]; 4120 "config is null"
  // without a configuration. create: a new initialised store, or null (init's status copied).
  static std::string identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config);
  static std::shared_ptr<QvoStore> create(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config);

  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) override;
  // Both do nothing: open descriptors stay open.
  void stop(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  void destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) override;
  void perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) override;
  std::shared_ptr<QvoStoreOperation> getStoreOperation(int family) override;
  std::shared_ptr<QvoStoreContext> getStoreContext() override;
  // A LocalStoreHandleCtx bound to this store, its context and io when io is a local stream.
  std::shared_ptr<QvoStoreHandleCtx> createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) override;

  // Puts a group in the slot of its family; false for a family other than 1 and 2 or a filled slot.
  bool registerStoreOperation(std::shared_ptr<QvoStoreOperation> operation);
  static int16_t getStoreCap(int32_t capId) { return static_cast<int16_t>(capId >> 16); }
  static int16_t getOperationCap(int32_t capId) { return static_cast<int16_t>(capId & 0xFFFF); }
  static bool checkStoreCap(int16_t family) { return family == 1 || family == 2; }

  bool isInitialized() const { return _initialized; }

 private:
  std::shared_ptr<std::vector<std::shared_ptr<QvoStoreOperation>>> _operations;
  std::shared_ptr<LocalStoreContext> _storeContext;
  bool _initialized = false;

  static inline Registrator _registrator;
};
