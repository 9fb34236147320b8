#include "core/object/response/qvdc_copy_delete_response.h"

#include <rapidxml/rapidxml.hpp>

#include "core/object/qvdc_object_constants.h"
#include "core/qvcom_xml_reply.h"
#include "core/object/qvdc_s3_utils.h"
#include "core/object/qvdc_vos_utils.h"

namespace {

using Headers = QvoHttpHeaderMap;

QvoSharedString str(Headers& headers, const std::string& name) {
  return QvdcObjectUtils::getHeaderStr(headers, name, QvoStrUtil::toPtr());
}

}  // namespace

void QvdcCopyObjectInnerResponse::readBodyEtag(const QvoSharedString& body) {
  if (!QvoStrUtil::isEmpty(etag_) || QvoStrUtil::isEmpty(body) || body->find("<CopyObjectResult") == std::string::npos)
    return;
  std::string text = *body;
  rapidxml::xml_document<char> doc;
  try {
    QvcomXmlReply::parse(doc, text.data());
  } catch (const rapidxml::parse_error&) {
    return;
  }
  rapidxml::xml_node<char>* root = doc.first_node("CopyObjectResult");
  if (root == nullptr) return;
  auto etag = QvdcObjectUtils::getXmlNodeValue(root, "ETag");
  if (QvoStrUtil::isEmpty(etag)) return;
  std::string value = *etag;
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  etag_ = QvoStrUtil::moveToPtr(std::move(value));
}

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
