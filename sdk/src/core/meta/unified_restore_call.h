// Restore of the archived data of a path through the unified store: the back end that serves the path does it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedRestoreCall : public QvoRestoreCall {
 public:
  explicit UnifiedRestoreCall(std::shared_ptr<QvoRestoreOptions> options) : QvoRestoreCall(std::move(options)) {}
  ~UnifiedRestoreCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
