#include "core/object/response/qvdc_copy_delete_response.h"

#include <rapidxml/rapidxml.hpp>

#include "core/object/qvdc_object_constants.h"
#include "core/object/qvdc_s3_utils.h"
#include "core/object/qvdc_vos_utils.h"

namespace {

using Headers = QvoHttpHeaderMap;

QvoSharedString str(Headers& headers, const std::string& name) {
  return QvdcObjectUtils::getHeaderStr(headers, name, QvoStrUtil::toPtr());
}

}  // namespace

void QvdcVosCopyObjectResponse::parseXml(Headers& headers) {
  size_ = QvdcVosUtils::getHeaderInt64(headers, "Content-Length");
  etag_ = str(headers, "ETag");
  checksumCrc32_ = str(headers, *VOS_CHECKSUM_CRC32_KEY);
  checksumCrc64_ = str(headers, "x-vos-hash-crc64ecma");
  lastModified_ = QvdcVosUtils::getHeaderTimeStamp(headers, "Last-Modified");
  versionId_ = str(headers, "x-vos-version-id");
}

void QvdcS3CopyObjectResponse::parseXml(Headers& headers) {
  size_ = QvdcS3Utils::getHeaderInt64(headers, "Content-Length");
  etag_ = str(headers, "ETag");
  checksumCrc32_ = str(headers, *S3_CHECKSUM_CRC32_KEY);
}

void QvdcVosDeleteObjectResponse::parseXml(Headers& headers) {
  deleteMarker_ = QvdcVosUtils::getHeaderBool(headers, "x-vos-delete-marker");
  versionId_ = str(headers, "x-vos-version-id");
}

void QvdcS3DeleteObjectResponse::parseXml(Headers& headers) {
  deleteMarker_ = QvdcS3Utils::getHeaderBool(headers, "x-amz-delete-marker");
  versionId_ = str(headers, "x-amz-version-id");
}

void QvdcDeleteMultipleObjectsInnerResponse::parseXml(const QvoSharedString& body) {
  std::string text = body ? *body : std::string();
  rapidxml::xml_document<char> doc;
  rapidxml::xml_node<char>* root = parseReplyDocument(doc, text, "DeleteMultipleObjects");
  if (root == nullptr) return;
  deleteResults_ = QvdcUtils::getDeleteResult(root);
  deleteErrors_ = QvdcUtils::getDeleteErrors(root);
}
