// Batch removal through the unified store: every task's path is resolved, checked by the
// permission pre-hook and must lie on the first task's store type and root; the whole list goes
// in one call to that back end.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedRemoveBatchCall : public QvoRemoveBatchCall {
 public:
  explicit UnifiedRemoveBatchCall(std::shared_ptr<QvoRemoveBatchOptions> options)
      : QvoRemoveBatchCall(std::move(options)) {}
  ~UnifiedRemoveBatchCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
