#include "core/io/unified_io_operation.h"

#include "core/io/unified_open_call.h"
#include "core/io/unified_pread_call.h"
#include "core/io/unified_stream_calls.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

#define UNIFIED_IO_MAKE(lower, Upper)                                                                 \
  std::shared_ptr<Qvo##Upper##Call> UnifiedIOOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx, \
                                                                   std::shared_ptr<Qvo##Upper##Options> options) { \
    return std::make_shared<Unified##Upper##Call>(std::move(options));                                \
  }

UNIFIED_IO_MAKE(open, Open)
UNIFIED_IO_MAKE(close, Close)
UNIFIED_IO_MAKE(read, Read)
UNIFIED_IO_MAKE(pread, Pread)
UNIFIED_IO_MAKE(preadv, Preadv)
UNIFIED_IO_MAKE(write, Write)
UNIFIED_IO_MAKE(flush, Flush)
UNIFIED_IO_MAKE(seek, Seek)
UNIFIED_IO_MAKE(tell, Tell)
UNIFIED_IO_MAKE(getFileLength, GetFileLength)
UNIFIED_IO_MAKE(getFinalizeReply, GetFinalizeReply)

#undef UNIFIED_IO_MAKE

std::shared_ptr<QvoCopyCall> UnifiedIOOperation::copyCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                          std::shared_ptr<QvoCopyOptions> options) {
  if (ctx != nullptr) ctx->setError(QvoStatusCode::NOT_SUPPORTED, "unified store not support copy yet.");
  return nullptr;
}
