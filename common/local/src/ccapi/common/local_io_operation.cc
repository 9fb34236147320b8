#include "ccapi/common/local_io_operation.h"

#include "ccapi/io/local_close_call.h"
#include "ccapi/io/local_copy_call.h"
#include "ccapi/io/local_flush_call.h"
#include "ccapi/io/local_get_file_length_call.h"
#include "ccapi/io/local_open_call.h"
#include "ccapi/io/local_pread_call.h"
#include "ccapi/io/local_read_call.h"
#include "ccapi/io/local_seek_call.h"
#include "ccapi/io/local_tell_call.h"
#include "ccapi/io/local_write_call.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

#define LOCAL_IO_MAKE(lower, Upper)                                                                     \
  std::shared_ptr<Qvo##Upper##Call> LocalIOOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx>,   \
                                                                  std::shared_ptr<Qvo##Upper##Options> options) { \
    return std::make_shared<Local##Upper##Call>(std::move(options));                                    \
  }

LOCAL_IO_MAKE(open, Open)
LOCAL_IO_MAKE(close, Close)
LOCAL_IO_MAKE(read, Read)
LOCAL_IO_MAKE(pread, Pread)
LOCAL_IO_MAKE(write, Write)
LOCAL_IO_MAKE(flush, Flush)
LOCAL_IO_MAKE(seek, Seek)
LOCAL_IO_MAKE(tell, Tell)
LOCAL_IO_MAKE(getFileLength, GetFileLength)
LOCAL_IO_MAKE(copy, Copy)
#undef LOCAL_IO_MAKE

std::shared_ptr<QvoPreadvCall> LocalIOOperation::preadvCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                            std::shared_ptr<QvoPreadvOptions>) {
  if (ctx != nullptr) ctx->setError(QvoStatusCode::NOT_SUPPORTED, "local store not support preadv yet");
  return nullptr;
}
