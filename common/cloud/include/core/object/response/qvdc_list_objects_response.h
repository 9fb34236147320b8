// Bucket listing replies: ListObjectsV2 and ListObjectVersions pages, and the dialect forms of
// the ListObjects page. A page that cannot be read, or a truncated page without the marker or
// token to go on from, fails the status (3005). When the reply says its keys are URL-encoded
// (EncodingType "url"), keys, prefixes and key markers are decoded.
#pragma once

#include <cstdint>

#include "core/object/qvdc_object_http_response.h"
#include "core/object/response/qvdc_list_objects_inner_response.h"
#include "core/qvo_object_summary.h"

class QvdcListObjectsV2InnerResponse : public QvdcObjectHttpResponse {
 public:
  void parseXml(const QvoSharedString& body);
  const QvoObjectSummaryListPtr& getObjectList() const { return objects_; }
  const QvoStringsPtr& getCommonPrefix() const { return commonPrefixes_; }
  bool isTruncated() const { return truncated_; }
  int64_t getMaxKeys() const { return maxKeys_; }
  int64_t getKeyCount() const { return keyCount_; }
  const QvoSharedString& getBucket() const { return bucket_; }
  const QvoSharedString& getPrefix() const { return prefix_; }
  const QvoSharedString& getDelimiter() const { return delimiter_; }
  const QvoSharedString& getContinuationToken() const { return continuationToken_; }
  const QvoSharedString& getNextContinuationToken() const { return nextContinuationToken_; }
  int64_t getSize() const { return static_cast<int64_t>(objects_->size() + commonPrefixes_->size()); }
  void clear();

 private:
  QvoObjectSummaryListPtr objects_ = std::make_shared<QvoObjectSummaryList>();
  QvoStringsPtr commonPrefixes_ = QvoStrUtil::makeStrings();
  bool truncated_ = false;
  int64_t maxKeys_ = 0;
  int64_t keyCount_ = 0;
  QvoSharedString bucket_;
  QvoSharedString prefix_;
  QvoSharedString delimiter_;
  QvoSharedString continuationToken_;
  QvoSharedString nextContinuationToken_;
};

class QvdcListObjectVersionsInnerResponse : public QvdcObjectHttpResponse {
 public:
  void parseXml(const QvoSharedString& body);
  const QvoObjectSummaryListPtr& getObjectList() const { return objects_; }
  const QvoStringsPtr& getCommonPrefix() const { return commonPrefixes_; }
  const QvoSharedString& getNextKeyMarker() const { return nextKeyMarker_; }
  const QvoSharedString& getNextVersionIdMarker() const { return nextVersionIdMarker_; }
  bool isTruncated() const { return truncated_; }
  int64_t getSize() const { return static_cast<int64_t>(objects_->size() + commonPrefixes_->size()); }
  void clear();

 private:
  QvoObjectSummaryListPtr objects_ = std::make_shared<QvoObjectSummaryList>();
  QvoStringsPtr commonPrefixes_ = QvoStrUtil::makeStrings();
  QvoSharedString nextKeyMarker_;
  QvoSharedString nextVersionIdMarker_;
  bool truncated_ = false;
};

class QvdcVosListObjectsV2Response : public QvdcListObjectsV2InnerResponse {};
class QvdcS3ListObjectsV2Response : public QvdcListObjectsV2InnerResponse {};
class QvdcVosListObjectVersionsResponse : public QvdcListObjectVersionsInnerResponse {};
class QvdcS3ListObjectVersionsResponse : public QvdcListObjectVersionsInnerResponse {};
class QvdcVosListObjectsResponse : public QvdcListObjectsInnerResponse {};
class QvdcS3ListObjectsResponse : public QvdcListObjectsInnerResponse {};
