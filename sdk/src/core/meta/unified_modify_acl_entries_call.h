// Addition or change of ACL entries of a path through the unified store: the back end that serves the path does it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedModifyAclEntriesCall : public QvoModifyAclEntriesCall {
 public:
  explicit UnifiedModifyAclEntriesCall(std::shared_ptr<QvoModifyAclEntriesOptions> options) : QvoModifyAclEntriesCall(std::move(options)) {}
  ~UnifiedModifyAclEntriesCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
