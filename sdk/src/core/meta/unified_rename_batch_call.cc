#include "core/meta/unified_rename_batch_call.h"

#include "core/common/unified_permission.h"
#include "core/io/unified_io_context.h"
#include "core/meta/unified_meta_call_frame.h"

void UnifiedRenameBatchCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  const UnifiedIOContext::DataChangeScope dataChange;
  // The first task's old path fixes the batch's store and root; every new path, the first one's
  // included, must lie there as well.
  auto call = unified_batch::runChangeBatch(
      ctx, _options, &QvoMetaOperation::renameBatchCall,
      [](UnifiedMetaCallFrame& frame, const QvoRenameBatchTask& task,
         UnifiedMetaCallFrame::BatchTarget* target) -> std::shared_ptr<QvoRenameBatchTask> {
        auto oldResolved =
            frame.admitBatchPath(task.getOldPath(), unified_permission::kActionRenameSource, target);
        if (!oldResolved) return nullptr;
        auto newResolved =
            frame.admitBatchPath(task.getNewPath(), unified_permission::kActionRenameDestination, target);
        if (!newResolved) return nullptr;
        return std::make_shared<QvoRenameBatchTask>(oldResolved, newResolved);
      });
  if (call && ctx->isOk()) _result = call->getResult();
}
