#include "core/meta/unified_unset_storage_policy_call.h"

#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"

void UnifiedUnsetStoragePolicyCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  UnifiedMetaCallFrame::PathedSteps steps{unified_permission::kActionUnsetStoragePolicy};
  auto run = frame.runPathed(_options, steps, &QvoMetaOperation::unsetStoragePolicyCall);
  if (run.call && ctx->isOk()) _result = run.call->getResult();
}
