// The status of a path on the file-system service ("getFileInfo"), as the SDK's file status
// named by the store's URL of the path asked for (the resolved path after a link retry).
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_meta_operation_calls.h"

class QvfsGetFileStatusCall : public QvoGetFileStatusCall {
 public:
  explicit QvfsGetFileStatusCall(std::shared_ptr<QvoGetFileStatusOptions> options)
      : QvoGetFileStatusCall(std::move(options)) {}
  ~QvfsGetFileStatusCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
