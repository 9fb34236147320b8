/*
 * Deletes a single object. Execute describes the log lines and the reading of the reply in a
 * SyncRun, and runSync carries them out and leaves the outcome in ctx; bucket and key must be set
 * on the request first.
 */
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/call/qvdc_object_call_frame.h"

using namespace qvdc_call;

QvdcDeleteObjectInnerCall::QvdcDeleteObjectInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeMessages<QvdcVosDeleteObjectRequest, QvdcVosDeleteObjectResponse, QvdcS3DeleteObjectRequest,
               QvdcS3DeleteObjectResponse>(QvdcObjectOperationType::DeleteObject);
}

QvdcDeleteObjectInnerCall::~QvdcDeleteObjectInnerCall() = default;

void QvdcDeleteObjectInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString key = _request->getObject(), bucket = _request->getBucket();
  SyncRun run;
  run.start = [&] { return cat("DeleteObject ", p(key), " from bucket ", p(bucket)); };
  run.success = [&] { return cat("Successfully DeleteObject ", p(key), " from bucket ", p(bucket)); };
  run.failure = [&] { return cat("Failed to DeleteObject ", p(key), " from bucket ", p(bucket)); };
  run.read = [&] {
    // The result is taken from the reply's headers; the body is not parsed.
    _response->parseXml(_response->getHeaders());
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}
