/*
 * Sends a list of status requests as one batch and gives the answers back under the caller's
 * paths. The shared runner returns the call, the tasks and the original paths; execute pairs each
 * returned detail with its original path by task number, and the post hook then rewrites the
 * statuses. The post hook is static because the batch-job result call uses it as well.
 */
#include "core/meta/unified_get_file_status_batch_call.h"

#include "core/common/unified_permission.h"
#include "core/common/unified_store_handle_ctx.h"
#include "core/meta/unified_meta_call_frame.h"
#include "core/qvo_path.h"

void UnifiedGetFileStatusBatchCall::checkSameTypeRoot(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                                      const std::string& root, const char* type,
                                                      const std::string& path, const char* realType) {
  UnifiedMetaCallFrame::checkSameTypeRoot(ctx, root, type, path, realType);
}

void UnifiedGetFileStatusBatchCall::pathRewritePostHook(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                                        const QvoGetFileStatusBatchTaskListPtr& tasks,
                                                        const PathListPtr& originalPaths,
                                                        const std::shared_ptr<QvoGetFileStatusBatchResult>& result) {
  if (!result) return;
  auto unifiedCtx = std::dynamic_pointer_cast<UnifiedStoreHandleCtx>(ctx);
  // Stays null for a context of another class and is passed on as such.
  auto context = unifiedCtx ? unifiedCtx->getUnifiedStoreContext() : nullptr;
  unified_batch::rewriteDetails<QvoGetFileStatusBatchTask, QvoGetFileStatusBatchResultDetail>(
      ctx, tasks, originalPaths, result->resultList,
      [](const QvoGetFileStatusBatchResultDetail& detail) {
        std::vector<std::shared_ptr<QvoFileStatus>> statuses;
        // Yields one status at most; a detail without a status or path gives an empty list and so
        // nothing to rewrite.
        if (detail.fileStatus && detail.fileStatus->path) statuses.push_back(detail.fileStatus);
        return statuses;
      },
      context);
}

void UnifiedGetFileStatusBatchCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  auto run = unified_batch::runReadBatch(ctx, _options, unified_permission::kActionStatus,
                                         &QvoMetaOperation::getFileStatusBatchCall,
                                         [](const QvoGetFileStatusBatchTask&, const QvoSharedString& path) {
                                           return std::make_shared<QvoGetFileStatusBatchTask>(path);
                                         });
  if (run.call) _result = run.call->getResult();
  // Answers from the cache are returned as they are, without the rewrite below.
  if (run.fromCache || !_result) return;
  const unified_batch::PathList& originals = run.originals;

  // One caller path per detail; a result without details passes unchanged.
  auto perDetail = std::make_shared<unified_batch::PathList>();
  if (_result->resultList) {
    for (const auto& detail : *_result->resultList) {
      if (!detail || !detail->fileStatus || !detail->fileStatus->path) {
        // Holds the slot, so that perDetail keeps the same length and order as resultList.
        perDetail->push_back(nullptr);
        continue;
      }
      // taskNo comes with the result and is used as an index, so it is checked first: with 3
      // originals, 0 to 2 pass and 3 fails. The failure comes before any status is rewritten,
      // though _result stays set.
      if (detail->taskNo >= originals.size()) return unified_batch::fail(ctx, unified_batch::kTaskNoExceeds);
      // Details may arrive in another order than the tasks: a first detail with taskNo 2 gets
      // originals[2].
      perDetail->push_back(originals[detail->taskNo]);
    }
  }
  pathRewritePostHook(ctx, run.tasks, perDetail, _result);
}
