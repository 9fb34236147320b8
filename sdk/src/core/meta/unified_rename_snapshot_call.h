// Rename of a snapshot of a directory through the unified store: the back end that serves the path does it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedRenameSnapshotCall : public QvoRenameSnapshotCall {
 public:
  explicit UnifiedRenameSnapshotCall(std::shared_ptr<QvoRenameSnapshotOptions> options) : QvoRenameSnapshotCall(std::move(options)) {}
  ~UnifiedRenameSnapshotCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
