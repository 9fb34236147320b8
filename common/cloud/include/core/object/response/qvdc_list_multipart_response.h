// ListParts and ListMultipartUploads replies. A reply that cannot be read, or a truncated page
// that names no marker to go on from, fails the status (3005) so no caller pages forever or
// takes a partial listing for a whole one.
#pragma once

#include <cstdint>

#include "core/object/qvdc_object_http_response.h"
#include "core/qvo_object_records.h"

class QvdcListPartsInnerResponse : public QvdcObjectHttpResponse {
 public:
  virtual void parseXml(const QvoSharedString& body);
  const QvoSharedString& getBucket() const { return bucket_; }
  const QvoSharedString& getObject() const { return object_; }
  const QvoSharedString& getUploadId() const { return uploadId_; }
  const QvoObjectPartInfoListPtr& getPartList() const { return partList_; }
  int32_t getNextPartNumberMarker() const { return nextPartNumberMarker_; }
  int32_t getMaxParts() const { return maxParts_; }
  bool isTruncated() const { return truncated_; }

 private:
  QvoObjectPartInfoListPtr partList_;
  QvoSharedString bucket_ = QvoStrUtil::toPtr();
  QvoSharedString object_ = QvoStrUtil::toPtr();
  QvoSharedString uploadId_ = QvoStrUtil::toPtr();
  int32_t nextPartNumberMarker_ = -1;
  int32_t maxParts_ = -1;
  bool truncated_ = false;
};

class QvdcVosListPartsResponse : public QvdcListPartsInnerResponse {};
class QvdcS3ListPartsResponse : public QvdcListPartsInnerResponse {};

class QvdcListMultipartUploadsInnerResponse : public QvdcObjectHttpResponse {
 public:
  void parseXml(const QvoSharedString& body);
  const QvoObjectListPartResultListPtr& getUploadList() const { return uploadList_; }
  const QvoStringsPtr& getCommonPrefix() const { return commonPrefixes_; }
  const QvoSharedString& getBucket() const { return bucket_; }
  const QvoSharedString& getKeyMarker() const { return keyMarker_; }
  const QvoSharedString& getUploadIdMarker() const { return uploadIdMarker_; }
  const QvoSharedString& getNextKeyMarker() const { return nextKeyMarker_; }
  const QvoSharedString& getNextUploadIdMarker() const { return nextUploadIdMarker_; }
  const QvoSharedString& getDelimiter() const { return delimiter_; }
  const QvoSharedString& getPrefix() const { return prefix_; }
  int64_t getMaxUploads() const { return maxUploads_; }
  bool isTruncated() const { return truncated_; }

 private:
  QvoObjectListPartResultListPtr uploadList_;
  QvoStringsPtr commonPrefixes_ = QvoStrUtil::makeStrings();
  QvoSharedString bucket_ = QvoStrUtil::toPtr();
  QvoSharedString keyMarker_ = QvoStrUtil::toPtr();
  QvoSharedString uploadIdMarker_ = QvoStrUtil::toPtr();
  QvoSharedString nextKeyMarker_ = QvoStrUtil::toPtr();
  QvoSharedString nextUploadIdMarker_ = QvoStrUtil::toPtr();
  QvoSharedString delimiter_ = QvoStrUtil::toPtr();
  QvoSharedString prefix_ = QvoStrUtil::toPtr();
  int64_t maxUploads_ = 0;
  bool truncated_ = false;
};

class QvdcVosListMultipartUploadsResponse : public QvdcListMultipartUploadsInnerResponse {};
class QvdcS3ListMultipartUploadsResponse : public QvdcListMultipartUploadsInnerResponse {};
