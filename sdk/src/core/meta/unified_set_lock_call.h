// A byte-range lock on a file through the unified store: the back end that serves the path does it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedSetLockCall : public QvoSetLockCall {
 public:
  explicit UnifiedSetLockCall(std::shared_ptr<QvoSetLockOptions> options) : QvoSetLockCall(std::move(options)) {}
  ~UnifiedSetLockCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
