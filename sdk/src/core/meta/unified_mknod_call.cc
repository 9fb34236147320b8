#include "core/meta/unified_mknod_call.h"

#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"
#include "core/meta/unified_set_owner_call.h"

void UnifiedMknodCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  UnifiedMetaCallFrame::PathedSteps steps{unified_permission::kActionModify};
  auto run = frame.runPathed(_options, steps, &QvoMetaOperation::mknodCall);
  if (!run.call || !ctx->isOk()) return;
  _result = run.call->getResult();
  // The cache's answer, once copied, brings the cache call's result with it.
  auto cacheCall = UnifiedSetOwnerCall::runCacheAfter(frame, &QvoMetaOperation::mknodCall, run.prepared);
  if (cacheCall) _result = cacheCall->getResult();
}
