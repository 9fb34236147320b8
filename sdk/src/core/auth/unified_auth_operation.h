// Authorization operation group (family 4) of the unified store.
#pragma once

#include <memory>

#include "core/qvo_auth_operation.h"

class UnifiedAuthOperation : public QvoAuthOperation {
 public:
  UnifiedAuthOperation() = default;
  ~UnifiedAuthOperation() override = default;

  // A new UnifiedCheckPermissionCall on the record; the handle context is not read.
  std::shared_ptr<QvoCheckPermissionCall> checkPermissionCall(
      std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoCheckPermissionOptions> options) override;
};
