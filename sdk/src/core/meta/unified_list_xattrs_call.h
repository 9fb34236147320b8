// Names of the extended attributes of a path; the back end's list is handed to the caller.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedListXAttrsCall : public QvoListXAttrsCall {
 public:
  explicit UnifiedListXAttrsCall(std::shared_ptr<QvoListXAttrsOptions> options) : QvoListXAttrsCall(std::move(options)) {}
  ~UnifiedListXAttrsCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
