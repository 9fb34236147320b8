#include "core/meta/call/qvfs_batch_job_calls.h"

#include <ostream>
#include <vector>

#include "core/qvo_batch.h"

QvfsGetContentSummaryBatchInnerCall::~QvfsGetContentSummaryBatchInnerCall() = default;

void QvfsGetContentSummaryBatchInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"GetContentSummaryBatch with taskList size ", "Successfully GetContentSummaryBatch",
                     "Failed to NS META GetContentSummaryBatch"}};
  plan.checkPaths = [this](const std::shared_ptr<QvfsStoreHandleCtx>& c) {
    // A refused path leaves the request's list as it was.
    const auto& tasks = _request->getTaskList();
    auto checked = std::make_shared<std::vector<std::shared_ptr<QvoGetContentSummaryBatchTask>>>();
    if (tasks != nullptr) {
      checked->reserve(tasks->size());
      for (const auto& task : *tasks) {
        auto path = task ? task->getPath() : nullptr;
        if (!checkPath(c, path, "Failed to checkSrcPath")) return false;
        checked->push_back(std::make_shared<QvoGetContentSummaryBatchTask>(path));
      }
    }
    _request->setTaskList(checked);
    return true;
  };
  plan.startValues = [this](std::ostream& os) {
    const auto& tasks = _request->getTaskList();
    os << (tasks ? tasks->size() : 0) << " from bucket " << bucket();
  };
  plan.values = [this](std::ostream& os) { os << " from bucket " << bucket(); };
  run(ctx, plan);
}

QvfsGetBatchJobResultInnerCall::~QvfsGetBatchJobResultInnerCall() = default;

void QvfsGetBatchJobResultInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{
      {"GetBatchJobResult", "Successfully GetBatchJobResult", "Failed to NS META GetBatchJobResult"}};
  plan.checkPaths = [](const std::shared_ptr<QvfsStoreHandleCtx>&) { return true; };
  plan.values = [this](std::ostream& os) {
    os << " with jobType " << _request->getJobType() << " jobId " << QvoStrUtil::toPrint(_request->getJobId())
       << " continuationToken " << QvoStrUtil::toPrint(_request->getContinuationToken()) << " from bucket "
       << bucket();
  };
  // The reader builds the result record of the kind asked for.
  _response->innerSetJobType(_request->getJobType());
  run(ctx, plan);
}
