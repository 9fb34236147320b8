#include "core/meta/unified_set_times_call.h"

#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"
#include "core/meta/unified_set_owner_call.h"

void UnifiedSetTimesCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  UnifiedMetaCallFrame::PathedSteps steps{unified_permission::kActionSetTimes};
  auto run = frame.runPathed(_options, steps, &QvoMetaOperation::setTimesCall);
  if (!run.call || !ctx->isOk()) return;
  _result = run.call->getResult();
  UnifiedSetOwnerCall::runCacheAfter(frame, &QvoMetaOperation::setTimesCall, run.prepared);
}
