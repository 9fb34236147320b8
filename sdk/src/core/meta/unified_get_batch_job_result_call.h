// One page of a batch job's results from the back end that runs the job. For file-information
// and directory-listing jobs the caller's paths, handed in the per-call options
// "QVO_BATCH_JOB_ORIGINAL_PATH_<task number>", are put back into the returned statuses.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedGetBatchJobResultCall : public QvoGetBatchJobResultCall {
 public:
  static constexpr const char* kOriginalPathKey = "QVO_BATCH_JOB_ORIGINAL_PATH_";

  explicit UnifiedGetBatchJobResultCall(std::shared_ptr<QvoGetBatchJobResultOptions> options)
      : QvoGetBatchJobResultCall(std::move(options)) {}
  ~UnifiedGetBatchJobResultCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
