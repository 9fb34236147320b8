// Change of access and modification times through the unified store: the back end makes the change; with the cache engine enabled
// the cache client then makes it too (cache-after step), its 1007 answer ignored.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedSetTimesCall : public QvoSetTimesCall {
 public:
  explicit UnifiedSetTimesCall(std::shared_ptr<QvoSetTimesOptions> options) : QvoSetTimesCall(std::move(options)) {}
  ~UnifiedSetTimesCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
