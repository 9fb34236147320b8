#include "core/object/request/qvdc_multipart_request.h"

#include <string>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/qvdc_object_constants.h"
#include "core/object/qvdc_s3_utils.h"
#include "core/object/qvdc_vos_utils.h"
#include "core/qvdc_utils.h"
#include "core/vev2_glog.h"

namespace {

QvoSharedString orEmpty(const QvoSharedString& s) { return s ? s : QvoStrUtil::toPtr(); }

QvoSharedString rangeText(int64_t first, int64_t last) {
  return QvoStrUtil::toPtr("bytes=" + std::to_string(first) + "-" + std::to_string(last));
}

}  // namespace

QvdcInitiateMultipartUploadInnerRequest::QvdcInitiateMultipartUploadInnerRequest() {
  setMethod(QvoHttpMethod::POST);
  addQueryParam("uploads", QvoStrUtil::toPtr());
}

void QvdcVosInitiateMultipartUploadRequest::setChecksum(const QvoSharedString& checksum) {
  setHeader(*VOS_CHECKSUM_CRC32_KEY, orEmpty(checksum));
}

void QvdcVosInitiateMultipartUploadRequest::setStorageClass(const QvoSharedString& storageClass) {
  QvdcInitiateMultipartUploadInnerRequest::setStorageClass(storageClass);
  setHeader(*VOS_STORAGE_CLASS_KEY, getStorageClass());
}

void QvdcVosInitiateMultipartUploadRequest::setEncodingType(const QvoSharedString& type) {
  setHeader(*VOS_ENCODING_TYPE, orEmpty(type));
}

void QvdcVosInitiateMultipartUploadRequest::setMetaInfo(const std::shared_ptr<QvoFileMetaInfo>& metaInfo) {
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  auto json = QvdcVosUtils::fileMetaInfoToJsonString(ctx, metaInfo);
  if (!ctx->isOk()) {
    LOG(ERROR) << "failed to encode meta info : " << QvoStrUtil::toPrint(ctx->getErrMsg());
    return;
  }
  if (!QvoStrUtil::isEmpty(json)) setHeader(*VOS_META_TARVO_KEY, json);
}

void QvdcVosInitiateMultipartUploadRequest::setForbidOverwrite(bool flag) {
  QvdcInitiateMultipartUploadInnerRequest::setForbidOverwrite(flag);
  if (flag) setHeader(*VOS_FORBIDDEN_OVERWRITE, QvoStrUtil::toPtr("true"));
}

void QvdcS3CreateMultipartUploadRequest::setChecksum(const QvoSharedString& checksum) {
  setHeader(*S3_CHECKSUM_CRC32_KEY, orEmpty(checksum));
}

void QvdcS3CreateMultipartUploadRequest::setStorageClass(const QvoSharedString& storageClass) {
  QvdcInitiateMultipartUploadInnerRequest::setStorageClass(storageClass);
  if (!QvoStrUtil::isEmpty(storageClass)) setHeader(*S3_STORAGE_CLASS_KEY, storageClass);
}

void QvdcCompleteMultipartUploadInnerRequest::prepareRequest(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  addQueryParam("uploadId", uploadId_);
  if (QvoStrUtil::isEmpty(uploadId_)) {
    if (ctx) ctx->setError(QvoStatusCode::INVALID_VALUE, "complete multipart upload without upload id");
    return;
  }
  if (parts_ == nullptr || parts_->empty()) {
    if (ctx) ctx->setError(QvoStatusCode::INVALID_VALUE, "complete multipart upload without parts");
    return;
  }
  auto body = QvdcUtils::buildMultipartsObjectsXml(ctx, parts_);
  if ((ctx && !ctx->isOk()) || body == nullptr) return;
  setBody(body);
}

void QvdcVosCompleteMultipartUploadRequest::setEncodingType(const QvoSharedString& type) {
  setHeader(*VOS_ENCODING_TYPE, orEmpty(type));
}

void QvdcVosCompleteMultipartUploadRequest::setForbidOverwrite(bool flag) {
  QvdcCompleteMultipartUploadInnerRequest::setForbidOverwrite(flag);
  if (flag) setHeader(*VOS_FORBIDDEN_OVERWRITE, QvoStrUtil::toPtr("true"));
}

void QvdcUploadPartInnerRequest::setUploadId(const QvoSharedString& id) {
  uploadId_ = orEmpty(id);
  addQueryParam("uploadId", uploadId_);
}

void QvdcUploadPartInnerRequest::setPartNum(int32_t number) {
  partNum_ = number;
  addQueryParam("partNumber", QvoStrUtil::toPtr(number));
}

void QvdcVosUploadPartRequest::setEncodingType(const QvoSharedString& type) {
  setHeader(*VOS_ENCODING_TYPE, orEmpty(type));
}

void QvdcUploadPartCopyInnerRequest::setUploadId(const QvoSharedString& id) {
  uploadId_ = orEmpty(id);
  if (!QvoStrUtil::isEmpty(id)) addQueryParam("uploadId", uploadId_);
}

void QvdcUploadPartCopyInnerRequest::setPartNumber(int32_t number) {
  partNumber_ = number;
  addQueryParam("partNumber", QvoStrUtil::toPtr(number));
}

void QvdcVosUploadPartCopyRequest::setRange(int64_t first, int64_t last) {
  QvdcUploadPartCopyInnerRequest::setRange(first, last);
  setHeader("x-vos-copy-source-range", rangeText(first, last));
}

void QvdcVosUploadPartCopyRequest::setMatch(const QvoSharedString& value) {
  setHeader("x-vos-copy-source-if-match", orEmpty(value));
}

void QvdcVosUploadPartCopyRequest::setNoneMatch(const QvoSharedString& value) {
  setHeader("x-vos-copy-source-if-none-match", orEmpty(value));
}

void QvdcVosUploadPartCopyRequest::setUnmodifiedSince(const QvoSharedString& value) {
  setHeader("x-vos-copy-source-if-unmodified-since", orEmpty(value));
}

void QvdcVosUploadPartCopyRequest::setModifiedSince(const QvoSharedString& value) {
  setHeader("x-vos-copy-source-if-modified-since", orEmpty(value));
}

void QvdcVosUploadPartCopyRequest::prepareRequest() {
  std::string source = "/" + *getSrcBucket() + "/" + *QvdcVosUtils::encodeCopySource(getSrcObject());
  if (!QvoStrUtil::isEmpty(getVersionId())) source += "?versionId=" + *getVersionId();
  setHeader("x-vos-copy-source", QvoStrUtil::moveToPtr(std::move(source)));
}

void QvdcS3UploadPartCopyRequest::setRange(int64_t first, int64_t last) {
  QvdcUploadPartCopyInnerRequest::setRange(first, last);
  setHeader("x-amz-copy-source-range", rangeText(first, last));
}

void QvdcS3UploadPartCopyRequest::prepareRequest() {
  setHeader("x-amz-copy-source",
            QvoStrUtil::toPtr("/" + *getSrcBucket() + "/" + *QvdcS3Utils::encodeCopySource(getSrcObject())));
}
