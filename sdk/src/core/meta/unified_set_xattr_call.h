// Setting of one extended attribute of a path through the unified store: the back end that serves the path does it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedSetXAttrCall : public QvoSetXAttrCall {
 public:
  explicit UnifiedSetXAttrCall(std::shared_ptr<QvoSetXAttrOptions> options) : QvoSetXAttrCall(std::move(options)) {}
  ~UnifiedSetXAttrCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
