#include "core/meta/unified_disallow_snapshot_call.h"

#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"

// Sends the request as a pathed call under the modify permission. _result changes only when the
// run succeeds and hands back a call object; otherwise it stays as it was.
void UnifiedDisallowSnapshotCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  UnifiedMetaCallFrame::PathedSteps steps;
  steps.actionType = unified_permission::kActionModify;
  auto run = frame.runPathed(_options, steps, &QvoMetaOperation::disallowSnapshotCall);
  if (run.outcome == UnifiedMetaCallFrame::RunOutcome::kOk && run.call) _result = run.call->getResult();
}
