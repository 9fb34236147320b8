// Stream operation group (family 2) of the unified store: every stream operation but copy gets a
// unified call that is routed to the back end chosen at open; copy is refused with 4001.
#pragma once

#include <memory>

#include "core/qvo_io_operation.h"

class UnifiedIOOperation : public QvoIOOperation {
 public:
  UnifiedIOOperation() = default;
  ~UnifiedIOOperation() override = default;

  // The options makers are QvoIOOperation's. Each call maker builds the unified call on the given
  // record (shared, not copied) without reading the handle context.
#define UNIFIED_IO_CALL_MAKER(lower, Upper, base)                                       \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx, \
                                                std::shared_ptr<Qvo##Upper##Options> options) override;
  QVO_IO_OPERATIONS(UNIFIED_IO_CALL_MAKER)
#undef UNIFIED_IO_CALL_MAKER
};
