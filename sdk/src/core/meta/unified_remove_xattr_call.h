// Removal of one extended attribute of a path through the unified store: the back end that serves the path does it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedRemoveXAttrCall : public QvoRemoveXAttrCall {
 public:
  explicit UnifiedRemoveXAttrCall(std::shared_ptr<QvoRemoveXAttrOptions> options) : QvoRemoveXAttrCall(std::move(options)) {}
  ~UnifiedRemoveXAttrCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
