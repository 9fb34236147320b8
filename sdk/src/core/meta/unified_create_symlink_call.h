// Creates a symbolic link through the unified store. Link and target must lie in one store (same
// root) served by back ends of one type; the link is created through the target's back end.
#pragma once

#include <memory>
#include <string>

#include "core/qvo_meta_operation_calls.h"

class UnifiedCreateSymlinkCall : public QvoCreateSymlinkCall {
 public:
  explicit UnifiedCreateSymlinkCall(std::shared_ptr<QvoCreateSymlinkOptions> options)
      : QvoCreateSymlinkCall(std::move(options)) {}
  ~UnifiedCreateSymlinkCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  // 4135 when the roots of target and link differ.
  static void checkSymlinkAcrossStores(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                       const std::shared_ptr<std::string>& target,
                                       const std::shared_ptr<std::string>& link);
};
