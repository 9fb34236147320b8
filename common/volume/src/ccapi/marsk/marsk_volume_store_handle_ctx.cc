#include "ccapi/marsk/marsk_volume_store_handle_ctx.h"

#include "ccapi/marsk/marsk_volume_io_context.h"
#include "ccapi/marsk/marsk_volume_store_context.h"
#include "ccapi/marsk/marsk_volume_store_system.h"

MarskVolumeStoreHandleCtx::MarskVolumeStoreHandleCtx(std::weak_ptr<QvoStore> store,
                                                     std::shared_ptr<QvoStoreContext> storeContext,
                                                     std::shared_ptr<MarskVolumeIOContext> ioContext)
    : QvoStoreHandleCtx(std::move(store), std::move(storeContext), std::move(ioContext)) {}

std::shared_ptr<MarskVolumeStoreSystem> MarskVolumeStoreHandleCtx::getMarskVolumeStoreSystem() const {
  return std::dynamic_pointer_cast<MarskVolumeStoreSystem>(_store.lock());
}

std::shared_ptr<MarskVolumeStoreContext> MarskVolumeStoreHandleCtx::getMarskVolumeStoreContext() const {
  return std::dynamic_pointer_cast<MarskVolumeStoreContext>(_storeContext);
}

std::shared_ptr<MarskVolumeIOContext> MarskVolumeStoreHandleCtx::getMarskVolumeIOContext() const {
  return std::dynamic_pointer_cast<MarskVolumeIOContext>(_ioContext);
}
