#include "core/meta/unified_rename_batch_call.h"

#include "core/io/unified_io_context.h"
#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"

void UnifiedRenameBatchCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  const UnifiedIOContext::DataChangeScope dataChange;
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  auto tasks = _options ? _options->getTaskList() : nullptr;
  if (!tasks || tasks->empty()) {
    LOG(WARNING) << "Task list is empty, return";
    ctx->setError(QvoStatusCode::INVALID_VALUE, "Task list is empty");
    return;
  }

  // The first task's old path fixes the batch's store and root; every new path, the first one's
  // included, must lie there as well.
  UnifiedMetaCallFrame::BatchTarget target;
  auto resolvedTasks = std::make_shared<QvoRenameBatchTaskList>();
  for (const auto& task : *tasks) {
    if (!task) {
      ctx->setError(QvoStatusCode::INVALID_VALUE, "Batch job task is empty");
      return;
    }
    auto oldResolved = frame.admitBatchPath(task->getOldPath(), unified_permission::kActionRenameSource, &target);
    if (!oldResolved) return;
    auto newResolved =
        frame.admitBatchPath(task->getNewPath(), unified_permission::kActionRenameDestination, &target);
    if (!newResolved) return;
    resolvedTasks->push_back(std::make_shared<QvoRenameBatchTask>(oldResolved, newResolved));
  }
  *tasks = *resolvedTasks;

  auto copy = std::make_shared<QvoRenameBatchOptions>(*_options);
  copy->setTaskList(resolvedTasks);
  // The cache client offers no batch operations: the batch goes to the back end directly.
  UnifiedMetaCallFrame::RunOutcome outcome;
  auto call = frame.run(target.store, &QvoMetaOperation::renameBatchCall, copy, UnifiedMetaCallFrame::RunMode::kFinal,
                        &outcome);
  if (call && ctx->isOk()) _result = call->getResult();
}
