#include "core/object/call/qvdc_get_object_inner_call.h"
#include "core/object/call/qvdc_object_call_frame.h"
#include "runtime/coro/sync_await.h"

#include <openssl/evp.h>

using namespace qvdc_call;

namespace {

std::string md5Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr) != 1) return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

}  // namespace

QvdcPutObjectInnerCall::QvdcPutObjectInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeMessages<QvdcVosPutObjectRequest, QvdcVosPutObjectResponse, QvdcS3PutObjectRequest, QvdcS3PutObjectResponse>(
      QvdcObjectOperationType::PutObject);
}

QvdcPutObjectInnerCall::~QvdcPutObjectInnerCall() = default;

void QvdcPutObjectInnerCall::setMetaInfo(std::shared_ptr<QvoFileMetaInfo> metaInfo) {
  if (metaInfo) _request->setMetaInfo(metaInfo);
}

void QvdcPutObjectInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) { qvrt::coro::syncAwait(lazyExecute(ctx)); }

qvrt::coro::Lazy<void> QvdcPutObjectInnerCall::lazyExecute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString key = _request->getObject(), bucket = _request->getBucket();
  QvoSharedString storageClass = _request->getStorageClass(), checksum = _request->getChecksum();
  uint64_t bytes = _request->isBodyWithLocalFile() ? static_cast<uint64_t>(_request->getBodySizeWithLocalFile())
                                                   : _request->getBodyView().size();
  auto what = [&] { return cat("PutObject ", p(key), " to bucket ", p(bucket), " with ", bytes); };
  SyncRun run;
  run.start = [&] {
    return what() + cat("(", "storageClass ", p(storageClass), " checksum ", p(checksum), ") isSLD",
                        getOptions()->isSecondLevelDomain() ? 1 : 0);
  };
  run.success = [&] { return "Successfully " + what(); };
  run.failure = [&] { return "Failed to " + what(); };
  run.remap = [&](int32_t code, const std::shared_ptr<std::string>&) {
    if (code == 6404) ctx->setErrCode(QvoStatusCode::NOT_FOUND);
  };
  run.prepare = [&] {
    // A put that must not overwrite cannot simply be sent again: after a lost reply, finding the
    // object with this body's ETag and length means it went through.
    if (_request->isForbidOverwrite() && !_request->isBodyWithLocalFile()) {
      auto view = _request->getBodyView();
      setReconciler(objectHolds(bucket, _key, md5Hex(view), static_cast<int64_t>(view.size())));
    }
    return true;
  };
  run.beforeRead = [&](const QvoSharedString& requestId) {
    qosBlock(*_response, requestId, bucket, [&] { return "Qos to " + what(); });
  };
  run.read = [&] {
    _response->parseXml(_response->getHeaders());
    return true;
  };
  run.metrics = [&](const CommonTimer& timer) {
    count(1, "tarvosdk_putObject_count", 1);
    count(1, "tarvosdk_upload_bytes", static_cast<int64_t>(bytes));
    latency(2, "tarvosdk_putObject_latency", timer);
    countBucket(2, "tarvosdk_bucket_putObject_count", bucket, 1);
    latencyBucket(2, "tarvosdk_bucket_putObject_latency", bucket, timer);
  };
  co_await runAsync(*this, ctx, _request, _response, run);
}
