#include "core/qvo_store_repository.h"

#include <utility>

#include "core/qvo_store.h"
#include "core/qvo_store_handle_ctx.h"

std::shared_ptr<QvoStore> QvoStoreRepositoryTraits::adopt(std::shared_ptr<QvoStore> store) {
  if (!store) return store;
  QvoStore* raw = store.get();
  return std::shared_ptr<QvoStore>(raw, [held = std::move(store)](QvoStore* s) mutable {
    std::shared_ptr<QvoStoreHandleCtx> ctx = s->createStoreHandleCtx(nullptr);
    if (!ctx) ctx = std::make_shared<QvoStoreHandleCtx>();
    s->stop(ctx);
    s->destroy(ctx);
    held.reset();
  });
}

std::shared_ptr<QvoStore> QvoStoreRepository::getStore(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                       const std::shared_ptr<QvoStoreConfig>& config) {
  return getObject(ctx, config);
}
