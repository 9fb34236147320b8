// Stream operations of the file-system store; every call is refused until its front end exists
// (4001 "current store not support <operation> yet.").
#pragma once

#include "core/qvo_io_operation.h"

class QvfsIOOperation : public QvoIOOperation {
 public:
  QvfsIOOperation() = default;
  ~QvfsIOOperation() override = default;

#define QVFS_IO_REFUSED(lower, Upper, base)                                                  \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,      \
                                                std::shared_ptr<Qvo##Upper##Options> options) \
      override;
  QVO_IO_OPERATIONS(QVFS_IO_REFUSED)
#undef QVFS_IO_REFUSED
};
