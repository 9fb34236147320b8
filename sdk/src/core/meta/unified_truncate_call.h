// Truncation of a file through the unified store (cache first, then the back end).
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedTruncateCall : public QvoTruncateCall {
 public:
  explicit UnifiedTruncateCall(std::shared_ptr<QvoTruncateOptions> options) : QvoTruncateCall(std::move(options)) {}
  ~UnifiedTruncateCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
