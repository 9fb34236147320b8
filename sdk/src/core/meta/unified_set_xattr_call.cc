#include "core/meta/unified_set_xattr_call.h"

#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"

void UnifiedSetXAttrCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  UnifiedMetaCallFrame::PathedSteps steps{unified_permission::kActionModify};
  auto run = frame.runPathed(_options, steps, &QvoMetaOperation::setXAttrCall);
  if (run.call && ctx->isOk()) _result = run.call->getResult();
}
