#include "core/object/request/qvdc_copy_delete_request.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <set>
#include <string_view>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/qvdc_object_constants.h"
#include "core/object/qvdc_s3_utils.h"
#include "core/object/qvdc_vos_utils.h"
#include "core/qvdc_utils.h"
#include "core/vev2_glog.h"

namespace {

// System metadata that S3 replaces along with the user metadata.
constexpr std::string_view kS3ContentHeaders[] = {"content-type",     "content-encoding", "content-disposition",
                                                  "content-language", "cache-control",    "expires"};

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

void QvdcCopyObjectInnerRequest::setVersionId(const QvoSharedString& versionId) {
  versionId_ = versionId ? versionId : QvoStrUtil::toPtr();
  if (!QvoStrUtil::isEmpty(versionId)) addQueryParam(*VOS_VERSION_ID_KEY, versionId);
}

void QvdcCopyObjectInnerRequest::setMetadataDirective(bool flag) {
  metadataDirective_ = flag;
  metadataDirectiveSet_ = true;
}

void QvdcCopyObjectInnerRequest::implyMetadataDirective() {
  if (!metadataDirectiveSet_) metadataDirective_ = true;
}

void QvdcCopyObjectInnerRequest::setMetaInfo(const std::shared_ptr<QvoFileMetaInfo>& metaInfo) {
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  auto json = QvdcVosUtils::fileMetaInfoToJsonString(ctx, metaInfo);
  if (!ctx->isOk()) {
    LOG(ERROR) << "failed to encode meta info : " << QvoStrUtil::toPrint(ctx->getErrMsg());
    return;
  }
  if (QvoStrUtil::isEmpty(json)) return;
  implyMetadataDirective();
  setHeader(getObjectType() == QvdcObjectType::S3 ? *S3_META_TARVO_KEY : *VOS_META_TARVO_KEY, json);
}

void QvdcCopyObjectInnerRequest::setChecksum(const QvoSharedString& checksum) {
  if (QvoStrUtil::isEmpty(checksum)) return;
  implyMetadataDirective();
  // S3 keeps only "x-amz-meta-" user metadata, which its head reply reads back.
  setHeader(getObjectType() == QvdcObjectType::S3 ? *S3_CHECKSUM_CRC32_KEY : *VOS_CHECKSUM_CRC32_KEY, checksum);
}

void QvdcCopyObjectInnerRequest::addSourceMetadata(const QvoHttpHeaderMap& headReply) {
  std::set<std::string> own;
  for (const auto& [name, value] : getHeaders()) own.insert(lowerAscii(name));
  for (const auto& [name, value] : headReply) {
    std::string lower = lowerAscii(name);
    bool content = std::find(std::begin(kS3ContentHeaders), std::end(kS3ContentHeaders), lower) !=
                   std::end(kS3ContentHeaders);
    if (!content && lower.rfind("x-amz-meta-", 0) != 0) continue;
    if (own.count(lower) != 0) continue;
    setHeader(lower, value ? value : QvoStrUtil::toPtr());
  }
}

void QvdcVosCopyObjectRequest::setStorageClass(const QvoSharedString& storageClass) {
  if (!QvoStrUtil::isEmpty(storageClass)) setHeader(*VOS_STORAGE_CLASS_KEY, storageClass);
}

void QvdcVosCopyObjectRequest::prepareRequest() {
  setHeader("x-vos-copy-source", QvoStrUtil::toPtr("/" + *getSrcBucket() + "/" +
                                                   *QvdcVosUtils::encodeCopySource(getSrcObject())));
  if (isForbidOverwrite()) setHeader(*VOS_FORBIDDEN_OVERWRITE, QvoStrUtil::toPtr("true"));
  if (isTaggingDirective()) setHeader("x-vos-tagging-directive", QvoStrUtil::toPtr("Replace"));
  if (isMetadataDirective()) setHeader(*VOS_COPY_OBJECT_METADATA_DIRECTIVE, QvoStrUtil::toPtr("Replace"));
}

void QvdcS3CopyObjectRequest::setStorageClass(const QvoSharedString& storageClass) {
  if (!QvoStrUtil::isEmpty(storageClass)) setHeader(*S3_STORAGE_CLASS_KEY, storageClass);
}

void QvdcS3CopyObjectRequest::prepareRequest() {
  setHeader("x-amz-copy-source", QvoStrUtil::toPtr("/" + *getSrcBucket() + "/" +
                                                   *QvdcS3Utils::encodeCopySource(getSrcObject())));
  if (isMetadataDirective()) setHeader("x-amz-metadata-directive", QvoStrUtil::toPtr("REPLACE"));
}

void QvdcDeleteObjectInnerRequest::setVersionId(const QvoSharedString& versionId) {
  if (!QvoStrUtil::isEmpty(versionId)) addQueryParam(*VOS_VERSION_ID_KEY, versionId);
}

QvdcDeleteMultipleObjectsInnerRequest::QvdcDeleteMultipleObjectsInnerRequest() {
  setMethod(QvoHttpMethod::POST);
  addQueryParam("delete", QvoStrUtil::toPtr());
}

void QvdcDeleteMultipleObjectsInnerRequest::prepareRequest(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  auto objects = objects_ ? objects_ : std::make_shared<QvoObjectSummaryList>();
  auto body = QvdcUtils::buildDeleteMultipleObjectsXml(ctx, objects, deleteVersions_, quiet_ ? "true" : "false");
  if ((ctx && !ctx->isOk()) || body == nullptr) return;
  setHeader(*VOS_CONTENT_MD5, QvdcObjectUtils::contentMd5(body));
  setBody(body);
}

QvdcVosDeleteMultipleObjectsRequest::QvdcVosDeleteMultipleObjectsRequest() {
  setObjectType(QvdcObjectType::Vos);
  setHeader(*VOS_CONTENT_TYPE, QvoStrUtil::toPtr("application/x-www-form-urlencoded"));
}

void QvdcVosDeleteMultipleObjectsRequest::setEncodingType(const QvoSharedString& type) {
  setHeader(*VOS_ENCODING_TYPE, type ? type : QvoStrUtil::toPtr());
}

QvdcRestoreObjectInnerRequest::QvdcRestoreObjectInnerRequest() {
  setMethod(QvoHttpMethod::POST);
  addQueryParam("restore", QvoStrUtil::toPtr());
}

QvdcVosRestoreObjectRequest::QvdcVosRestoreObjectRequest() {
  setObjectType(QvdcObjectType::Vos);
  addQueryParam("restore", QvoStrUtil::toPtr());
}

void QvdcVosRestoreObjectRequest::prepareRequest() { setBody(QvdcVosUtils::buildRestoreObjectXml(getDays(), getTier())); }

void QvdcS3RestoreObjectRequest::prepareRequest() { setBody(QvdcS3Utils::buildRestoreObjectXml(getDays())); }
