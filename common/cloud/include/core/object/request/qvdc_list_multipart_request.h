// ListParts and ListMultipartUploads requests.
#pragma once

#include <cstdint>

#include "core/object/qvdc_object_http_request.h"

// Requests that page through the parts of one multipart upload, or through the multipart uploads
// of a bucket. Each listing has a base class that keeps the paging values, and two thin subclasses
// whose constructors mark the request as Vos or S3. Values go in through the setters;
// prepareRequest is empty in both bases, so it completes nothing afterwards. Beyond that mark, the
// dialects differ in setEncodingType, which Vos overrides and S3 inherits as a no-op.
class QvdcListPartsInnerRequest : public QvdcObjectHttpRequest {
 public:
  QvdcListPartsInnerRequest() { setMethod(QvoHttpMethod::GET); }
  void setUploadId(const QvoSharedString& id);
  const QvoSharedString& getUploadId() const { return uploadId_; }
  void setPartNumMarker(int32_t marker);
  int32_t getPartNumMarker() const { return partNumMarker_; }
  void setMaxParts(int32_t maxParts);
  int32_t getMaxParts() const { return maxParts_; }
  virtual void setEncodingType(const QvoSharedString& type) {}
  // Not virtual: a subclass version would hide this one, and calls through the base type would
  // still do nothing.
  void prepareRequest() {}

 private:
  QvoSharedString uploadId_ = QvoStrUtil::toPtr();
  // What getMaxParts reports until setMaxParts is called; the constructor sets only the method and
  // writes no parameter for it.
  int32_t maxParts_ = 1000;
  int32_t partNumMarker_ = 0;
};

class QvdcVosListPartsRequest : public QvdcListPartsInnerRequest {
 public:
  QvdcVosListPartsRequest() { setObjectType(QvdcObjectType::Vos); }
  void setEncodingType(const QvoSharedString& type) override;
};

class QvdcS3ListPartsRequest : public QvdcListPartsInnerRequest {
 public:
  QvdcS3ListPartsRequest() { setObjectType(QvdcObjectType::S3); }
};

class QvdcListMultipartUploadsInnerRequest : public QvdcObjectHttpRequest {
 public:
  QvdcListMultipartUploadsInnerRequest();
  // Each adds its parameter only for a non-empty value.
  void setPrefix(const QvoSharedString& prefix);
  const QvoSharedString& getPrefix() const { return prefix_; }
  void setKeyMarker(const QvoSharedString& marker);
  const QvoSharedString& getKeyMarker() const { return keyMarker_; }
  void setUploadIdMarker(const QvoSharedString& marker);
  const QvoSharedString& getUploadIdMarker() const { return uploadIdMarker_; }
  void setDelimiter(const QvoSharedString& delimiter);
  const QvoSharedString& getDelimiter() const { return delimiter_; }
  void setMaxUploads(int32_t maxUploads);
  int32_t getMaxUploads() const { return maxUploads_; }
  // Callers holding the base type can call this for either dialect; an S3 request stays unchanged.
  virtual void setEncodingType(const QvoSharedString& type) {}
  void prepareRequest() {}

 private:
  // The four texts start as empty strings, not null.
  QvoSharedString prefix_ = QvoStrUtil::toPtr();
  QvoSharedString keyMarker_ = QvoStrUtil::toPtr();
  QvoSharedString uploadIdMarker_ = QvoStrUtil::toPtr();
  QvoSharedString delimiter_ = QvoStrUtil::toPtr();
  int32_t maxUploads_ = 0;
};

class QvdcVosListMultipartUploadsRequest : public QvdcListMultipartUploadsInnerRequest {
 public:
  QvdcVosListMultipartUploadsRequest() { setObjectType(QvdcObjectType::Vos); }
  void setEncodingType(const QvoSharedString& type) override;
};

class QvdcS3ListMultipartUploadsRequest : public QvdcListMultipartUploadsInnerRequest {
 public:
  QvdcS3ListMultipartUploadsRequest() { setObjectType(QvdcObjectType::S3); }
};
