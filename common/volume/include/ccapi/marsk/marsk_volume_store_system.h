// The read-only store over one catalog volume: file status and listings from the catalog
// service, file data from the object store under the volume's storage location; every other
// operation is refused with 4001. Registered in the store repository as "MarskVolumeStore".
//
// perform runs a call on the caller's thread, or asynchronously when it carries a completion
// callback. With "async.enable" and no callback the call runs asynchronously and perform waits
// for it, so its status and result are final when perform returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_store.h"

class MarskVolumeStoreContext;
class QvoHandleCtx;
class QvoStoreConfig;

class MarskVolumeStoreSystem : public QvoStore {
 public:
  static constexpr int kOperationSlots = 7;

  class Registrator {
   public:
    Registrator();
  };

  MarskVolumeStoreSystem(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri);
  ~MarskVolumeStoreSystem() override;

  // "MarskVolumeStore" [+ "." + cache key]; 4120 "config is null" without a configuration.
  static std::string identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config);
  // A new initialised store, or null (init's status copied into ctx).
  static std::shared_ptr<QvoStore> create(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config);

  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) override;
  void stop(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  void destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) override;
  void perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) override;
  qvrt::coro::Lazy<void> lazyPerform(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                     std::shared_ptr<QvoOperationCall> call) override;
  std::shared_ptr<QvoStoreOperation> getStoreOperation(int family) override;
  std::shared_ptr<QvoStoreContext> getStoreContext() override;
  std::shared_ptr<QvoStoreHandleCtx> createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) override;

  bool registerStoreOperation(std::shared_ptr<QvoStoreOperation> operation);
  static int16_t getStoreCap(int32_t capId) { return static_cast<int16_t>(capId >> 16); }
  static int16_t getOperationCap(int32_t capId) { return static_cast<int16_t>(capId & 0xFFFF); }
  static bool checkStoreCap(int16_t family) { return family == 1 || family == 2; }

 private:
  std::shared_ptr<std::vector<std::shared_ptr<QvoStoreOperation>>> _operations;
  std::shared_ptr<MarskVolumeStoreContext> _storeContext;
  bool _initialized = false;

  static inline Registrator _registrator;
};
