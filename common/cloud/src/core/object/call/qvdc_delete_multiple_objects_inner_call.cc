/*
 * Deletes a batch of keys from one bucket with a single request and fails the call if the reply
 * lists keys that were not deleted. Execute supplies the steps and runSync drives them over the
 * shared ctx, request and response. The list of objects must be set beforehand.
 */
#include "core/object/call/qvdc_list_objects_inner_call.h"
#include "core/object/call/qvdc_object_call_frame.h"

using namespace qvdc_call;

namespace {

// Store texts go into a status message and log lines: no control characters.
std::string printable(const QvoSharedString& text) {
  std::string out = p(text);
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be -61, fall below 0x20
  // and be replaced. "a\nb" becomes "a?b".
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

}  // namespace

QvdcDeleteMultipleObjectsInnerCall::QvdcDeleteMultipleObjectsInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeMessages<QvdcVosDeleteMultipleObjectsRequest, QvdcVosDeleteMultipleObjectsResponse, QvdcS3DeleteObjectsRequest,
               QvdcS3DeleteObjectsResponse>(QvdcObjectOperationType::DeleteMultipleObjects);
}

QvdcDeleteMultipleObjectsInnerCall::~QvdcDeleteMultipleObjectsInnerCall() = default;

void QvdcDeleteMultipleObjectsInnerCall::setEncodingType(QvoSharedString type) {
  if (!QvoStrUtil::isEmpty(type)) _request->setEncodingType(type);
}

void QvdcDeleteMultipleObjectsInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString bucket = _request->getBucket();
  const auto& objects = _request->getDeleteObjects();
  SyncRun run;
  // The start and read steps dereference objects without a test, relying on this one to turn away
  // a null or empty list. No error is set for it here.
  run.precheck = [&] {
    if (objects && !objects->empty()) return true;
    vlog(2, [&] { return cat("DeleteMultipleObjects from bucket ", p(bucket), " with objects empty"); });
    return false;
  };
  run.start = [&] { return cat("DeleteMultipleObjects from bucket ", p(bucket), " with objects num is ", objects->size()); };
  run.success = [&] { return cat("Successfully DeleteMultipleObjects from bucket ", p(bucket)); };
  run.failure = [&] { return cat("Failed to DeleteMultipleObjects from bucket ", p(bucket)); };
  run.prepare = [&] {
    _request->prepareRequest(ctx);
    return ctx->isOk();
  };
  run.read = [&] {
    _response->parseXml(_response->getBody());
    const auto& errors = _response->getDeleteErrors();
    if (_response->getStatus()->getErrCode() != 0 || errors.empty()) return true;
    // Keys the store could not delete fail the call, quiet or not; the first few are named.
    std::string text = cat("DeleteMultipleObjects: ", errors.size(), " of ", objects->size(), " keys not deleted:");
    // The count in the text is the full one, the names stop at ten: with 12 refused keys of 1000
    // it says "12 of 1000" and names the first 10.
    for (size_t i = 0; i < errors.size() && i < 10; ++i)
      text += cat(" ", printable(errors[i].key), " (", printable(errors[i].code), ": ", printable(errors[i].message), ");");
    ctx->setErrCode(QvoStatusCode::IO_ERROR);
    ctx->setErrMsg(QvoStrUtil::toPtr(text));
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}
