/*
 * Reads the XML replies of ListParts and ListMultipartUploads into response fields. Both parsers
 * work on a local copy of the body, because rapidxml nodes point into the text they came from and
 * parsing may write to it; the copy is declared before the document so that it outlives it. A page
 * that says it is truncated but gives no marker to go on from is turned into an IO_ERROR after the
 * fields are filled.
 */
#include "core/object/response/qvdc_list_multipart_response.h"

#include <rapidxml/rapidxml.hpp>

#include <string>

#include "core/qvdc_utils.h"
#include "core/vev2_glog.h"

namespace {

using Node = rapidxml::xml_node<char>;

// The child's decimal value, or `current` when it is missing or not a number.
int32_t intChild(Node* root, const char* name, int32_t current) {
  int32_t value = 0;
  return QvoStrUtil::stoi(QvdcUtils::getXmlNodeValue(root, name), value) ? value : current;
}

}  // namespace

void QvdcListPartsInnerResponse::parseXml(const QvoSharedString& body) {
  std::string text = body ? *body : std::string();
  rapidxml::xml_document<char> doc;
  Node* root = parseReplyDocument(doc, text, "ListParts");
  if (root == nullptr) return;
  bucket_ = QvdcUtils::getXmlNodeValue(root, "Bucket");
  object_ = QvdcUtils::getXmlNodeValue(root, "Key");
  uploadId_ = QvdcUtils::getXmlNodeValue(root, "UploadId");
  maxParts_ = intChild(root, "MaxParts", maxParts_);
  nextPartNumberMarker_ = intChild(root, "NextPartNumberMarker", nextPartNumberMarker_);
  truncated_ = QvoStrUtil::isTrue(QvdcUtils::getXmlNodeValue(root, "IsTruncated"));
  partList_ = QvdcUtils::getPartList(root);
  // intChild keeps the old value when the element is missing, so this test relies on the marker
  // being negative before the parse. A marker of 0 is accepted.
  if (truncated_ && nextPartNumberMarker_ < 0) {
    setStatus(QvoStatusCode::IO_ERROR, QvoStrUtil::toPtr("ListParts: truncated page without NextPartNumberMarker"));
  }
}

void QvdcListMultipartUploadsInnerResponse::parseXml(const QvoSharedString& body) {
  std::string text = body ? *body : std::string();
  rapidxml::xml_document<char> doc;
  Node* root = parseReplyDocument(doc, text, "ListMultipartUploads");
  if (root == nullptr) return;
  bucket_ = QvdcUtils::getXmlNodeValue(root, "Bucket");
  keyMarker_ = QvdcUtils::getXmlNodeValue(root, "KeyMarker");
  uploadIdMarker_ = QvdcUtils::getXmlNodeValue(root, "UploadIdMarker");
  nextKeyMarker_ = QvdcUtils::getXmlNodeValue(root, "NextKeyMarker");
  nextUploadIdMarker_ = QvdcUtils::getXmlNodeValue(root, "NextUploadIdMarker");
  delimiter_ = QvdcUtils::getXmlNodeValue(root, "Delimiter");
  prefix_ = QvdcUtils::getXmlNodeValue(root, "Prefix");
  // Reset first, so that a reused response does not show an earlier limit. An unreadable
  // MaxUploads is only logged and leaves 0.
  maxUploads_ = 0;
  int64_t maxUploads = 0;
  if (QvoStrUtil::stoll(QvdcUtils::getXmlNodeValue(root, "MaxUploads"), maxUploads)) {
    maxUploads_ = maxUploads;
  } else {
    LOG(INFO) << "parseXml cannot parse maxUploads";
  }
  truncated_ = QvdcUtils::getTruncatedFromXml(root);
  uploadList_ = QvdcUtils::getUploadList(root);
  QvdcUtils::getCommonPrefix(root, commonPrefixes_);
  // Only the key marker is required; a missing NextUploadIdMarker does not fail the page.
  if (truncated_ && nextKeyMarker_->empty()) {
    setStatus(QvoStatusCode::IO_ERROR, QvoStrUtil::toPtr("ListMultipartUploads: truncated page without NextKeyMarker"));
  }
}
