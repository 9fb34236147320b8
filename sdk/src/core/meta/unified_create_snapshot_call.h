// Creates a named snapshot of a directory on the back end that owns the path.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedCreateSnapshotCall : public QvoCreateSnapshotCall {
 public:
  explicit UnifiedCreateSnapshotCall(std::shared_ptr<QvoCreateSnapshotOptions> options) : QvoCreateSnapshotCall(std::move(options)) {}
  ~UnifiedCreateSnapshotCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
