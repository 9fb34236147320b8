// Removes a local path (a whole tree on request); the root of the file system is refused.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class LocalRemoveCall : public QvoRemoveCall {
 public:
  using QvoRemoveCall::QvoRemoveCall;
  ~LocalRemoveCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
