#include "core/meta/unified_remove_batch_call.h"

#include "core/common/unified_permission.h"
#include "core/io/unified_io_context.h"
#include "core/meta/unified_meta_call_frame.h"

void UnifiedRemoveBatchCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  const UnifiedIOContext::DataChangeScope dataChange;
  auto call = unified_batch::runChangeBatch(
      ctx, _options, &QvoMetaOperation::removeBatchCall,
      [](UnifiedMetaCallFrame& frame, const QvoRemoveBatchTask& task,
         UnifiedMetaCallFrame::BatchTarget* target) -> std::shared_ptr<QvoRemoveBatchTask> {
        auto resolved = frame.admitBatchPath(task.getPath(), unified_permission::kActionRemove, target);
        if (!resolved) return nullptr;
        return std::make_shared<QvoRemoveBatchTask>(resolved, task.getRecursive());
      });
  if (call && ctx->isOk()) _result = call->getResult();
}
