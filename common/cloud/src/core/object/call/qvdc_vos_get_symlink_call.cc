#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/call/qvdc_object_call_frame.h"
#include "core/object/call/qvdc_vos_append_object_call.h"

using namespace qvdc_call;

QvdcVosGetSymlinkCall::QvdcVosGetSymlinkCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeVosMessages(QvdcObjectOperationType::GetSymlink);
}

QvdcVosGetSymlinkCall::~QvdcVosGetSymlinkCall() = default;

void QvdcVosGetSymlinkCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString key = _request->getObject(), bucket = _request->getBucket();
  auto what = [&] { return cat("VosGetSymlink ", p(key), " to bucket ", p(bucket)); };
  SyncRun run;
  run.start = what;
  run.success = [&] { return "Successfully " + what(); };
  run.failure = [&] { return "Failed to " + what(); };
  run.read = [&] {
    _response->parseXml(_response->getHeaders());
    return true;
  };
  run.remap = [&](int32_t code, const std::shared_ptr<std::string>& message) {
    if (code == 6404) {
      ctx->setErrCode(QvoStatusCode::NOT_FOUND);
      ctx->setErrMsg(prefixed("NoSuchKey. The specified key does not exist.", message));
    } else if (code == 6400) {
      ctx->setErrMsg(prefixed("Original ErrorCode is 400, Not Symlink.", message));
    }
  };
  runSync(*this, ctx, _request, _response, run);
}
