// Has the back end check the storage policy of a path.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedCheckStoragePolicyCall : public QvoCheckStoragePolicyCall {
 public:
  explicit UnifiedCheckStoragePolicyCall(std::shared_ptr<QvoCheckStoragePolicyOptions> options) : QvoCheckStoragePolicyCall(std::move(options)) {}
  ~UnifiedCheckStoragePolicyCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
