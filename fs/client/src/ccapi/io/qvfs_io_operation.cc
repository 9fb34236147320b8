#include "ccapi/io/qvfs_io_operation.h"

#include <string>
#include <string_view>

#include "ccapi/io/qvfs_stream_calls.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

namespace {

void refuse(const std::shared_ptr<QvoStoreHandleCtx>& ctx, std::string_view operation) {
  if (ctx == nullptr) return;
  if (operation == "copy") {
    ctx->setError(QvoStatusCode::NOT_SUPPORTED, "qvfs store not support copy yet.");
    return;
  }
  ctx->setError(QvoStatusCode::NOT_SUPPORTED, "current store not support " + std::string(operation) + " yet.");
}

}  // namespace

#define QVFS_IO_MADE(lower, Upper)                                                                       \
  std::shared_ptr<Qvo##Upper##Call> QvfsIOOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx>,     \
                                                                 std::shared_ptr<Qvo##Upper##Options> o) { \
    return std::make_shared<Qvfs##Upper##Call>(std::move(o));                                            \
  }
QVFS_IO_MADE_CALLS(QVFS_IO_MADE)
#undef QVFS_IO_MADE

#define QVFS_IO_REFUSED(lower, Upper)                                                                    \
  std::shared_ptr<Qvo##Upper##Call> QvfsIOOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx, \
                                                                 std::shared_ptr<Qvo##Upper##Options>) { \
    refuse(ctx, #lower);                                                                                 \
    return nullptr;                                                                                      \
  }
QVFS_IO_REFUSED_CALLS(QVFS_IO_REFUSED)
#undef QVFS_IO_REFUSED
