// Removal of the storage policy of a path through the unified store: the back end that serves the path does it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedUnsetStoragePolicyCall : public QvoUnsetStoragePolicyCall {
 public:
  explicit UnifiedUnsetStoragePolicyCall(std::shared_ptr<QvoUnsetStoragePolicyOptions> options) : QvoUnsetStoragePolicyCall(std::move(options)) {}
  ~UnifiedUnsetStoragePolicyCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
