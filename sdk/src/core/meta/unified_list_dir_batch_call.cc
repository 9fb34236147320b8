/*
 * Sends a list of directory listings as one batch, cache client first and back end second, and
 * maps back-end answers to the caller's paths. runReadBatch replaces the caller's task list with
 * resolved tasks, so the original paths survive only in run.originals. execute lines those up with
 * the result details before the rewrite.
 */
#include "core/meta/unified_list_dir_batch_call.h"

#include "core/common/unified_permission.h"
#include "core/common/unified_store_handle_ctx.h"
#include "core/meta/unified_meta_call_frame.h"
#include "core/qvo_path.h"

void UnifiedListDirBatchCall::checkSameTypeRoot(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::string& root,
                                                const char* type, const std::string& path, const char* realType) {
  UnifiedMetaCallFrame::checkSameTypeRoot(ctx, root, type, path, realType);
}

void UnifiedListDirBatchCall::pathRewritePostHook(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                                  const QvoListDirBatchTaskListPtr& tasks,
                                                  const PathListPtr& originalPaths,
                                                  const std::shared_ptr<QvoListDirBatchResult>& result) {
  if (!result) return;
  auto unifiedCtx = std::dynamic_pointer_cast<UnifiedStoreHandleCtx>(ctx);
  auto context = unifiedCtx ? unifiedCtx->getUnifiedStoreContext() : nullptr;
  unified_batch::rewriteDetails<QvoListDirBatchTask, QvoListDirBatchResultDetail>(
      ctx, tasks, originalPaths, result->resultList,
      [](const QvoListDirBatchResultDetail& detail) {
        std::vector<std::shared_ptr<QvoFileStatus>> statuses;
        if (!detail.fileStatuses) return statuses;
        for (const auto& status : *detail.fileStatuses) {
          if (status && status->path) statuses.push_back(status);
        }
        return statuses;
      },
      context);
}

void UnifiedListDirBatchCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  auto run = unified_batch::runReadBatch(
      ctx, _options, unified_permission::kActionList, &QvoMetaOperation::listDirBatchCall,
      [](const QvoListDirBatchTask& task, const QvoSharedString& path) {
        // The task is rebuilt on the resolved path and takes the location flag over from the
        // caller's task.
        return std::make_shared<QvoListDirBatchTask>(path, task.getNeedLocation());
      });
  if (run.call) _result = run.call->getResult();
  // An answer from the cache client is handed on without any path rewriting.
  if (run.fromCache || !_result) return;
  const unified_batch::PathList& originals = run.originals;

  // rewriteDetails looks up the original path by the position of the detail, not by its task
  // number. With originals {a, b} and details numbered 1 then 0, this list becomes {b, a}.
  auto perDetail = std::make_shared<unified_batch::PathList>();
  if (_result->resultList) {
    for (const auto& detail : *_result->resultList) {
      if (!detail || !detail->fileStatuses || detail->fileStatuses->empty()) {
        // The null keeps later positions aligned; a detail without statuses is skipped before its
        // original path is read.
        perDetail->push_back(nullptr);
        continue;
      }
      // Task numbers count from zero, so with two tasks the number 2 ends the call with an error.
      if (detail->taskNo >= originals.size()) return unified_batch::fail(ctx, unified_batch::kTaskNoExceeds);
      perDetail->push_back(originals[detail->taskNo]);
    }
  }
  pathRewritePostHook(ctx, run.tasks, perDetail, _result);
}
