// Renames a path within the store's namespace ("rename"). Both paths are resolved before any
// request; a destination in another namespace is refused (4131) with nothing sent.
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_meta_operation_calls.h"

class QvfsRenameCall : public QvoRenameCall {
 public:
  explicit QvfsRenameCall(std::shared_ptr<QvoRenameOptions> options) : QvoRenameCall(std::move(options)) {}
  ~QvfsRenameCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
