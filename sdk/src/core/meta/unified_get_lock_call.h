// Asks the back end about a lock on a byte range of a file.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedGetLockCall : public QvoGetLockCall {
 public:
  explicit UnifiedGetLockCall(std::shared_ptr<QvoGetLockOptions> options) : QvoGetLockCall(std::move(options)) {}
  ~UnifiedGetLockCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
