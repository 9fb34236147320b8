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
  auto context = unifiedCtx ? unifiedCtx->getUnifiedStoreContext() : nullptr;
  unified_batch::rewriteDetails<QvoGetFileStatusBatchTask, QvoGetFileStatusBatchResultDetail>(
      ctx, tasks, originalPaths, result->resultList,
      [](const QvoGetFileStatusBatchResultDetail& detail) {
        std::vector<std::shared_ptr<QvoFileStatus>> statuses;
        if (detail.fileStatus && detail.fileStatus->path) statuses.push_back(detail.fileStatus);
        return statuses;
      },
      context);
}

void UnifiedGetFileStatusBatchCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  using Frame = UnifiedMetaCallFrame;
  auto tasks = _options->getTaskList();
  if (!tasks || tasks->empty()) return unified_batch::failEmptyTaskList(ctx);

  Frame::BatchTarget target;
  unified_batch::PathList resolved;
  unified_batch::PathList originals;
  if (!unified_batch::admitTasks(frame, *tasks, unified_permission::kActionStatus, &target, &resolved, &originals)) {
    return;
  }
  auto newTasks = std::make_shared<QvoGetFileStatusBatchTaskList>();
  for (const auto& path : resolved) newTasks->push_back(std::make_shared<QvoGetFileStatusBatchTask>(path));
  // The caller's list now names every task by its resolved path, as a later fetch of the job's
  // results expects it.
  *tasks = *newTasks;
  auto prepared = std::make_shared<QvoGetFileStatusBatchOptions>(*_options);
  prepared->setTaskList(newTasks);

  std::shared_ptr<QvoGetFileStatusBatchCall> call;
  Frame::RunOutcome outcome = Frame::RunOutcome::kNotRun;
  if (frame.cacheFirst(&QvoMetaOperation::getFileStatusBatchCall, prepared, &call, &outcome)) {
    if (call) _result = call->getResult();
    return;
  }
  call = frame.run(target.store, &QvoMetaOperation::getFileStatusBatchCall, prepared, Frame::RunMode::kFinal, &outcome);
  if (outcome != Frame::RunOutcome::kOk || !call) return;
  _result = call->getResult();
  if (!_result) return;

  // One caller path per detail; a result without details passes unchanged.
  auto perDetail = std::make_shared<unified_batch::PathList>();
  if (_result->resultList) {
    for (const auto& detail : *_result->resultList) {
      if (!detail || !detail->fileStatus || !detail->fileStatus->path) {
        perDetail->push_back(nullptr);
        continue;
      }
      if (detail->taskNo >= originals.size()) return unified_batch::fail(ctx, unified_batch::kTaskNoExceeds);
      perDetail->push_back(originals[detail->taskNo]);
    }
  }
  pathRewritePostHook(ctx, newTasks, perDetail, _result);
}
