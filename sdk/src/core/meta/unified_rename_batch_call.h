// Batch rename through the unified store: every task's old and new path is resolved, checked by
// the permission pre-hook (as a rename source and destination) and must lie on the first task's
// store type and root; the whole list goes in one call to that back end.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedRenameBatchCall : public QvoRenameBatchCall {
 public:
  explicit UnifiedRenameBatchCall(std::shared_ptr<QvoRenameBatchOptions> options)
      : QvoRenameBatchCall(std::move(options)) {}
  ~UnifiedRenameBatchCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
