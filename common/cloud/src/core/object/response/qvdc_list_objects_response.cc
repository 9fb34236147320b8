/*
 * Reads ListObjectsV2 and ListObjectVersions replies through rapidxml. Each parse overwrites the
 * page fields but appends objects and prefixes to the existing lists, so pages can be collected,
 * or kept apart by calling clear() between them. List sizes are noted before appending, so that
 * URL decoding touches just the new entries. A truncated page without a marker or token for the
 * next request becomes an IO_ERROR, with the parsed entries left in place.
 */
#include "core/object/response/qvdc_list_objects_response.h"

#include <rapidxml/rapidxml.hpp>

#include <string>

#include "core/qvdc_utils.h"
#include "core/vev2_glog.h"

namespace {

using Node = rapidxml::xml_node<char>;

bool urlEncoded(Node* root) {
  return QvoStrUtil::equalsIgnoreCase(*QvdcUtils::getXmlNodeValue(root, "EncodingType"), "url");
}

// Decodes in place; a text that does not decode stays as sent.
void decode(QvoSharedString& text) {
  QvoSharedString decoded;
  if (text != nullptr && QvdcUtils::urlDecode(text, decoded) == 0) text = decoded;
}

// Starts at the given indexes because decoding twice would damage a name: a%2525 becomes a%25, and
// a second pass would make it a%. With 2 objects held and 3 added, indexes 2 to 4 are decoded.
void decodeEntries(const QvoObjectSummaryListPtr& objects, size_t from, const QvoStringsPtr& prefixes, size_t pfrom) {
  for (size_t i = from; i < objects->size(); ++i) {
    auto key = objects->at(i)->getKey();
    decode(key);
    objects->at(i)->setKey(key);
  }
  for (size_t i = pfrom; i < prefixes->size(); ++i) decode(prefixes->at(i));
}

int64_t int64Child(Node* root, const char* name, const char* what) {
  int64_t value = 0;
  if (QvoStrUtil::stoll(QvdcUtils::getXmlNodeValue(root, name), value)) return value;
  // A missing or unreadable number is logged and counts as 0; it does not fail the page.
  LOG(INFO) << "parseXml cannot parse " << what;
  return 0;
}

}  // namespace

void QvdcListObjectsV2InnerResponse::parseXml(const QvoSharedString& body) {
  std::string text = body ? *body : std::string();
  rapidxml::xml_document<char> doc;
  Node* root = parseReplyDocument(doc, text, "ListObjectsV2");
  if (root == nullptr) return;
  bucket_ = QvdcUtils::getXmlNodeValue(root, "Name");
  prefix_ = QvdcUtils::getXmlNodeValue(root, "Prefix");
  delimiter_ = QvdcUtils::getXmlNodeValue(root, "Delimiter");
  maxKeys_ = int64Child(root, "MaxKeys", "maxKeys");
  keyCount_ = int64Child(root, "KeyCount", "keyCount");
  truncated_ = QvdcUtils::getTruncatedFromXml(root);
  continuationToken_ = QvdcUtils::getXmlNodeValue(root, "ContinuationToken");
  nextContinuationToken_ = QvdcUtils::getXmlNodeValue(root, "NextContinuationToken");
  // Must be read before the lists grow, or decodeEntries would skip the new entries.
  const size_t objectsBefore = objects_->size();
  const size_t prefixesBefore = commonPrefixes_->size();
  QvdcUtils::getObjectList(root, objects_);
  QvdcUtils::getCommonPrefix(root, commonPrefixes_);
  // The continuation tokens are left as sent, since they go back to the server unchanged and are
  // not names.
  if (urlEncoded(root)) {
    decode(prefix_);
    decode(delimiter_);
    decodeEntries(objects_, objectsBefore, commonPrefixes_, prefixesBefore);
  }
  // Without a token the caller could not ask for the rest, and the listing would look complete or
  // start over.
  if (truncated_ && nextContinuationToken_->empty()) {
    setStatus(QvoStatusCode::IO_ERROR, QvoStrUtil::toPtr("ListObjectsV2: truncated page without NextContinuationToken"));
  }
}

void QvdcListObjectsV2InnerResponse::clear() {
  objects_->clear();
  commonPrefixes_->clear();
}

void QvdcListObjectVersionsInnerResponse::parseXml(const QvoSharedString& body) {
  std::string text = body ? *body : std::string();
  rapidxml::xml_document<char> doc;
  Node* root = parseReplyDocument(doc, text, "ListObjectVersions");
  if (root == nullptr) return;
  truncated_ = QvdcUtils::getTruncatedFromXml(root);
  nextVersionIdMarker_ = QvdcUtils::getXmlNodeValue(root, "NextVersionIdMarker");
  nextKeyMarker_ = QvdcUtils::getXmlNodeValue(root, "NextKeyMarker");
  const size_t objectsBefore = objects_->size();
  const size_t prefixesBefore = commonPrefixes_->size();
  // Both calls append to the same list, versions first and delete markers after them; the size
  // taken above covers both groups for decoding.
  QvdcUtils::getObjectListWithKey(root, objects_, "Version");
  QvdcUtils::getObjectListWithKey(root, objects_, "DeleteMarker");
  QvdcUtils::getCommonPrefix(root, commonPrefixes_);
  if (urlEncoded(root)) {
    // This marker is an object key and is encoded like one, whereas the version id marker is kept
    // as sent.
    decode(nextKeyMarker_);
    decodeEntries(objects_, objectsBefore, commonPrefixes_, prefixesBefore);
  }
  if (truncated_ && nextKeyMarker_->empty()) {
    setStatus(QvoStatusCode::IO_ERROR, QvoStrUtil::toPtr("ListObjectVersions: truncated page without NextKeyMarker"));
  }
}

void QvdcListObjectVersionsInnerResponse::clear() {
  objects_->clear();
  commonPrefixes_->clear();
  // The markers are reset together with the lists, so a cleared response no longer points to a
  // later page. The V2 clear() leaves its tokens alone.
  nextKeyMarker_ = QvoStrUtil::toPtr();
  nextVersionIdMarker_ = QvoStrUtil::toPtr();
}
