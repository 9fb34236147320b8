#include "core/qvo_cache_operation.h"

#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

void QvoListMountPointsUnderPathCall::asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  doTask(std::weak_ptr<QvoListMountPointsUnderPathCall>(shared_from_this()), nullptr);
}

std::shared_ptr<QvoListMountPointsUnderPathOptions> QvoCacheOperation::listMountPointsUnderPathOptions(
    std::shared_ptr<QvoStoreHandleCtx>) {
  return std::make_shared<QvoListMountPointsUnderPathOptions>();
}

std::shared_ptr<QvoListMountPointsUnderPathCall> QvoCacheOperation::listMountPointsUnderPathCall(
    std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoListMountPointsUnderPathOptions>) {
  if (ctx != nullptr) {
    ctx->setError(QvoStatusCode::NOT_SUPPORTED, "current store not support list mount point under path yet.");
  }
  return nullptr;
}
