/*
 * Asks the back end that owns the path whether the file is closed. The answer is taken only after
 * a successful run; otherwise _result stays as it was.
 */
#include "core/meta/unified_is_file_closed_call.h"

#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"

void UnifiedIsFileClosedCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  UnifiedMetaCallFrame::PathedSteps steps;
  steps.actionType = unified_permission::kActionModify;
  auto run = frame.runPathed(_options, steps, &QvoMetaOperation::isFileClosedCall);
  if (run.outcome == UnifiedMetaCallFrame::RunOutcome::kOk && run.call) _result = run.call->getResult();
}
