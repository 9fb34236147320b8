// How the store context reports a file-system status on a handle context: the caller reads the
// SDK code and the message "Caused by error <code>: <text>".
#pragma once

#include <memory>
#include <string>

#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/qvfs_status.h"
#include "core/qvo_handle_ctx.h"

namespace qvfs_ctx {

inline void setStatus(const std::shared_ptr<QvoHandleCtx>& ctx, const QvfsStatusPtr& status) {
  if (ctx == nullptr || status == nullptr || status->isOk()) return;
  if (auto qvfs = std::dynamic_pointer_cast<QvfsStoreHandleCtx>(ctx)) {
    qvfs->setQvfsStatus(status);
    return;
  }
  ctx->setError(QvfsStatus::toCoreCode(status->code()), QvfsStatus::toCoreMessage(*status));
}

// The SDK message of the context's status, "null" when it has none.
inline std::string statusText(const std::shared_ptr<QvoHandleCtx>& ctx) {
  auto message = ctx != nullptr ? ctx->getErrMsg() : nullptr;
  return message != nullptr ? *message : std::string("null");
}

}  // namespace qvfs_ctx
