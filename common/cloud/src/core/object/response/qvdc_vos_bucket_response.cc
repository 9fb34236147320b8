#include "core/object/response/qvdc_vos_bucket_response.h"

#include <rapidxml/rapidxml.hpp>

#include <string>

#include "core/object/qvdc_vos_utils.h"
#include "core/qvdc_utils.h"

namespace {

using Headers = QvoHttpHeaderMap;
using Node = rapidxml::xml_node<char>;

QvoSharedString str(Headers& headers, const char* name) {
  return QvdcVosUtils::getHeaderStr(headers, name, QvoStrUtil::toPtr());
}

}  // namespace

void QvdcVosGetObjectTaggingResponse::parseXml(const QvoSharedString& body) {
  std::string text = body ? *body : std::string();
  rapidxml::xml_document<char> doc;
  Node* root = parseReplyDocument(doc, text, "GetObjectTagging");
  if (root == nullptr) return;
  tags_ = QvdcUtils::getObjectTaggingList(root);
}

void QvdcVosPutSymlinkResponse::parseXml(Headers& headers) {
  etag_ = str(headers, "ETag");
  versionId_ = str(headers, "x-vos-version-id");
}

void QvdcVosGetSymlinkResponse::parseXml(Headers& headers) {
  etag_ = str(headers, "ETag");
  versionId_ = str(headers, "x-vos-version-id");
  QvoSharedString decoded;
  if (QvdcUtils::urlDecode(str(headers, "x-vos-symlink-target"), decoded) == 0) target_ = decoded;
  modifyTime_ = QvdcVosUtils::getHeaderTimeStamp(headers, "Last-Modified");
}

void QvdcVosGetBucketInfoResponse::parseXml(const QvoSharedString& body) {
  std::string text = body ? *body : std::string();
  rapidxml::xml_document<char> doc;
  if (parseReplyDocument(doc, text, "GetBucketInfo") == nullptr) return;
  Node* info = doc.first_node("BucketInfo");
  Node* bucket = info != nullptr ? info->first_node("Bucket") : nullptr;
  if (bucket == nullptr) return;
  auto created = QvdcUtils::getXmlNodeValue(bucket, "CreationDate");
  if (!created->empty()) createTime_ = QvdcVosUtils::convertGMTtoTimeStamp(*created, "%Y-%m-%dT%H:%M:%E*SZ") * 1000;
  versioning_ = QvdcUtils::getXmlNodeValue(bucket, "Versioning");
  exEndpoint_ = QvdcUtils::getXmlNodeValue(bucket, "ExtranetEndpoint");
  inEndpoint_ = QvdcUtils::getXmlNodeValue(bucket, "IntranetEndpoint");
  dataLakeStorage_ = QvdcUtils::getXmlNodeValue(bucket, "DataLakeStorage");
  location_ = QvdcUtils::getXmlNodeValue(bucket, "Location");
  storageClass_ = QvdcUtils::getXmlNodeValue(bucket, "StorageClass");
  sseAlgorithm_ = QvdcUtils::getXmlNodeValue(bucket->first_node("ServerSideEncryptionRule"), "SSEAlgorithm");
}

void QvdcVosGetArchiveDirectReadResponse::parseXml(const QvoSharedString& body) {
  std::string text = body ? *body : std::string();
  rapidxml::xml_document<char> doc;
  Node* root = parseReplyDocument(doc, text, "GetArchiveDirectRead");
  if (root == nullptr) return;
  archiveDirectRead_ = QvoStrUtil::isTrue(QvdcUtils::getXmlNodeValue(root, "Enabled"));
}

void QvdcVosBatchCopyResponse::parseXml(const QvoSharedString& body) {
  std::string text = body ? *body : std::string();
  rapidxml::xml_document<char> doc;
  Node* root = parseReplyDocument(doc, text, "BatchCopy");
  if (root == nullptr) return;
  success_ = QvdcUtils::getBatchCopySuccessList(root);
  failed_ = QvdcUtils::getBatchCopyFailedList(root);
}
