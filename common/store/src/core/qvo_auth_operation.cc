#include "core/qvo_auth_operation.h"

#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

void QvoCheckPermissionCall::asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  doTask(std::weak_ptr<QvoCheckPermissionCall>(shared_from_this()), nullptr);
}

std::shared_ptr<QvoCheckPermissionOptions> QvoAuthOperation::checkPermissionOptions(std::shared_ptr<QvoStoreHandleCtx>) {
  return std::make_shared<QvoCheckPermissionOptions>();
}

std::shared_ptr<QvoCheckPermissionCall> QvoAuthOperation::checkPermissionCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                                              std::shared_ptr<QvoCheckPermissionOptions>) {
  if (ctx != nullptr) ctx->setError(QvoStatusCode::NOT_SUPPORTED, "current store not support check permission yet.");
  return nullptr;
}
