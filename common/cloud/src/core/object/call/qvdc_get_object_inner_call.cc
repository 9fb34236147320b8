/*
 * Reads an object or a byte range of it, blocking through execute or as a coroutine through
 * lazyExecute, which execute merely waits for. After the reply arrives the read step checks in
 * turn for a parse failure, a short partial reply, a range the store ignored and, for whole-object
 * reads, a checksum mismatch. A failed check puts its error into the shared ctx.
 */
#include "core/object/call/qvdc_get_object_inner_call.h"

#include "core/object/call/qvdc_object_call_frame.h"
#include "core/qvcom_crc.h"
#include "runtime/coro/sync_await.h"
#include "runtime/http/client.h"

using namespace qvdc_call;

namespace {

// A store that ignores a range answers 200 with the object from its first byte. Those bytes are
// the ones asked for only when the range starts at 0 and the object ends within it. A range text
// of another form is left to the store.
bool wholeAnswerFitsRange(const QvoSharedString& range, size_t received) {
  if (QvoStrUtil::isEmpty(range) || range->rfind("bytes=", 0) != 0) return true;
  const std::string spec = range->substr(6);
  const size_t dash = spec.find('-');
  // Several ranges, as in "bytes=0-1,5-6", contain a comma and so count as another form.
  if (dash == std::string::npos || spec.find_first_not_of("0123456789-") != std::string::npos) return true;
  const std::string first = spec.substr(0, dash), last = spec.substr(dash + 1);
  // "bytes=5-9" starts past the first byte and "bytes=-5" asks for the tail, so an answer from
  // byte 0 fits neither. A start written "00" still counts as 0.
  if (first.empty() || first.find_first_not_of('0') != std::string::npos) return false;
  if (last.empty()) return true;
  int64_t end = 0;
  if (!QvoStrUtil::stoll(QvoStrUtil::toPtr(last), end) || end < 0) return true;
  // The end is inclusive: "bytes=0-99" accepts 100 bytes and refuses 101. Adding 1 after the cast
  // to unsigned keeps the largest int64_t from overflowing.
  return received <= static_cast<uint64_t>(end) + 1;
}

}  // namespace

QvdcGetObjectInnerCall::QvdcGetObjectInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeMessages<QvdcVosGetObjectRequest, QvdcVosGetObjectResponse, QvdcS3GetObjectRequest, QvdcS3GetObjectResponse>(
      QvdcObjectOperationType::GetObject);
}

QvdcGetObjectInnerCall::~QvdcGetObjectInnerCall() = default;

void QvdcGetObjectInnerCall::setOffset(int64_t offset, int64_t length) {
  _request->setRange(offset, length);
  // Offset 0 with length 0 leaves the header off; offset 0 with length -1 sums to -1 and sets it.
  if (!isS3(getOptions()) && offset + length != 0) _request->setHeader("x-vos-range-behavior", QvoStrUtil::toPtr("standard"));
}

void QvdcGetObjectInnerCall::setRangeBehavior(QvoSharedString behavior) {
  if (!isS3(getOptions())) _request->setHeader("x-vos-range-behavior", behavior ? behavior : QvoStrUtil::toPtr());
}

void QvdcGetObjectInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  // One request that this thread waits for: its exchange may run here.
  qvrt::http::WaitingCallerScope waiting;
  qvrt::coro::syncAwait(lazyExecute(ctx));
}

