// Renames a local path with the operating system's rename, after refusing an existing non-directory
// destination and a rename onto itself.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class LocalRenameCall : public QvoRenameCall {
 public:
  using QvoRenameCall::QvoRenameCall;
  ~LocalRenameCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
