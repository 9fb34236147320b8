// Move of the archived data of a path back into a storage class through the unified store: the back end that serves the path does it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedUnarchiveCall : public QvoUnarchiveCall {
 public:
  explicit UnifiedUnarchiveCall(std::shared_ptr<QvoUnarchiveOptions> options) : QvoUnarchiveCall(std::move(options)) {}
  ~UnifiedUnarchiveCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
