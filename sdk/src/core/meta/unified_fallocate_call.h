// Allocates space for a byte range of a file on the back end that owns the path.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedFallocateCall : public QvoFallocateCall {
 public:
  explicit UnifiedFallocateCall(std::shared_ptr<QvoFallocateOptions> options) : QvoFallocateCall(std::move(options)) {}
  ~UnifiedFallocateCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
