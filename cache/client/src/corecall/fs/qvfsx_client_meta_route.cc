/*
 * Finds the backend file store for a call's path and words the refusals of the metadata calls. On
 * failure the error is already on the call, so callers just return.
 */
#include "corecall/fs/qvfsx_client_meta_route.h"

#include "client/qvfsx_client_backend_service.h"
#include "client/qvfsx_client_main.h"
#include "core/qvo_handle_ctx.h"
#include "core/vev2_glog.h"
#include "corecall/fs/qvfsx_client_fs_route.h"
#include "filestore/qvfsx_file_store.h"

namespace qvfsx_fs {

void refuseUncachedMeta(QvfsxClientCallBase& call, int policy) {
  call.processError(QvfsxErrorCode::kNoCacheSet, text("No metadata cached under meta policy " + std::to_string(policy)));
}

std::shared_ptr<QvfsxFileStore> backendStoreOf(QvfsxClientCallBase& call, std::shared_ptr<QvoHandleCtx>& ctx) {
  std::shared_ptr<QvfsxFileStore> store;
  if (auto backend = call.getRuntime() ? call.getRuntime()->getBackendService() : nullptr) {
    store = backend->getFileStore(ctx, call.getPath());
  }
  // A store counts only if the lookup left no error in ctx; a null ctx counts as no error.
  if (store && (!ctx || ctx->isOk())) return store;
  LOG(WARNING) << "Failed to get filestore for " << printable(call.getPath());
  // The lookup's own error wins; kParseError covers a missing store with nothing recorded.
  if (ctx && !ctx->isOk()) {
    call.processError(ctx->getErrCode(), ctx->getErrMsg());
  } else {
    call.processError(QvfsxErrorCode::kParseError, text("Unknown scheme for initialize QvfsxFileStore."));
  }
  return nullptr;
}

}  // namespace qvfsx_fs
