// Difference between two snapshots of a directory through the unified store: the back end that serves the path does it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedSnapshotDiffCall : public QvoSnapshotDiffCall {
 public:
  explicit UnifiedSnapshotDiffCall(std::shared_ptr<QvoSnapshotDiffOptions> options) : QvoSnapshotDiffCall(std::move(options)) {}
  ~UnifiedSnapshotDiffCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
