#include "core/meta/unified_rename_snapshot_call.h"

#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"

void UnifiedRenameSnapshotCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  UnifiedMetaCallFrame::PathedSteps steps{unified_permission::kActionModify};
  auto run = frame.runPathed(_options, steps, &QvoMetaOperation::renameSnapshotCall);
  if (run.call && ctx->isOk()) _result = run.call->getResult();
}
