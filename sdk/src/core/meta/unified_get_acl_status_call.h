// Access-control status of a path, as the back end reports it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedGetAclStatusCall : public QvoGetAclStatusCall {
 public:
  explicit UnifiedGetAclStatusCall(std::shared_ptr<QvoGetAclStatusOptions> options) : QvoGetAclStatusCall(std::move(options)) {}
  ~UnifiedGetAclStatusCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
