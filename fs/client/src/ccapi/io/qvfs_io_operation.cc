#include "ccapi/io/qvfs_io_operation.h"

#include <string>

#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

#define QVFS_IO_REFUSED(lower, Upper, base)                                                                  \
  std::shared_ptr<Qvo##Upper##Call> QvfsIOOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,     \
                                                                 std::shared_ptr<Qvo##Upper##Options>) {     \
    if (ctx != nullptr) {                                                                                    \
      ctx->setError(QvoStatusCode::NOT_SUPPORTED, std::string("current store not support " #lower " yet.")); \
    }                                                                                                        \
    return nullptr;                                                                                          \
  }
QVO_IO_OPERATIONS(QVFS_IO_REFUSED)
#undef QVFS_IO_REFUSED
