// Status of one local path, not following a final symbolic link.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class LocalGetFileStatusCall : public QvoGetFileStatusCall {
 public:
  using QvoGetFileStatusCall::QvoGetFileStatusCall;
  ~LocalGetFileStatusCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
