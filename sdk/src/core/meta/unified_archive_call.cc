#include "core/meta/unified_archive_call.h"

#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"

void UnifiedArchiveCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  UnifiedMetaCallFrame::PathedSteps steps;
  steps.actionType = unified_permission::kActionArchive;
  auto run = frame.runPathed(_options, steps, &QvoMetaOperation::archiveCall);
  if (run.outcome == UnifiedMetaCallFrame::RunOutcome::kOk && run.call) _result = run.call->getResult();
}
