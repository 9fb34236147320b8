/*
 * Runs the corrupt-file listing through the frame's single-path run, then gives the returned
 * statuses the caller's form of the path. The hook reads the list out of _result, so execute has
 * to store the result before calling it.
 */
#include "core/meta/unified_get_listing_corrupt_file_blocks_call.h"

#include "core/common/unified_permission.h"
#include "core/common/unified_store_handle_ctx.h"
#include "core/meta/unified_meta_call_frame.h"

void UnifiedGetListingCorruptFileBlocksCall::pathRewritePostHook(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                                                 const std::shared_ptr<std::string>& resolved) {
  auto files = _result ? _result->getFilesWithCorruptCheck() : nullptr;
  if (!files || files->empty()) return;
  auto unifiedCtx = std::dynamic_pointer_cast<UnifiedStoreHandleCtx>(ctx);
  auto context = unifiedCtx ? unifiedCtx->getUnifiedStoreContext() : nullptr;
  const auto& callerPath = _options->getPath();
  // Without a unified context, a caller's path or a resolved path, the statuses keep the paths the
  // call returned.
  if (!context || !callerPath || !resolved) return;
  for (const auto& entry : *files) {
    // Incomplete entries are passed over, not removed, so the list keeps its length.
    if (!entry || !entry->status || !entry->status->path) continue;
    context->pathrewritePostHook(callerPath->c_str(), resolved->c_str(), entry->status);
  }
}

void UnifiedGetListingCorruptFileBlocksCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  UnifiedMetaCallFrame::PathedSteps steps;
  steps.actionType = unified_permission::kActionModify;
  auto run = frame.runPathed(_options, steps, &QvoMetaOperation::getListingCorruptFileBlocksCall);
  if (run.outcome != UnifiedMetaCallFrame::RunOutcome::kOk || !run.call) return;
  _result = run.call->getResult();
  pathRewritePostHook(ctx, run.resolved);
}
