// Stream operation group of the local store: open, read, pread, seek, tell, file length, write,
// flush, close and copy; preadv is refused with 4001.
#pragma once

#include <memory>

#include "core/qvo_io_operation.h"

class LocalIOOperation : public QvoIOOperation {
 public:
  LocalIOOperation() = default;
  ~LocalIOOperation() override = default;

#define LOCAL_IO_CALL_FACTORY(lower, Upper)                                                   \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,        \
                                                std::shared_ptr<Qvo##Upper##Options> options) override;
  LOCAL_IO_CALL_FACTORY(open, Open)
  LOCAL_IO_CALL_FACTORY(close, Close)
  LOCAL_IO_CALL_FACTORY(read, Read)
  LOCAL_IO_CALL_FACTORY(pread, Pread)
  LOCAL_IO_CALL_FACTORY(preadv, Preadv)
  LOCAL_IO_CALL_FACTORY(write, Write)
  LOCAL_IO_CALL_FACTORY(flush, Flush)
  LOCAL_IO_CALL_FACTORY(seek, Seek)
  LOCAL_IO_CALL_FACTORY(tell, Tell)
  LOCAL_IO_CALL_FACTORY(getFileLength, GetFileLength)
  LOCAL_IO_CALL_FACTORY(copy, Copy)
#undef LOCAL_IO_CALL_FACTORY
};
