/*
 * Runs a content summary as a pathed call that may be answered by the cache, with a lambda that
 * adjusts the options before the request goes out.
 */
#include "core/meta/unified_get_content_summary_call.h"

#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"

void UnifiedGetContentSummaryCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  UnifiedMetaCallFrame::PathedSteps steps;
  steps.actionType = unified_permission::kActionContentSummary;
  steps.cacheFirst = true;
  // Fetched after enter() has succeeded, because the lambda uses it without a null test.
  auto context = frame.context();
  auto run = frame.runPathed(_options, steps, &QvoMetaOperation::getContentSummaryCall,
                             [&context](QvoGetContentSummaryOptions& copy) {
                               if (context->isContentSummaryServerMode() && copy.isParallel()) copy.setParallel(false);
                             });
  // Keeps the line below from reading a null call; _result then stays unchanged.
  if (!run.call) return;
  // The cache's answer is final whatever its status; the back end's counts only on success.
  if (run.fromCache || run.outcome == UnifiedMetaCallFrame::RunOutcome::kOk) _result = run.call->getResult();
}
