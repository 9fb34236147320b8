/*
 * Asks for many content summaries through the shared read-batch runner, under the content-summary
 * permission. The runner gets the operation to call and a lambda that makes each task of the
 * request.
 */
#include "core/meta/unified_get_content_summary_batch_call.h"

#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"

void UnifiedGetContentSummaryBatchCall::checkSameTypeRoot(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                                          const std::string& root, const char* type,
                                                          const std::string& path, const char* realType) {
  UnifiedMetaCallFrame::checkSameTypeRoot(ctx, root, type, path, realType);
}

void UnifiedGetContentSummaryBatchCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  auto run = unified_batch::runReadBatch(
      ctx, _options, unified_permission::kActionContentSummary, &QvoMetaOperation::getContentSummaryBatchCall,
      [](const QvoGetContentSummaryBatchTask&, const QvoSharedString& path) {
        // The new task is built from the path alone; nothing else of the caller's task is carried
        // over.
        return std::make_shared<QvoGetContentSummaryBatchTask>(path);
      });
  // Taken whenever a call object exists, without a look at the outcome.
  if (run.call) _result = run.call->getResult();
}
