// Content summary of a path: total size and the numbers of files and directories below it. In
// the store's server mode the summary is asked without the parallel flag.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedGetContentSummaryCall : public QvoGetContentSummaryCall {
 public:
  explicit UnifiedGetContentSummaryCall(std::shared_ptr<QvoGetContentSummaryOptions> options)
      : QvoGetContentSummaryCall(std::move(options)) {}
  ~UnifiedGetContentSummaryCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
