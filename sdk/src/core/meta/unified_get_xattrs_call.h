// Extended attributes of a path; the back end's list is handed to the caller.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedGetXAttrsCall : public QvoGetXAttrsCall {
 public:
  explicit UnifiedGetXAttrsCall(std::shared_ptr<QvoGetXAttrsOptions> options) : QvoGetXAttrsCall(std::move(options)) {}
  ~UnifiedGetXAttrsCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
