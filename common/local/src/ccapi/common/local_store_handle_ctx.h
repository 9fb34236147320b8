// Handle context of every local call: reaches the local store, its context and the open stream.
#pragma once

#include <memory>

#include "core/qvo_store_handle_ctx.h"

class LocalStoreSystem;
class LocalStoreContext;
class LocalIOContext;

class LocalStoreHandleCtx : public QvoStoreHandleCtx {
 public:
  LocalStoreHandleCtx() = default;
  LocalStoreHandleCtx(std::weak_ptr<QvoStore> store, std::shared_ptr<QvoStoreContext> storeContext,
                      std::shared_ptr<QvoIOContext> ioContext)
      : QvoStoreHandleCtx(std::move(store), std::move(storeContext), std::move(ioContext)) {}
  ~LocalStoreHandleCtx() override = default;

  // Each is empty when absent or of another kind.
  std::shared_ptr<LocalStoreSystem> getLocalStoreSystem() const;
  std::shared_ptr<LocalStoreContext> getLocalStoreContext() const;
  std::shared_ptr<LocalIOContext> getLocalIOContext() const;
};

using LocalStoreHandleCtxPtr = std::shared_ptr<LocalStoreHandleCtx>;
