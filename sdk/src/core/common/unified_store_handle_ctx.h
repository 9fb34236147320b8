// Handle context of the unified store.
#pragma once

#include <memory>

#include "core/io/unified_io_context.h"
#include "core/qvo_store_handle_ctx.h"

class UnifiedStoreSystem;
class UnifiedStoreContext;

class UnifiedStoreHandleCtx : public QvoStoreHandleCtx {
 public:
  UnifiedStoreHandleCtx() = default;
  UnifiedStoreHandleCtx(std::weak_ptr<QvoStore> store, std::shared_ptr<UnifiedStoreContext> context,
                        std::shared_ptr<UnifiedIOContext> io);
  ~UnifiedStoreHandleCtx() override = default;

  // The store, when it still lives and is a unified store.
  std::shared_ptr<UnifiedStoreSystem> getUnifiedStoreSystem() const;
  std::shared_ptr<UnifiedStoreContext> getUnifiedStoreContext() const;
  std::shared_ptr<UnifiedIOContext> getUnifiedIOContext() const;
};
