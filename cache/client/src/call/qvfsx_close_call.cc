#include "call/qvfsx_close_call.h"

#include "call/qvfsx_call_run.h"
#include "call/qvfsx_io_context.h"
#include "ccapi/common/qvfsx_store_handle_ctx.h"
#include "core/qvo_writer.h"

void QvfsxCloseCall::execute(Ctx ctx) {
  setStatus(ctx, QvfsxErrorCode::kNotSupported, qvfsx_call::text("not built yet"));
}
