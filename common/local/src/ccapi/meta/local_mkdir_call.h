// Creates a local directory (and its missing ancestors on request); the permission bits are applied
// to a directory this call created, never to one that existed.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class LocalMkdirCall : public QvoMkdirCall {
 public:
  using QvoMkdirCall::QvoMkdirCall;
  ~LocalMkdirCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