// The coroutine keeps ctx by reference and works on this object, so the caller must keep both
// alive until it has been awaited to the end.
qvrt::coro::Lazy<void> QvdcGetObjectInnerCall::lazyExecute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString key = _request->getObject(), bucket = _request->getBucket();
  int64_t offset = 0, length = -1;
  if (_request->hasRange()) {
    offset = _request->getRange().first;
    // The request stores an inclusive last byte: 100 to 199 gives length 100. Without a range the
    // log lines show 0 and -1.
    length = _request->getRange().second - _request->getRange().first + 1;
  }
  auto where = [&] { return cat(p(key), " from bucket ", p(bucket), " range ", offset, "~", length); };
  SyncRun run;
  run.start = [&] { return cat("GetObject ", p(key), " from bucket ", p(bucket), ", offset =  ", offset, ", length = ", length); };
  run.success = [&] { return cat("Successfully GetObject ", where(), " buffer len ", _response->getObjectDataView().size()); };
  run.failure = [&] { return "Failed to GetObject " + where(); };
  run.remap = [&](int32_t code, const std::shared_ptr<std::string>&) {
    // Only the code changes; the store's message stays, unlike in the HEAD call.
    if (code == 6404) ctx->setErrCode(QvoStatusCode::NOT_FOUND);
  };
  run.beforeRead = [&](const QvoSharedString& requestId) {
    qosBlock(*_response, requestId, bucket, [&] { return "Qos to GetObject " + where(); });
  };
  run.read = [&] {
    _response->parseXml(_response->getHeaders());
    auto view = _response->getObjectDataView();
    _response->parseBodyView(std::string_view(view.data(), view.size()));
    if (!adoptReadFailure(ctx, *_response)) return true;  // the frame writes the failure line
    const size_t asked = _request->getRespBodyView().size();
    // A partial reply may hold fewer bytes than the buffer asked for only if the object ends
    // there. With 4096 asked at offset 0 and 1000 received, an object of 1000 bytes passes and one
    // of 5000 fails with SHORT_REPLY.
    if (_request->isShortRespBodyAllowed() && _response->getHttpStatus() == 206 && view.size() < asked &&
        !_response->rangeEndsObject(offset, view.size())) {
      ctx->setErrCode(QvoStatusCode::SHORT_REPLY);
      ctx->setErrMsg(QvoStrUtil::toPtr(cat("GetObject: the reply holds ", view.size(), " of ", asked,
                                           " bytes asked and its range ",
                                           p(_response->getContentRange()),
                                           " does not end the object there")));
      return true;
    }
    if (_request->hasRange() && _response->getHttpStatus() == 200 &&
        !wholeAnswerFitsRange(_request->getHeader("Range"), view.size())) {
      ctx->setErrCode(QvoStatusCode::IO_ERROR);
      ctx->setErrMsg(QvoStrUtil::toPtr("GetObject: the store answered the range " +
                                       QvoStrUtil::toStrAllowingEmtpy(_request->getHeader("Range")) +
                                       " with the whole object"));
      return true;
    }
    // The store's checksum covers the whole object, so the bytes of a range cannot be compared
    // with it.
    if (_request->hasRange() || !getOptions()->getEnableCrc64() || isS3(getOptions())) return true;
    // A whole-object vendor read: the body's CRC-64/XZ must be the store's.
    auto data = _response->getObjectData();
    std::string client = std::to_string(QvcomCrc64::CalcCrc(0, data ? data->data() : nullptr, data ? data->size() : 0));
    // Both sides are compared as decimal text. A reply without a checksum leaves this empty, which
    // equals no number, so the read fails as a mismatch.
    std::string server = _response->getChecksumCrc64() ? *_response->getChecksumCrc64() : std::string();
    if (client == server) return true;
    // Through the shared status object, so the response reports the mismatch too.
    ctx->setErrCode(QvoStatusCode::DATA_INTEGRITY);
    ctx->setErrMsg(QvoStrUtil::toPtr(cat("GetObject crc64 mismatch, [ClientChecksum]: ", client, ", [ServerChecksum]: ", server)));
    vlog(2, [&] {
      return requestIdTag(_response->getRequestId()) + cat("Failed to GetObject ", p(key), " to bucket ", p(bucket), " with ",
                                                          length) + failureTail(ctx->getStatus());
    });
    // False because the failure line was written just above; the earlier checks return true and
    // leave that line to the frame.
    return false;
  };
  run.metrics = [&](const CommonTimer& timer) {
    auto size = static_cast<int64_t>(_response->getObjectDataView().size());
    count(1, "tarvosdk_getObject_count", 1);
    summary(1, "tarvosdk_getObject_request_size", static_cast<double>(size));
    count(1, "tarvosdk_download_bytes", size);
    countBucket(2, "tarvosdk_bucket_getObject_count", bucket, 1);
    latency(2, "tarvosdk_getObject_latency", timer);
    latencyBucket(2, "tarvosdk_bucket_getObject_latency", bucket, timer);
  };
  // Awaited here rather than handed to the caller, because the lambdas in run refer to locals that
  // live in this coroutine's frame.
  co_await runAsync(*this, ctx, _request, _response, run);
}
