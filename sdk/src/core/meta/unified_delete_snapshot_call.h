// Deletes a named snapshot of a directory on the back end that owns the path.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedDeleteSnapshotCall : public QvoDeleteSnapshotCall {
 public:
  explicit UnifiedDeleteSnapshotCall(std::shared_ptr<QvoDeleteSnapshotOptions> options) : QvoDeleteSnapshotCall(std::move(options)) {}
  ~UnifiedDeleteSnapshotCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
