#include "ccapi/meta/qvfs_meta_operation.h"

#include <string>

#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

#define QVFS_META_REFUSED(lower, Upper, Result, getter, factory, refusal)                                    \
  std::shared_ptr<Qvo##Upper##Call> QvfsMetaOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,   \
                                                                   std::shared_ptr<Qvo##Upper##Options>) {   \
    if (ctx != nullptr) {                                                                                    \
      ctx->setError(QvoStatusCode::NOT_SUPPORTED, std::string("current store not support " #lower " yet.")); \
    }                                                                                                        \
    return nullptr;                                                                                          \
  }
QVO_META_OPERATIONS(QVFS_META_REFUSED)
#undef QVFS_META_REFUSED
