// Application of a file metadata record to a path through the unified store: the back end that serves the path does it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedSetMetaCall : public QvoSetMetaCall {
 public:
  explicit UnifiedSetMetaCall(std::shared_ptr<QvoSetMetaOptions> options) : QvoSetMetaCall(std::move(options)) {}
  ~UnifiedSetMetaCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
