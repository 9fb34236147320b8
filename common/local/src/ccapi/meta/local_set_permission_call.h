// Sets the permission bits of a local path (following a final symbolic link).
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class LocalSetPermissionCall : public QvoSetPermissionCall {
 public:
  using QvoSetPermissionCall::QvoSetPermissionCall;
  ~LocalSetPermissionCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
