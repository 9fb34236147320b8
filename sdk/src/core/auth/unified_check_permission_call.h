// Explicit permission check through the unified store: whether the action type of the record is
// permitted on its path, answered by the authorization store for paths configured for it.
#pragma once

#include <memory>

#include "core/qvo_auth_operation.h"

class UnifiedCheckPermissionCall : public QvoCheckPermissionCall {
 public:
  explicit UnifiedCheckPermissionCall(std::shared_ptr<QvoCheckPermissionOptions> options)
      : QvoCheckPermissionCall(std::move(options)) {}
  UnifiedCheckPermissionCall(const UnifiedCheckPermissionCall& other) = default;
  ~UnifiedCheckPermissionCall() override = default;

  // Result: the credential-provider options the check yields; null for a path that needs no
  // check, and after any failure before the authorization store ran the check.
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
