// The unified store: the one store the C interface creates for a root URI. It owns no
// connection; its context routes every path to a back-end store, and its five operation groups
// build every operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_auth_operation.h"
#include "core/qvo_cache_operation.h"
#include "core/qvo_io_operation.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_object_operation.h"
#include "core/qvo_store.h"
#include "core/auth/unified_auth_operation.h"
#include "core/io/unified_io_operation.h"
#include "core/meta/unified_meta_operation.h"
#include "core/object/unified_object_operation.h"

class QvoStoreConfig;
class UnifiedStoreContext;

// The cache family: the defaults of its group (the unified store offers none of its operations).
class UnifiedCacheOperation : public QvoCacheOperation {
 public:
  UnifiedCacheOperation() = default;
};

class UnifiedStoreSystem : public QvoStore {
 public:
  static constexpr int kOperationSlots = 7;

  UnifiedStoreSystem(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri);
  // The virtual machine pointer is handed to the context, which keeps nothing of it.
  UnifiedStoreSystem(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri, void* javaVm);
  ~UnifiedStoreSystem() override;

  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) override;
  // stop and destroy do nothing: the store closes when it is destroyed (its last reference
  // goes), through its context: new calls fail with 4001 "UnifiedSystem is closing", calls in
  // flight are waited for, then every back end is destroyed.
  void stop(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  void destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) override;
  void perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) override;
  std::shared_ptr<QvoStoreOperation> getStoreOperation(int family) override;
  std::shared_ptr<QvoStoreContext> getStoreContext() override;
  std::shared_ptr<QvoStoreHandleCtx> createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) override;

  // Puts the group into the slot of its family; false for a family outside 1 to 5 or a slot
  // already taken (the first group stays).
  bool registerStoreOperation(const std::shared_ptr<QvoStoreOperation>& operation);

  static int16_t getStoreCap(int capId) { return static_cast<int16_t>(capId >> 16); }
  static bool checkStoreCap(int16_t family) { return family >= 1 && family <= 5; }
  static int16_t getOperationCap(int capId) { return static_cast<int16_t>(capId & 0xFFFF); }

  const std::shared_ptr<UnifiedStoreContext>& getUnifiedStoreContext() const { return storeContext; }
  bool isInitialized() const { return initialized; }

 private:
  std::shared_ptr<std::vector<std::shared_ptr<QvoStoreOperation>>> operations;
  std::shared_ptr<UnifiedStoreContext> storeContext;
  bool initialized = false;
};
