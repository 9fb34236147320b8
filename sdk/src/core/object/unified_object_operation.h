// Object operation group (family 3) of the unified store: fifteen operations get a unified call
// routed to the back end serving their path; the other twelve are refused with 4001.
#pragma once

#include <memory>

#include "core/qvo_object_operation.h"

class UnifiedObjectOperation : public QvoObjectOperation {
 public:
  UnifiedObjectOperation() = default;
  ~UnifiedObjectOperation() override = default;

  // The options makers are QvoObjectOperation's. A call maker builds the unified call on the
  // given record (shared, not copied) without reading the handle context, or sets 4001 with the
  // operation's text and returns null.
#define UNIFIED_OBJECT_CALL_MAKER(lower, Upper, ResultT, init)                          \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx, \
                                                std::shared_ptr<Qvo##Upper##Options> options) override;
  QVO_OBJECT_OPERATIONS(UNIFIED_OBJECT_CALL_MAKER)
#undef UNIFIED_OBJECT_CALL_MAKER
};
