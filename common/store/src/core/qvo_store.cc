/*
 * Gives stores a default lazyPerform that ignores the call and reports NOT_SUPPORTED on the
 * context, if there is one.
 */
#include "core/qvo_store.h"

#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

qvrt::coro::Lazy<void> QvoStore::lazyPerform(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                             std::shared_ptr<QvoOperationCall> call) {
  if (ctx != nullptr) ctx->setError(QvoStatusCode::NOT_SUPPORTED, "store not support lazyPerform");
  co_return;
}
