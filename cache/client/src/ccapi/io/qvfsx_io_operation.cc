/*
 * Builds the call objects for stream operations, or refuses them, through two macros expanded over
 * two lists. A made call takes over the options, and its work is done later in execute. A refused
 * one puts NOT_SUPPORTED in the context, if there is one, and returns null, so callers must check
 * the pointer.
 */
#include "ccapi/io/qvfsx_io_operation.h"

#include <string>

#include "ccapi/io/qvfsx_stream_op_calls.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

#define QVFSX_IO_MADE(lower, Upper)                                                                          \
  std::shared_ptr<Qvo##Upper##Call> QvfsxIOOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx>,        \
                                                                  std::shared_ptr<Qvo##Upper##Options> o) {  \
    return std::make_shared<Qvfsx##Upper##OpCall>(std::move(o));                                             \
  }
// An entry (read, Read) defines readCall, which returns a QvfsxReadOpCall.
QVFSX_IO_MADE_CALLS(QVFSX_IO_MADE)
#undef QVFSX_IO_MADE

#define QVFSX_IO_REFUSED(lower, Upper)                                                                        \
  std::shared_ptr<Qvo##Upper##Call> QvfsxIOOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,     \
                                                                  std::shared_ptr<Qvo##Upper##Options>) {     \
    if (ctx != nullptr) ctx->setError(QvoStatusCode::NOT_SUPPORTED, "cache store not support " #lower " yet"); \
    return nullptr;                                                                                           \
  }
QVFSX_IO_REFUSED_CALLS(QVFSX_IO_REFUSED)
#undef QVFSX_IO_REFUSED
