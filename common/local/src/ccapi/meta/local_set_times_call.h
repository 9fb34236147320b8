// Sets the access and modification times (milliseconds since the epoch) of a local path itself.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class LocalSetTimesCall : public QvoSetTimesCall {
 public:
  using QvoSetTimesCall::QvoSetTimesCall;
  ~LocalSetTimesCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
