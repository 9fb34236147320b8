// Node creation through the unified store: the back end makes the change; with the cache engine enabled
// the cache client then makes it too (cache-after step), its 1007 answer ignored.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedMknodCall : public QvoMknodCall {
 public:
  explicit UnifiedMknodCall(std::shared_ptr<QvoMknodOptions> options) : QvoMknodCall(std::move(options)) {}
  ~UnifiedMknodCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
