// Tagging of the object or file at a path (the back end is chosen from the path, not from the bucket and key) through the unified store: the back end that serves the path does it.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedPutTaggingCall : public QvoPutTaggingCall {
 public:
  explicit UnifiedPutTaggingCall(std::shared_ptr<QvoPutTaggingOptions> options) : QvoPutTaggingCall(std::move(options)) {}
  ~UnifiedPutTaggingCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
