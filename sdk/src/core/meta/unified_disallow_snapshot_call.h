// Disallows snapshots of a directory on the back end that owns the path.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedDisallowSnapshotCall : public QvoDisallowSnapshotCall {
 public:
  explicit UnifiedDisallowSnapshotCall(std::shared_ptr<QvoDisallowSnapshotOptions> options) : QvoDisallowSnapshotCall(std::move(options)) {}
  ~UnifiedDisallowSnapshotCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
