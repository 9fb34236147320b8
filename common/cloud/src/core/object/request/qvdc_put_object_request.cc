#include "core/object/request/qvdc_put_object_request.h"

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/qvdc_object_constants.h"
#include "core/object/qvdc_vos_utils.h"
#include "core/vev2_glog.h"

namespace {

QvoSharedString orEmpty(const QvoSharedString& s) { return s ? s : QvoStrUtil::toPtr(); }

void setIfNotEmpty(QvdcObjectHttpRequest& request, const QvoSharedString& name, const QvoSharedString& value) {
  if (!QvoStrUtil::isEmpty(value)) request.setHeader(*name, value);
}

}  // namespace

QvdcPutObjectInnerRequest::QvdcPutObjectInnerRequest() { setMethod(QvoHttpMethod::PUT); }

void QvdcPutObjectInnerRequest::setChecksum(const QvoSharedString& checksum) { checksum_ = orEmpty(checksum); }

void QvdcPutObjectInnerRequest::setStorageClass(const QvoSharedString& storageClass) {
  storageClass_ = orEmpty(storageClass);
}

void QvdcPutObjectInnerRequest::setMetaInfo(const std::shared_ptr<QvoFileMetaInfo>& metaInfo) { metaInfo_ = metaInfo; }

void QvdcPutObjectInnerRequest::setForbidOverwrite(bool forbidOverwrite) { forbidOverwrite_ = forbidOverwrite; }

QvdcVosPutObjectRequest::QvdcVosPutObjectRequest() {
  setObjectType(QvdcObjectType::Vos);
  setHeader(*VOS_CONTENT_TYPE, QvoStrUtil::toPtr("text/plain"));
}

void QvdcVosPutObjectRequest::setChecksum(const QvoSharedString& checksum) {
  QvdcPutObjectInnerRequest::setChecksum(checksum);
  setIfNotEmpty(*this, VOS_CHECKSUM_CRC32_KEY, checksum);
}

void QvdcVosPutObjectRequest::setStorageClass(const QvoSharedString& storageClass) {
  QvdcPutObjectInnerRequest::setStorageClass(storageClass);
  setIfNotEmpty(*this, VOS_STORAGE_CLASS_KEY, storageClass);
}

void QvdcVosPutObjectRequest::setMetaInfo(const std::shared_ptr<QvoFileMetaInfo>& metaInfo) {
  QvdcPutObjectInnerRequest::setMetaInfo(metaInfo);
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  auto json = QvdcVosUtils::fileMetaInfoToJsonString(ctx, metaInfo);
  if (!ctx->isOk()) {
    LOG(ERROR) << "failed to encode meta info : " << QvoStrUtil::toPrint(ctx->getErrMsg());
    return;
  }
  setIfNotEmpty(*this, VOS_META_TARVO_KEY, json);
}

void QvdcS3PutObjectRequest::setMetaInfo(const std::shared_ptr<QvoFileMetaInfo>& metaInfo) {
  QvdcPutObjectInnerRequest::setMetaInfo(metaInfo);
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  auto json = QvdcVosUtils::fileMetaInfoToJsonString(ctx, metaInfo);
  if (!ctx->isOk()) {
    LOG(ERROR) << "failed to encode meta info : " << QvoStrUtil::toPrint(ctx->getErrMsg());
    return;
  }
  setIfNotEmpty(*this, S3_META_TARVO_KEY, json);
}

void QvdcVosPutObjectRequest::setForbidOverwrite(bool forbidOverwrite) {
  QvdcPutObjectInnerRequest::setForbidOverwrite(forbidOverwrite);
  if (forbidOverwrite) setHeader(*VOS_FORBIDDEN_OVERWRITE, QvoStrUtil::toPtr("true"));
}

QvdcS3PutObjectRequest::QvdcS3PutObjectRequest() { setObjectType(QvdcObjectType::S3); }

void QvdcS3PutObjectRequest::setChecksum(const QvoSharedString& checksum) {
  QvdcPutObjectInnerRequest::setChecksum(checksum);
  setIfNotEmpty(*this, S3_CHECKSUM_CRC32_KEY, checksum);
}

void QvdcS3PutObjectRequest::setStorageClass(const QvoSharedString& storageClass) {
  QvdcPutObjectInnerRequest::setStorageClass(storageClass);
  setIfNotEmpty(*this, S3_STORAGE_CLASS_KEY, storageClass);
}

QvdcVosAppendObjectRequest::QvdcVosAppendObjectRequest() {
  setObjectType(QvdcObjectType::Vos);
  setMethod(QvoHttpMethod::POST);
  setHeader(*VOS_CONTENT_TYPE, QvoStrUtil::toPtr("text/plain"));
  addQueryParam("append", QvoStrUtil::toPtr());
}

void QvdcVosAppendObjectRequest::setChecksum(const QvoSharedString& checksum) {
  checksum_ = orEmpty(checksum);
  setIfNotEmpty(*this, VOS_CHECKSUM_CRC32_KEY, checksum);
}

void QvdcVosAppendObjectRequest::setStorageClass(const QvoSharedString& storageClass) {
  storageClass_ = orEmpty(storageClass);
  setIfNotEmpty(*this, VOS_STORAGE_CLASS_KEY, storageClass);
}

void QvdcVosAppendObjectRequest::prepareRequest() { addQueryParam("position", position_); }
