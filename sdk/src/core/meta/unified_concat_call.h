// Appends source files to a target file through the unified store. Every source must lie in the
// target's store (same root); the back end receives the resolved sources.
#pragma once

#include <memory>
#include <string>

#include "core/qvo_meta_operation_calls.h"

class UnifiedConcatCall : public QvoConcatCall {
 public:
  explicit UnifiedConcatCall(std::shared_ptr<QvoConcatOptions> options) : QvoConcatCall(std::move(options)) {}
  ~UnifiedConcatCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  // 4132 for the first source whose root differs from the target's.
  static void checkConcatAcrossStores(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                      const std::shared_ptr<std::string>& target, const QvoConcatSourceListPtr& sources);
};
