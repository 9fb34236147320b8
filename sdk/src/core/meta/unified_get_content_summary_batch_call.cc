#include "core/meta/unified_get_content_summary_batch_call.h"

#include "core/common/unified_permission.h"
#include "core/meta/unified_meta_call_frame.h"

void UnifiedGetContentSummaryBatchCall::checkSameTypeRoot(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                                          const std::string& root, const char* type,
                                                          const std::string& path, const char* realType) {
  UnifiedMetaCallFrame::checkSameTypeRoot(ctx, root, type, path, realType);
}

void UnifiedGetContentSummaryBatchCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return;
  using Frame = UnifiedMetaCallFrame;
  auto tasks = _options->getTaskList();
  if (!tasks || tasks->empty()) return unified_batch::failEmptyTaskList(ctx);

  Frame::BatchTarget target;
  unified_batch::PathList resolved;
  if (!unified_batch::admitTasks(frame, *tasks, unified_permission::kActionContentSummary, &target, &resolved,
                                 nullptr)) {
    return;
  }
  auto newTasks = std::make_shared<QvoGetContentSummaryBatchTaskList>();
  for (const auto& path : resolved) newTasks->push_back(std::make_shared<QvoGetContentSummaryBatchTask>(path));
  *tasks = *newTasks;
  auto prepared = std::make_shared<QvoGetContentSummaryBatchOptions>(*_options);
  prepared->setTaskList(newTasks);

  std::shared_ptr<QvoGetContentSummaryBatchCall> call;
  Frame::RunOutcome outcome = Frame::RunOutcome::kNotRun;
  if (frame.cacheFirst(&QvoMetaOperation::getContentSummaryBatchCall, prepared, &call, &outcome)) {
    if (call) _result = call->getResult();
    return;
  }
  call = frame.run(target.store, &QvoMetaOperation::getContentSummaryBatchCall, prepared, Frame::RunMode::kFinal,
                   &outcome);
  if (outcome == Frame::RunOutcome::kOk && call) _result = call->getResult();
}
