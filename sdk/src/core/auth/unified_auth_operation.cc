#include "core/auth/unified_auth_operation.h"

#include "core/auth/unified_check_permission_call.h"

std::shared_ptr<QvoCheckPermissionCall> UnifiedAuthOperation::checkPermissionCall(
    std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoCheckPermissionOptions> options) {
  return std::make_shared<UnifiedCheckPermissionCall>(std::move(options));
}
