// Creates an empty file ("mknod"): opens an output stream of the path for creation and closes it
// at once, which completes the file with no data. A link retry accepts a missing last component.
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_meta_operation_calls.h"

class QvfsMknodCall : public QvoMknodCall {
 public:
  explicit QvfsMknodCall(std::shared_ptr<QvoMknodOptions> options) : QvoMknodCall(std::move(options)) {}
  ~QvfsMknodCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
