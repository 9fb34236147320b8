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
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  using Frame = UnifiedMetaCallFrame;
  auto tasks = _options->getTaskList();
  if (!tasks || tasks->empty()) return unified_batch::failEmptyTaskList(ctx);

  Frame::BatchTarget target;
  unified_batch::PathList resolved;
  unified_batch::PathList originals;
  if (!unified_batch::admitTasks(frame, *tasks, unified_permission::kActionList, &target, &resolved, &originals)) {
    return;
  }
  auto newTasks = std::make_shared<QvoListDirBatchTaskList>();
  for (size_t i = 0; i < resolved.size(); ++i) {
    newTasks->push_back(std::make_shared<QvoListDirBatchTask>(resolved[i], (*tasks)[i]->getNeedLocation()));
  }
  *tasks = *newTasks;
  auto prepared = std::make_shared<QvoListDirBatchOptions>(*_options);
  prepared->setTaskList(newTasks);

  std::shared_ptr<QvoListDirBatchCall> call;
  Frame::RunOutcome outcome = Frame::RunOutcome::kNotRun;
  if (frame.cacheFirst(&QvoMetaOperation::listDirBatchCall, prepared, &call, &outcome)) {
    if (call) _result = call->getResult();
    return;
  }
  call = frame.run(target.store, &QvoMetaOperation::listDirBatchCall, prepared, Frame::RunMode::kFinal, &outcome);
  if (outcome != Frame::RunOutcome::kOk || !call) return;
  _result = call->getResult();
  if (!_result) return;

  auto perDetail = std::make_shared<unified_batch::PathList>();
  if (_result->resultList) {
    for (const auto& detail : *_result->resultList) {
      if (!detail || !detail->fileStatuses || detail->fileStatuses->empty()) {
        perDetail->push_back(nullptr);
        continue;
      }
      if (detail->taskNo >= originals.size()) return unified_batch::fail(ctx, unified_batch::kTaskNoExceeds);
      perDetail->push_back(originals[detail->taskNo]);
    }
  }
  pathRewritePostHook(ctx, newTasks, perDetail, _result);
}
