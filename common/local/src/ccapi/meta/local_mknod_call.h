// Creates an empty local file; refuses any existing path atomically.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class LocalMknodCall : public QvoMknodCall {
 public:
  using QvoMknodCall::QvoMknodCall;
  ~LocalMknodCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
