// Removes a path on the file-system service ("remove"); a link named as the path is removed
// itself, never its target.
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_meta_operation_calls.h"

class QvfsRemoveCall : public QvoRemoveCall {
 public:
  explicit QvfsRemoveCall(std::shared_ptr<QvoRemoveOptions> options) : QvoRemoveCall(std::move(options)) {}
  ~QvfsRemoveCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
