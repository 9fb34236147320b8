// Setting of the storage policy of a path through the unified store: the back end that serves the path does it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedSetStoragePolicyCall : public QvoSetStoragePolicyCall {
 public:
  explicit UnifiedSetStoragePolicyCall(std::shared_ptr<QvoSetStoragePolicyOptions> options) : QvoSetStoragePolicyCall(std::move(options)) {}
  ~UnifiedSetStoragePolicyCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
