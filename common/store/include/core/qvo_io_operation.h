// Operation group of family 2 (streams): a factory of options records and calls per operation.
#pragma once

#include <cstdint>
#include <memory>

#include "core/qvo_io_calls.h"
#include "core/qvo_io_options.h"
#include "core/qvo_store_operation.h"

class QvoStoreHandleCtx;

// The stream operations in slot order, as OP(lowerName, UpperName, base): the options record of
// each is Qvo<UpperName>Options, its call Qvo<UpperName>Call, and `base` is "= 0" for a call
// factory that every store must implement and empty for one with a refusing default.
#define QVO_IO_OPERATIONS(OP)                \
  OP(open, Open, = 0)                        \
  OP(close, Close, = 0)                      \
  OP(read, Read, = 0)                        \
  OP(pread, Pread, = 0)                      \
  OP(preadv, Preadv, = 0)                    \
  OP(write, Write, = 0)                      \
  OP(flush, Flush, = 0)                      \
  OP(seek, Seek, = 0)                        \
  OP(tell, Tell, = 0)                        \
  OP(getFileLength, GetFileLength, = 0)      \
  OP(copy, Copy, = 0)                        \
  OP(getFinalizeReply, GetFinalizeReply, )

class QvoIOOperation : public QvoStoreOperation {
 public:
  static constexpr int16_t kFamily = 2;

  QvoIOOperation() : QvoStoreOperation(kFamily) {}
  ~QvoIOOperation() override = default;

  // Each options factory returns a new record with its defaults (ctx is not used). Each call
  // factory returns the store's call on the options, or sets the store's refusal in ctx and
  // returns null. The default getFinalizeReplyCall sets 4001 "current store not support get
  // finalize reply yet.".
#define QVO_IO_OPERATION_FACTORIES(lower, Upper, base)                                                 \
  virtual std::shared_ptr<Qvo##Upper##Options> lower##Options(std::shared_ptr<QvoStoreHandleCtx> ctx); \
  virtual std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,        \
                                                        std::shared_ptr<Qvo##Upper##Options> options) base;
  QVO_IO_OPERATIONS(QVO_IO_OPERATION_FACTORIES)
#undef QVO_IO_OPERATION_FACTORIES
};
