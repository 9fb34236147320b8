// Content summary of a path of the object store: bytes, files and directories under it, counted
// by the parallel directory walk (tasks per directory and per key range) or the sequential one.
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_meta_operation_calls.h"

// Without the parallel setting every level under the path is counted, whatever the recursive
// setting says; with it, a non-recursive summary counts the directories directly under the path
// without entering them.
class QvdcGetContentSummaryCall : public QvoGetContentSummaryCall {
 public:
  explicit QvdcGetContentSummaryCall(std::shared_ptr<QvoGetContentSummaryOptions> options)
      : QvoGetContentSummaryCall(std::move(options)) {}
  ~QvdcGetContentSummaryCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
