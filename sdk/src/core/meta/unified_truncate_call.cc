#include "core/meta/unified_truncate_call.h"

#include "core/io/unified_io_context.h"
#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"

void UnifiedTruncateCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  const UnifiedIOContext::DataChangeScope dataChange;
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  UnifiedMetaCallFrame::PathedSteps steps{unified_permission::kActionTruncate, UnifiedMetaCallFrame::Resolve::kPlain,
                                          true};
  auto run = frame.runPathed(_options, steps, &QvoMetaOperation::truncateCall);
  if (!run.call) return;
  // A cache answer brings its result whatever its status; the back end's counts on success only.
  if (run.fromCache || ctx->isOk()) _result = run.call->getResult();
}
