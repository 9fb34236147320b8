// Checksum of a file of the kind the caller asks for; the cache engine is never asked.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class UnifiedGetFileChecksumCall : public QvoGetFileChecksumCall {
 public:
  explicit UnifiedGetFileChecksumCall(std::shared_ptr<QvoGetFileChecksumOptions> options) : QvoGetFileChecksumCall(std::move(options)) {}
  ~UnifiedGetFileChecksumCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
