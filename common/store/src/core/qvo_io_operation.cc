#include "core/qvo_io_operation.h"

#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

#define QVO_IO_OPTIONS_FACTORY(lower, Upper, base)                                                              \
  std::shared_ptr<Qvo##Upper##Options> QvoIOOperation::lower##Options(std::shared_ptr<QvoStoreHandleCtx>) { \
    return std::make_shared<Qvo##Upper##Options>();                                                        \
  }
QVO_IO_OPERATIONS(QVO_IO_OPTIONS_FACTORY)
#undef QVO_IO_OPTIONS_FACTORY

std::shared_ptr<QvoGetFinalizeReplyCall> QvoIOOperation::getFinalizeReplyCall(
    std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoGetFinalizeReplyOptions>) {
  if (ctx != nullptr) ctx->setError(QvoStatusCode::NOT_SUPPORTED, "current store not support get finalize reply yet.");
  return nullptr;
}
