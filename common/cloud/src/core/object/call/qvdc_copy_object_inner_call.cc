#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/call/qvdc_object_call_frame.h"

using namespace qvdc_call;

QvdcCopyObjectInnerCall::QvdcCopyObjectInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectRestCall(std::move(options)) {
  makeMessages<QvdcVosCopyObjectRequest, QvdcVosCopyObjectResponse, QvdcS3CopyObjectRequest, QvdcS3CopyObjectResponse>(
      QvdcObjectOperationType::CopyObject);
}

QvdcCopyObjectInnerCall::~QvdcCopyObjectInnerCall() = default;

void QvdcCopyObjectInnerCall::setStorageClass(QvoSharedString storageClass) {
  if (!QvoStrUtil::isEmpty(storageClass)) _request->setStorageClass(storageClass);
}

void QvdcCopyObjectInnerCall::setMetaInfo(std::shared_ptr<QvoFileMetaInfo> metaInfo) {
  if (metaInfo) _request->setMetaInfo(metaInfo);
}

void QvdcCopyObjectInnerCall::setChecksum(QvoSharedString checksum) {
  if (!QvoStrUtil::isEmpty(checksum)) _request->setChecksum(checksum);
}

void QvdcCopyObjectInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  QvoSharedString srcBucket = _request->getSrcBucket(), srcKey = _request->getSrcObject();
  QvoSharedString dstBucket = _request->getDstBucket(), dstKey = _request->getDstObject();
  auto what = [&] { return cat("CopyObject object ", p(srcBucket), "#", p(srcKey), " to ", p(dstBucket), "#", p(dstKey)); };
  SyncRun run;
  run.start = what;
  run.success = [&] { return "Successfully " + what(); };
  run.failure = [&] { return "Failed to " + what(); };
  run.prepare = [&] {
    _request->prepareRequest();
    return true;
  };
  run.read = [&] {
    _response->parseXml(_response->getHeaders());
    return true;
  };
  runSync(*this, ctx, _request, _response, run);
}
