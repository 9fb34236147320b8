// Recovery of the write lease of a file through the unified store: the back end that serves the path does it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedRecoverLeaseCall : public QvoRecoverLeaseCall {
 public:
  explicit UnifiedRecoverLeaseCall(std::shared_ptr<QvoRecoverLeaseOptions> options) : QvoRecoverLeaseCall(std::move(options)) {}
  ~UnifiedRecoverLeaseCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
