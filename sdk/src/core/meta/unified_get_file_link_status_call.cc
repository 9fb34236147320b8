/*
 * Answers a link-status request from the mount points, the cache or the back end, in that order of
 * choice. It borrows the mount-point answer and the path rewrite from the plain status call, so a
 * change to either helper there alters this call too.
 */
#include "core/meta/unified_get_file_link_status_call.h"

#include "core/common/unified_permission.h"
#include "core/meta/unified_get_file_status_call.h"
#include "core/meta/unified_meta_call_frame.h"

void UnifiedGetFileLinkStatusCall::pathRewritePostHook(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                                       const std::shared_ptr<std::string>& resolved) {
  // _options still holds the caller's path, since the resolved one went into prepared.
  UnifiedGetFileStatusCall::rewriteStatus(ctx, _options->getPath(), resolved, _result);
}

void UnifiedGetFileLinkStatusCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  using Frame = UnifiedMetaCallFrame;
  auto resolved = frame.resolve(_options->getPath(), Frame::Resolve::kKeepFsx);
  if (!resolved) return;
  Frame::ProviderOptionsPtr providerOptions;
  if (!frame.preHook(resolved, unified_permission::kActionStatus, &providerOptions)) return;
  auto prepared = Frame::copyOptions(_options, resolved, providerOptions);

  // This branch ends the call: its status gets no path rewrite, and on null the error is already
  // in the context.
  if (UnifiedStoreContext::isQvfsxPath(resolved->c_str())) {
    auto status = UnifiedGetFileStatusCall::cacheServiceStatus(frame, resolved);
    if (status) _result = status;
    return;
  }

  std::shared_ptr<QvoGetFileLinkStatusCall> call;
  Frame::RunOutcome outcome = Frame::RunOutcome::kNotRun;
  if (!frame.cacheFirst(&QvoMetaOperation::getFileLinkStatusCall, prepared, &call, &outcome)) {
    auto store = frame.backend(resolved);
    if (!store) return;
    call = frame.run(store, &QvoMetaOperation::getFileLinkStatusCall, prepared, Frame::RunMode::kFinal, &outcome);
  }
  // One test serves both sources, so a failed answer that the cache declared final ends here
  // without asking a back end.
  if (outcome != Frame::RunOutcome::kOk || !call) return;
  _result = call->getResult();
  pathRewritePostHook(ctx, resolved);
}
