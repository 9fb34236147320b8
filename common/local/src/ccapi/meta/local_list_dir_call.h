// Listing of a local directory (direct children, or the whole tree depth first); a path that is no
// directory lists as its own status.
#pragma once

#include <memory>

#include "core/qvo_meta_operation_calls.h"

class LocalListDirCall : public QvoListDirCall {
 public:
  using QvoListDirCall::QvoListDirCall;
  ~LocalListDirCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
