#include "core/object/request/qvdc_vos_bucket_request.h"

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/qvdc_object_constants.h"
#include "core/object/qvdc_vos_utils.h"
#include "core/qvdc_utils.h"
#include "core/vev2_glog.h"

namespace {

void vendorRequest(QvdcObjectHttpRequest& request, QvoHttpMethod method, const std::string& subResource) {
  request.setObjectType(QvdcObjectType::Vos);
  request.setMethod(method);
  request.addQueryParam(subResource, QvoStrUtil::toPtr());
}

}  // namespace

QvdcVosGetObjectTaggingRequest::QvdcVosGetObjectTaggingRequest() {
  vendorRequest(*this, QvoHttpMethod::GET, *VOS_OBJECT_TAGGING);
}

QvdcVosPutObjectTaggingRequest::QvdcVosPutObjectTaggingRequest() {
  vendorRequest(*this, QvoHttpMethod::PUT, *VOS_OBJECT_TAGGING);
}

void QvdcVosPutObjectTaggingRequest::setTagPair(const QvoStringPairMapPtr& tags) {
  if (tags == nullptr) return;
  for (const auto& [key, value] : *tags) {
    if (QvoStrUtil::isEmpty(key) || QvoStrUtil::isEmpty(value)) continue;
    tags_->emplace(QvdcVosUtils::urlEncode(key, ""), QvdcVosUtils::urlEncode(value, ""));
  }
}

void QvdcVosPutObjectTaggingRequest::prepareRequest() { setBody(QvdcUtils::buildPutObjectTaggingXml(tags_)); }

QvdcVosDeleteObjectTaggingRequest::QvdcVosDeleteObjectTaggingRequest() {
  vendorRequest(*this, QvoHttpMethod::DELETE, *VOS_OBJECT_TAGGING);
}

QvdcVosPutSymlinkRequest::QvdcVosPutSymlinkRequest() { vendorRequest(*this, QvoHttpMethod::PUT, *VOS_SYMLINK); }

void QvdcVosPutSymlinkRequest::setStorageClass(const QvoSharedString& storageClass) {
  storageClass_ = storageClass ? storageClass : QvoStrUtil::toPtr();
  if (!QvoStrUtil::isEmpty(storageClass)) setHeader(*VOS_STORAGE_CLASS_KEY, storageClass);
}

void QvdcVosPutSymlinkRequest::setMetaInfo(const std::shared_ptr<QvoFileMetaInfo>& metaInfo) {
  if (metaInfo == nullptr) return;
  metaInfo_ = metaInfo;
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  auto json = QvdcVosUtils::fileMetaInfoToJsonString(ctx, metaInfo);
  if (!ctx->isOk()) {
    LOG(ERROR) << "failed to encode meta info : " << QvoStrUtil::toPrint(ctx->getErrMsg());
    return;
  }
  if (!QvoStrUtil::isEmpty(json)) setHeader(*VOS_META_TARVO_KEY, json);
}

void QvdcVosPutSymlinkRequest::prepareRequest() {
  setHeader(*VOS_SYMLINK_TARGET, QvdcVosUtils::encodeSymlinkTarget(target_));
  if (forbidOverwrite_) setHeader(*VOS_FORBIDDEN_OVERWRITE, QvoStrUtil::toPtr("true"));
}

QvdcVosGetSymlinkRequest::QvdcVosGetSymlinkRequest() { vendorRequest(*this, QvoHttpMethod::GET, *VOS_SYMLINK); }

void QvdcVosGetSymlinkRequest::setVersionId(const QvoSharedString& versionId) {
  if (!QvoStrUtil::isEmpty(versionId)) addQueryParam(*VOS_VERSION_ID_KEY, versionId);
}

QvoSharedString QvdcVosGetSymlinkRequest::getVersionId() const { return getQueryParam(*VOS_VERSION_ID_KEY); }

QvdcVosPrefixLinkRequest::QvdcVosPrefixLinkRequest() { vendorRequest(*this, QvoHttpMethod::PUT, *VOS_SYMLINK); }

void QvdcVosPrefixLinkRequest::prepareRequest() {
  setHeader(*VOS_SYMLINK_TARGET, QvdcVosUtils::encodeCopySource(srcObject_));
}

QvdcVosGetBucketInfoRequest::QvdcVosGetBucketInfoRequest() {
  vendorRequest(*this, QvoHttpMethod::GET, "bucketInfo");
}

QvdcVosPutArchiveDirectReadRequest::QvdcVosPutArchiveDirectReadRequest() {
  vendorRequest(*this, QvoHttpMethod::PUT, *VOS_ARCHIVE_DIRECT_READ);
}

void QvdcVosPutArchiveDirectReadRequest::prepareRequest() {
  setBody(QvdcVosUtils::buildPutArchiveDirectReadXml(archiveDirectRead_));
}

QvdcVosGetArchiveDirectReadRequest::QvdcVosGetArchiveDirectReadRequest() {
  vendorRequest(*this, QvoHttpMethod::GET, *VOS_ARCHIVE_DIRECT_READ);
}

QvdcVosBatchCopyRequest::QvdcVosBatchCopyRequest() {
  vendorRequest(*this, QvoHttpMethod::POST, "copy");
  setHeader(*VOS_CONTENT_TYPE, QvoStrUtil::toPtr("application/x-www-form-urlencoded"));
}

void QvdcVosBatchCopyRequest::prepareRequest() {
  auto body = QvdcVosUtils::buildBatchCopyObjectsXml(pairs_);
  setHeader(*VOS_CONTENT_MD5, QvdcVosUtils::contentMd5(body));
  setBody(body);
}
