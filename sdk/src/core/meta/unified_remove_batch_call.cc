#include "core/meta/unified_remove_batch_call.h"

#include "core/io/unified_io_context.h"
#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"

void UnifiedRemoveBatchCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  const UnifiedIOContext::DataChangeScope dataChange;
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  auto tasks = _options ? _options->getTaskList() : nullptr;
  if (!tasks || tasks->empty()) {
    LOG(WARNING) << "Task list is empty, return";
    ctx->setError(QvoStatusCode::INVALID_VALUE, "Task list is empty");
    return;
  }

  UnifiedMetaCallFrame::BatchTarget target;
  auto resolvedTasks = std::make_shared<QvoRemoveBatchTaskList>();
  for (const auto& task : *tasks) {
    if (!task) {
      ctx->setError(QvoStatusCode::INVALID_VALUE, "Batch job task is empty");
      return;
    }
    auto resolved = frame.admitBatchPath(task->getPath(), unified_permission::kActionRemove, &target);
    if (!resolved) return;
    resolvedTasks->push_back(std::make_shared<QvoRemoveBatchTask>(resolved, task->getRecursive()));
  }
  // Every task passed: the caller's list now holds the resolved tasks.
  *tasks = *resolvedTasks;

  auto copy = std::make_shared<QvoRemoveBatchOptions>(*_options);
  copy->setTaskList(resolvedTasks);
  // The cache client offers no batch operations: the batch goes to the back end directly.
  UnifiedMetaCallFrame::RunOutcome outcome;
  auto call = frame.run(target.store, &QvoMetaOperation::removeBatchCall, copy, UnifiedMetaCallFrame::RunMode::kFinal,
                        &outcome);
  if (call && ctx->isOk()) _result = call->getResult();
}
