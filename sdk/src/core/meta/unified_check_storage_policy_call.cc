#include "core/meta/unified_check_storage_policy_call.h"

#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"

void UnifiedCheckStoragePolicyCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  UnifiedMetaCallFrame::PathedSteps steps;
  steps.actionType = unified_permission::kActionSetStoragePolicy;
  auto run = frame.runPathed(_options, steps, &QvoMetaOperation::checkStoragePolicyCall);
  if (run.outcome == UnifiedMetaCallFrame::RunOutcome::kOk && run.call) _result = run.call->getResult();
}
