/*
 * Finds out, once a call's reply was lost, whether its change took effect, by asking the server
 * how the paths stand now. stateOf and entryOf send a fresh lookup through look(), and settle or
 * settleRefused then writes the caller's verdict into the ctx of the lost call. Lookups run on a
 * ctx of their own, so the lost call's error stays in place until it is settled.
 */
#include "core/meta/call/qvfs_lost_reply.h"

#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/qvfs_file_status.h"
#include "ccapi/qvfs_status.h"
#include "core/meta/call/qvfs_file_info_listing_calls.h"
#include "core/vev2_glog.h"

namespace qvfs_lost_reply {

namespace {

template <class Call>
Entry look(const std::shared_ptr<const QvfsHttpOptions>& options, const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
           const QvoSharedString& path) {
  auto probe = std::make_shared<QvfsStoreHandleCtx>(std::weak_ptr<QvoStore>(), ctx->getStoreContext());
  Call call(options);
  call.setPath(path);
  call.execute(probe);
  Entry entry;
  // A failure other than not-found keeps the entry's initial state, so a lookup that could not be
  // answered is not mistaken for a missing path.
  if (!probe->isOk()) {
    auto status = probe->getQvfsStatus();
    if (status != nullptr && status->code() == QVFS_FILE_NOT_FOUND) entry.state = PathState::kMissing;
    return entry;
  }
  const auto& found = call.getResponse()->getFileStatus();
  if (found == nullptr) return entry;
  entry.state = found->isDir() ? PathState::kDirectory : PathState::kFile;
  entry.fileId = found->getFileId();
  return entry;
}

}  // namespace

PathState stateOf(const std::shared_ptr<const QvfsHttpOptions>& options, const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                  const QvoSharedString& path) {
  return look<QvfsGetFileInfoCall>(options, ctx, path).state;
}

Entry entryOf(const std::shared_ptr<const QvfsHttpOptions>& options, const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
              const QvoSharedString& path) {
  return look<QvfsGetFileLinkInfoCall>(options, ctx, path);
}

void settle(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, bool applied) {
  if (applied) {
    LOG(INFO) << "Reply lost, the change is seen applied";
    ctx->clear();
    return;
  }
  ctx->setError(QvoStatusCode::IO_ERROR, "reply lost, outcome unknown");
}

void settleRefused(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  LOG(INFO) << "Reply lost, the change found nothing to act on before it was sent";
  ctx->clear();
}

}  // namespace qvfs_lost_reply
