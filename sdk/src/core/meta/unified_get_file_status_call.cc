/*
 * Looks up the status of one path and hands it back under the path the caller used. The path is
 * resolved first; a cache-service path is then answered from a mount-point listing, and other
 * paths pass the permission hook before the cache or the back end is asked. The two static helpers
 * hold the mount-point answer and the rewrite, and the link-status call shares both.
 */
#include "core/meta/unified_get_file_status_call.h"

#include "core/common/unified_permission.h"
#include "core/common/unified_store_handle_ctx.h"
#include "core/meta/unified_meta_call_frame.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_path.h"

std::shared_ptr<QvoFileStatus> UnifiedGetFileStatusCall::cacheServiceStatus(UnifiedMetaCallFrame& frame,
                                                                            const std::shared_ptr<std::string>& resolved) {
  auto listing = frame.listMountPoints(resolved);
  // A failed listing already has its error in the context; going on would replace it with the
  // mount-point message below.
  if (!frame.ok()) return nullptr;
  auto entries = listing ? listing->getFileStatuses() : nullptr;
  // A null listing, a null list and an empty list all mean that no mount point was found.
  if (!entries || entries->empty()) {
    std::string message = "unable to getFileStatus for path " + *resolved +
                          " caused by no matching mount point found, the path should be mounted, or at least one" +
                          " valid mount point should present at the next level of it.";
    LOG(ERROR) << message;
    frame.callerCtx()->setError(QvoStatusCode::INVALID_PATH, message);
    return nullptr;
  }
  // The status is made up here, not fetched: only its type and path are filled in, the rest keeps
  // its defaults.
  auto status = std::make_shared<QvoFileStatus>();
  status->type = QVO_FILE_TYPE_DIRECTORY;
  status->path = std::make_shared<QvoPath>(resolved);
  status->path->init(frame.callerCtx());
  return status;
}

void UnifiedGetFileStatusCall::rewriteStatus(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                             const std::shared_ptr<std::string>& callerPath,
                                             const std::shared_ptr<std::string>& resolved,
                                             const std::shared_ptr<QvoFileStatus>& status) {
  auto unifiedCtx = std::dynamic_pointer_cast<UnifiedStoreHandleCtx>(ctx);
  auto context = unifiedCtx ? unifiedCtx->getUnifiedStoreContext() : nullptr;
  // These tests must come first, because the lines below dereference all three pointers.
  if (!context || !callerPath || !resolved) return;
  // Whether rewriting applies is decided by the caller's path, not the resolved one.
  if (!context->isPathrewriteEnable(callerPath->c_str())) return;
  // After a failure, or without a status, there is nothing to rewrite and the context stays as it
  // is.
  if (!ctx->isOk() || !status) return;
  context->pathrewritePostHook(callerPath->c_str(), resolved->c_str(), status);
}

void UnifiedGetFileStatusCall::pathRewritePostHook(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                                   const std::shared_ptr<std::string>& resolved) {
  rewriteStatus(ctx, _options->getPath(), resolved, _result);
}

void UnifiedGetFileStatusCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  using Frame = UnifiedMetaCallFrame;
  auto resolved = frame.resolve(_options->getPath(), Frame::Resolve::kKeepFsx);
  if (!resolved) return;

  // This branch returns before the permission hook, unlike in the link-status call, where the hook
  // comes first.
  if (UnifiedStoreContext::isQvfsxPath(resolved->c_str())) {
    auto status = cacheServiceStatus(frame, resolved);
    if (status) _result = status;
    return;
  }

  Frame::ProviderOptionsPtr providerOptions;
  if (!frame.preHook(resolved, unified_permission::kActionStatus, &providerOptions)) return;
  auto prepared = Frame::copyOptions(_options, resolved, providerOptions);

  std::shared_ptr<QvoGetFileStatusCall> call;
  Frame::RunOutcome outcome = Frame::RunOutcome::kNotRun;
  // True means the cache has settled the request, with success or failure; a back end is looked up
  // only on false.
  if (!frame.cacheFirst(&QvoMetaOperation::getFileStatusCall, prepared, &call, &outcome)) {
    auto store = frame.backend(resolved);
    if (!store) return;
    call = frame.run(store, &QvoMetaOperation::getFileStatusCall, prepared, Frame::RunMode::kFinal, &outcome);
  }
  if (outcome != Frame::RunOutcome::kOk || !call) return;
  // Must be set before the post hook, which reads the status from _result.
  _result = call->getResult();
  pathRewritePostHook(ctx, resolved);
}
