// Whether a file is closed, as the back end reports it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedIsFileClosedCall : public QvoIsFileClosedCall {
 public:
  explicit UnifiedIsFileClosedCall(std::shared_ptr<QvoIsFileClosedOptions> options) : QvoIsFileClosedCall(std::move(options)) {}
  ~UnifiedIsFileClosedCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
