#include "call/qvfsx_flush_call.h"

#include "call/qvfsx_call_run.h"
#include "call/qvfsx_io_context.h"
#include "ccapi/common/qvfsx_store_handle_ctx.h"

void QvfsxFlushCall::execute(Ctx ctx) {
  setStatus(ctx, QvfsxErrorCode::kNotSupported, qvfsx_call::text("not built yet"));
}

void QvfsxFlushCall::flushFile(const Ctx& ctx) {
  setStatus(ctx, QvfsxErrorCode::kNotSupported, qvfsx_call::text("not built yet"));
}
