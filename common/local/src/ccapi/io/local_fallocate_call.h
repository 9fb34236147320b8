// Space reservation: the local store reserves nothing; once the arguments pass their checks the
// request is answered with 4120 "invalid argument" and the file is left unchanged.
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_meta_operation_calls.h"

class LocalFallocateCall : public QvoFallocateCall {
 public:
  explicit LocalFallocateCall(std::shared_ptr<QvoFallocateOptions> options) : QvoFallocateCall(std::move(options)) {}
  ~LocalFallocateCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
