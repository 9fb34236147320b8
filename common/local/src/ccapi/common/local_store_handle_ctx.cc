/*
 * Casts the pointers held by the base handle context to their local types at run time.
 */
#include "ccapi/common/local_store_handle_ctx.h"

#include "ccapi/common/local_io_context.h"
#include "ccapi/common/local_store_context.h"
#include "local/local_store_system.h"

std::shared_ptr<LocalStoreSystem> LocalStoreHandleCtx::getLocalStoreSystem() const {
  // The store is held weakly, so the result is also empty once the store has been destroyed.
  return std::dynamic_pointer_cast<LocalStoreSystem>(_store.lock());
}

std::shared_ptr<LocalStoreContext> LocalStoreHandleCtx::getLocalStoreContext() const {
  return std::dynamic_pointer_cast<LocalStoreContext>(_storeContext);
}

std::shared_ptr<LocalIOContext> LocalStoreHandleCtx::getLocalIOContext() const {
  return std::dynamic_pointer_cast<LocalIOContext>(_ioContext);
}
