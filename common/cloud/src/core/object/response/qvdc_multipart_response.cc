#include "core/object/response/qvdc_multipart_response.h"

#include <rapidxml/rapidxml.hpp>

#include <string>

#include "core/object/qvdc_object_utils.h"
#include "core/qvdc_utils.h"

namespace {

using Headers = QvoHttpHeaderMap;
using Node = rapidxml::xml_node<char>;

QvoSharedString str(Headers& headers, const char* name) {
  return QvdcObjectUtils::getHeaderStr(headers, name, QvoStrUtil::toPtr());
}

}  // namespace

void QvdcInitiateMultipartUploadInnerResponse::parseXml(const QvoSharedString& body) {
  std::string text = body ? *body : std::string();
  rapidxml::xml_document<char> doc;
  Node* root = parseReplyDocument(doc, text, "InitiateMultipartUpload");
  if (root == nullptr) return;
  bucket_ = QvdcUtils::getXmlNodeValue(root, "Bucket");
  object_ = QvdcUtils::getXmlNodeValue(root, "Key");
  uploadId_ = QvdcUtils::getXmlNodeValue(root, "UploadId");
  if (uploadId_->empty()) {
    setStatus(QvoStatusCode::IO_ERROR, QvoStrUtil::toPtr("InitiateMultipartUpload: reply without UploadId"));
  }
}

void QvdcCompleteMultipartUploadInnerResponse::readResult(const QvoSharedString& body, bool unquoteEtag,
                                                          bool readLocation) {
  std::string text = body ? *body : std::string();
  rapidxml::xml_document<char> doc;
  Node* root = parseReplyDocument(doc, text, "CompleteMultipartUpload");
  if (root == nullptr) return;
  bucket_ = QvdcUtils::getXmlNodeValue(root, "Bucket");
  object_ = QvdcUtils::getXmlNodeValue(root, "Key");
  etag_ = QvdcUtils::getXmlNodeValue(root, "ETag");
  if (unquoteEtag) etag_ = QvoStrUtil::toPtr(QvdcUtils::stripQuotes(*etag_));
  if (readLocation) location_ = QvdcUtils::getXmlNodeValue(root, "Location");
  if (etag_->empty()) {
    setStatus(QvoStatusCode::IO_ERROR, QvoStrUtil::toPtr("CompleteMultipartUpload: reply without ETag"));
  }
}

void QvdcVosCompleteMultipartUploadResponse::parseXml(Headers& headers) {
  versionId_ = str(headers, "x-vos-version-id");
  checksumCrc64_ = str(headers, "x-vos-hash-crc64ecma");
}

void QvdcVosCompleteMultipartUploadResponse::parseXml(const QvoSharedString& body) { readResult(body, true, true); }

void QvdcS3CompleteMultipartUploadResponse::parseXml(const QvoSharedString& body) { readResult(body, false, false); }

void QvdcUploadPartInnerResponse::parseXml(Headers& headers) { etag_ = str(headers, "ETag"); }

void QvdcVosUploadPartResponse::parseXml(Headers& headers) {
  etag_ = str(headers, "ETag");
  checksumCrc64_ = str(headers, "x-vos-hash-crc64ecma");
}

void QvdcS3UploadPartResponse::parseXml(Headers& headers) { etag_ = str(headers, "ETag"); }

void QvdcUploadPartCopyInnerResponse::parseXml(const QvoSharedString& body) {
  std::string text = body ? *body : std::string();
  rapidxml::xml_document<char> doc;
  Node* root = parseReplyDocument(doc, text, "UploadPartCopy");
  if (root == nullptr) return;
  auto lastModified = QvdcUtils::getXmlNodeValue(root, "LastModified");
  lastModifyTime_ = QvdcUtils::convertGMTtoTimeStamp(*lastModified, "%Y-%m-%dT%H:%M:%E*SZ") * 1000;
  etag_ = QvoStrUtil::toPtr(QvdcUtils::stripQuotes(*QvdcUtils::getXmlNodeValue(root, "ETag")));
  if (etag_->empty()) setStatus(QvoStatusCode::IO_ERROR, QvoStrUtil::toPtr("UploadPartCopy: reply without ETag"));
}
