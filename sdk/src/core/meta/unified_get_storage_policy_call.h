// Storage policy of a path, as the back end reports it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedGetStoragePolicyCall : public QvoGetStoragePolicyCall {
 public:
  explicit UnifiedGetStoragePolicyCall(std::shared_ptr<QvoGetStoragePolicyOptions> options) : QvoGetStoragePolicyCall(std::move(options)) {}
  ~UnifiedGetStoragePolicyCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
