#include "core/meta/unified_get_file_checksum_call.h"

#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"

// Reads the checksum as a pathed call under the checksum permission. _result is filled only after
// a successful run that returned a call object, so a failure shows in the context alone.
void UnifiedGetFileChecksumCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  UnifiedMetaCallFrame::PathedSteps steps;
  steps.actionType = unified_permission::kActionFileChecksum;
  auto run = frame.runPathed(_options, steps, &QvoMetaOperation::getFileChecksumCall);
  if (run.outcome == UnifiedMetaCallFrame::RunOutcome::kOk && run.call) _result = run.call->getResult();
}
