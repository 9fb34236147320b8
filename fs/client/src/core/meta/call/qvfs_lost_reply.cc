#include "core/meta/call/qvfs_lost_reply.h"

#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/qvfs_file_status.h"
#include "ccapi/qvfs_status.h"
#include "core/meta/call/qvfs_file_info_listing_calls.h"
#include "core/vev2_glog.h"

namespace qvfs_lost_reply {

PathState stateOf(const std::shared_ptr<QvfsHttpOptions>& options, const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                  const QvoSharedString& path) {
  auto probe = std::make_shared<QvfsStoreHandleCtx>(std::weak_ptr<QvoStore>(), ctx->getStoreContext());
  QvfsGetFileInfoCall call(options);
  call.setPath(path);
  call.execute(probe);
  if (!probe->isOk()) {
    auto status = probe->getQvfsStatus();
    return status != nullptr && status->code() == QVFS_FILE_NOT_FOUND ? PathState::kMissing : PathState::kUnknown;
  }
  const auto& found = call.getResponse()->getFileStatus();
  if (found == nullptr) return PathState::kUnknown;
  return found->isDir() ? PathState::kDirectory : PathState::kFile;
}

void settle(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, bool applied) {
  if (applied) {
    LOG(INFO) << "Reply lost, the change is seen applied";
    ctx->clear();
    return;
  }
  ctx->setError(QvoStatusCode::IO_ERROR, "reply lost, outcome unknown");
}

}  // namespace qvfs_lost_reply
