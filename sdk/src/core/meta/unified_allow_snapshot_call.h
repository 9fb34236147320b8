// Allows snapshots of a directory on the back end that owns the path.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedAllowSnapshotCall : public QvoAllowSnapshotCall {
 public:
  explicit UnifiedAllowSnapshotCall(std::shared_ptr<QvoAllowSnapshotOptions> options) : QvoAllowSnapshotCall(std::move(options)) {}
  ~UnifiedAllowSnapshotCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
