#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/call/qvdc_object_call_frame.h"
#include "core/object/call/qvdc_vos_append_object_call.h"

using namespace qvdc_call;

QvdcVosBatchCopyCall::QvdcVosBatchCopyCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeVosMessages(QvdcObjectOperationType::BatchCopy);
}

QvdcVosBatchCopyCall::~QvdcVosBatchCopyCall() = default;

void QvdcVosBatchCopyCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString bucket = _request->getBucket();
  const auto& pairs = _request->getObjectPair();
  uint64_t size = pairs ? pairs->size() : 0;
  SyncRun run;
  run.precheck = [&] {
    // Nothing to copy is a caller's mistake, refused before a request goes out.
    if (size != 0) return true;
    ctx->setError(QvoStatusCode::INVALID_VALUE, "batch copy without objects");
    return false;
  };
  run.start = [&] { return cat(" BatchCopy for the bucket ", p(bucket)); };
  run.success = [&] { return cat("Successfully BatchCopy size ", size, " in ", p(bucket)); };
  run.failure = [&] { return cat("Failed to BatchCopy size ", size, " in ", p(bucket)); };
  run.prepare = [&] {
    _request->prepareRequest();
    return true;
  };
  run.read = [&] {
    _response->parseXml(_response->getBody());
    const auto& failed = _response->getCopyFailedResult();
    if (!failed || failed->empty()) return true;
    std::string report = "Error in ";
    for (const auto& pair : *failed)
      report += cat(p(pair->getSourceKey()), " to ", p(pair->getTargetKey()), ", err: ", p(pair->getErrorStatus()), ";");
    LOG(WARNING) << requestIdTag(_response->getRequestId()) << "Failed to BatchCopy size " << failed->size()
                 << ", errorMessage: " << report;
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}
