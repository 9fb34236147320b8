/*
 * Gives typed access to the store, store context and stream context that a unified handle context
 * carries. The base class holds them under base types, and each getter casts down, returning null
 * when the object is absent or of another type.
 */
#include "core/common/unified_store_handle_ctx.h"

#include "core/common/unified_store_context.h"
#include "core/common/unified_store_system.h"

UnifiedStoreHandleCtx::UnifiedStoreHandleCtx(std::weak_ptr<QvoStore> store,
                                             std::shared_ptr<UnifiedStoreContext> context,
                                             std::shared_ptr<UnifiedIOContext> io)
    : QvoStoreHandleCtx(std::move(store), std::move(context), std::move(io)) {}

// The store is held weakly, so a handle context does not keep it alive; the returned pointer does
// for as long as the caller holds it.
std::shared_ptr<UnifiedStoreSystem> UnifiedStoreHandleCtx::getUnifiedStoreSystem() const {
  return std::dynamic_pointer_cast<UnifiedStoreSystem>(_store.lock());
}

std::shared_ptr<UnifiedStoreContext> UnifiedStoreHandleCtx::getUnifiedStoreContext() const {
  return std::dynamic_pointer_cast<UnifiedStoreContext>(_storeContext);
}

std::shared_ptr<UnifiedIOContext> UnifiedStoreHandleCtx::getUnifiedIOContext() const {
  return std::dynamic_pointer_cast<UnifiedIOContext>(_ioContext);
}
