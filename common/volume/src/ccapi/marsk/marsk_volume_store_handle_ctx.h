// Handle context of every volume-store call: the status, the store system (held weakly), the
// store context and, for stream calls, the open stream's context.
#pragma once

#include <memory>

#include "core/qvo_store_handle_ctx.h"

class MarskVolumeStoreSystem;
class MarskVolumeStoreContext;
class MarskVolumeIOContext;

class MarskVolumeStoreHandleCtx : public QvoStoreHandleCtx {
 public:
  MarskVolumeStoreHandleCtx() = default;
  MarskVolumeStoreHandleCtx(std::weak_ptr<QvoStore> store, std::shared_ptr<QvoStoreContext> storeContext)
      : QvoStoreHandleCtx(std::move(store), std::move(storeContext), nullptr) {}
  MarskVolumeStoreHandleCtx(std::weak_ptr<QvoStore> store, std::shared_ptr<QvoStoreContext> storeContext,
                            std::shared_ptr<MarskVolumeIOContext> ioContext);
  ~MarskVolumeStoreHandleCtx() override = default;

  // Each is empty when absent or of another store.
  std::shared_ptr<MarskVolumeStoreSystem> getMarskVolumeStoreSystem() const;
  std::shared_ptr<MarskVolumeStoreContext> getMarskVolumeStoreContext() const;
  std::shared_ptr<MarskVolumeIOContext> getMarskVolumeIOContext() const;
};
