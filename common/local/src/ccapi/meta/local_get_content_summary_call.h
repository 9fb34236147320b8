// Total length, file count and directory count of a local tree (always the whole tree).
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class LocalGetContentSummaryCall : public QvoGetContentSummaryCall {
 public:
  using QvoGetContentSummaryCall::QvoGetContentSummaryCall;
  ~LocalGetContentSummaryCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
