// Stream operations (family 2) of the file-system store: options records from the base; copy is
// refused with 4001 "qvfs store not support copy yet." and getFinalizeReply with the base's
// "current store not support get finalize reply yet.".
#pragma once

#include <memory>

#include "core/qvo_io_operation.h"

// The call factories this store replaces, as OP(lowerName, UpperName): those that make the
// store's stream calls and those that still refuse.
#define QVFS_IO_MADE_CALLS(OP)     \
  OP(open, Open)                   \
  OP(close, Close)                 \
  OP(read, Read)                   \
  OP(pread, Pread)                 \
  OP(preadv, Preadv)               \
  OP(write, Write)                 \
  OP(flush, Flush)                 \
  OP(seek, Seek)                   \
  OP(tell, Tell)                   \
  OP(getFileLength, GetFileLength)
#define QVFS_IO_REFUSED_CALLS(OP) OP(copy, Copy)
#define QVFS_IO_CALL_FACTORIES(OP) \
  QVFS_IO_MADE_CALLS(OP)           \
  QVFS_IO_REFUSED_CALLS(OP)

class QvfsIOOperation : public QvoIOOperation {
 public:
  QvfsIOOperation() = default;
  ~QvfsIOOperation() override = default;

#define QVFS_IO_FACTORY(lower, Upper)                                                        \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,      \
                                                std::shared_ptr<Qvo##Upper##Options> options) \
      override;
  QVFS_IO_CALL_FACTORIES(QVFS_IO_FACTORY)
#undef QVFS_IO_FACTORY
};
