// Local storage policy of a path, as the back end reports it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedGetLocalStoragePolicyCall : public QvoGetLocalStoragePolicyCall {
 public:
  explicit UnifiedGetLocalStoragePolicyCall(std::shared_ptr<QvoGetLocalStoragePolicyOptions> options) : QvoGetLocalStoragePolicyCall(std::move(options)) {}
  ~UnifiedGetLocalStoragePolicyCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
