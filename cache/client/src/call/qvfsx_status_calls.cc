#include "call/qvfsx_status_calls.h"

#include "ccapi/common/qvfsx_store_handle_ctx.h"
#include "common/qvfsx_error_code_parser.h"
#include "core/qvo_file_status.h"

namespace {

void notBuilt(const QvfsxCallCommon2::Ctx& ctx) {
  QvfsxCallCommon2::setStatus(ctx, QvfsxErrorCode::kNotSupported, std::make_shared<std::string>("not built yet"));
}

}  // namespace

void QvfsxFileStatusCallBase::execute(Ctx ctx) { notBuilt(ctx); }
void QvfsxGetLinkTargetCall::execute(Ctx ctx) { notBuilt(ctx); }
void QvfsxGetFileLengthCall::execute(Ctx ctx) { notBuilt(ctx); }
