// Gives a local path (a symbolic link itself) to a user and that user's primary group.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class LocalSetOwnerCall : public QvoSetOwnerCall {
 public:
  using QvoSetOwnerCall::QvoSetOwnerCall;
  ~LocalSetOwnerCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
