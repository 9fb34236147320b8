// Stream operations (family 2) of the cache store: options records from the base; preadv and
// copy are refused with 4001 "cache store not support preadv yet" and "... copy yet".
#pragma once

#include <memory>

#include "core/qvo_io_operation.h"

// The call factories this store replaces, as OP(lowerName, UpperName): those that make the
// store's stream calls and those that refuse.
#define QVFSX_IO_MADE_CALLS(OP)     \
  OP(open, Open)                    \
  OP(close, Close)                  \
  OP(read, Read)                    \
  OP(pread, Pread)                  \
  OP(write, Write)                  \
  OP(flush, Flush)                  \
  OP(seek, Seek)                    \
  OP(tell, Tell)                    \
  OP(getFileLength, GetFileLength)  \
  OP(getFinalizeReply, GetFinalizeReply)
#define QVFSX_IO_REFUSED_CALLS(OP) \
  OP(preadv, Preadv)               \
  OP(copy, Copy)
#define QVFSX_IO_CALL_FACTORIES(OP) \
  QVFSX_IO_MADE_CALLS(OP)           \
  QVFSX_IO_REFUSED_CALLS(OP)

class QvfsxIOOperation : public QvoIOOperation {
 public:
  QvfsxIOOperation() = default;
  ~QvfsxIOOperation() override = default;

#define QVFSX_IO_FACTORY(lower, Upper)                                                         \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,        \
                                                std::shared_ptr<Qvo##Upper##Options> options)  \
      override;
  QVFSX_IO_CALL_FACTORIES(QVFSX_IO_FACTORY)
#undef QVFSX_IO_FACTORY
};
