// The file-system back end as a store: one per file-system URI and configuration. It owns its
// store context and the metadata and stream operation groups, answers capability questions and
// runs the calls made from those groups. The store repository creates it under "QvfsStore".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_store.h"

class QvfsStoreContext;
class QvoHandleCtx;
class QvoStoreConfig;

class QvfsStoreSystem : public QvoStore {
 public:
  static constexpr int kOperationSlots = 7;

  // Registers identify and create under "QvfsStore" in the store repository, once, at load time.
  class Registrator {
   public:
    Registrator();
  };

  QvfsStoreSystem(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri);
  ~QvfsStoreSystem() override;

  // "TYPE:QvfsStore" [+ "." + the configuration's cache key]; 4120 "config is null" without one.
  static std::string identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config);
  // A new initialised store, or null (no error for a null configuration; init's status copied).
  static std::shared_ptr<QvoStore> create(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoStoreConfig> config);

  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) override;
  void stop(std::shared_ptr<QvoStoreHandleCtx> ctx) override {}
  void destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) override;
  // With a callback: asyncExecute, returning at once. With "async.enable": asyncExecute, returning
  // when the call is done. Otherwise execute on the calling thread.
  void perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) override;
  // Null before a successful init, for an empty slot and for a family outside 0 to 6.
  std::shared_ptr<QvoStoreOperation> getStoreOperation(int family) override;
  std::shared_ptr<QvoStoreContext> getStoreContext() override;
  std::shared_ptr<QvfsStoreContext> getQvfsStoreContext() const { return _storeContext; }
  // A handle context bound to this store and its context, and to `io` when it is a stream of
  // this store (QvfsIOContext).
  std::shared_ptr<QvoStoreHandleCtx> createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) override;

  // Puts a group in the slot of its family; false for a family other than 1 and 2 or a filled slot.
  bool registerStoreOperation(std::shared_ptr<QvoStoreOperation> operation);
  static int16_t getStoreCap(int32_t capId) { return static_cast<int16_t>(capId >> 16); }
  static int16_t getOperationCap(int32_t capId) { return static_cast<int16_t>(capId & 0xFFFF); }
  static bool checkStoreCap(int16_t family) { return family == 1 || family == 2; }
  bool isInitialized() const { return _initialized; }

 private:
  std::shared_ptr<std::vector<std::shared_ptr<QvoStoreOperation>>> _operations;
  std::shared_ptr<QvfsStoreContext> _storeContext;
  bool _initialized = false;

  static Registrator _registrator;
};
