// Makes a directory on the file-system service ("mkdirs"); a link retry accepts missing parents
// when the call creates them, otherwise only a missing last component.
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_meta_operation_calls.h"

class QvfsMkdirCall : public QvoMkdirCall {
 public:
  explicit QvfsMkdirCall(std::shared_ptr<QvoMkdirOptions> options) : QvoMkdirCall(std::move(options)) {}
  ~QvfsMkdirCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
