// Removal of a file or directory through the unified store (cache first, then the back end).
// The root of a cache-service namespace that resolves to a path of another back end must be a
// directory there; after the back end has removed it, it is created again.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedRemoveCall : public QvoRemoveCall {
 public:
  static constexpr const char* kInvalidRootMessage = "fsx root path is not valid";

  explicit UnifiedRemoveCall(std::shared_ptr<QvoRemoveOptions> options) : QvoRemoveCall(std::move(options)) {}
  ~UnifiedRemoveCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
