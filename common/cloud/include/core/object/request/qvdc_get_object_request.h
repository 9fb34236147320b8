// GetObject, HeadObject and GetObjectMeta requests.
#pragma once

#include <cstdint>
#include <utility>

#include "core/object/qvdc_object_http_request.h"

class QvdcGetObjectInnerRequest : public QvdcObjectHttpRequest {
 public:
  QvdcGetObjectInnerRequest() { setMethod(QvoHttpMethod::GET); }

  // Stores (offset, offset + length - 1) and sends "bytes=offset-last", or "bytes=offset-" when
  // offset and length are both 0.
  void setRange(int64_t offset, int64_t length);
  // Sends the text as "Range" unchanged; the stored pair stays.
  void setRangeHeader(const QvoSharedString& text);
  bool hasRange() const { return hasRange_; }
  const std::pair<int64_t, int64_t>& getRange() const { return range_; }
  void prepareRequest() {}

 private:
  bool hasRange_ = false;
  std::pair<int64_t, int64_t> range_{0, 0};
};

class QvdcVosGetObjectRequest : public QvdcGetObjectInnerRequest {
 public:
  QvdcVosGetObjectRequest() { setObjectType(QvdcObjectType::Vos); }
};

class QvdcS3GetObjectRequest : public QvdcGetObjectInnerRequest {
 public:
  QvdcS3GetObjectRequest() { setObjectType(QvdcObjectType::S3); }
};

class QvdcHeadObjectInnerRequest : public QvdcObjectHttpRequest {
 public:
  QvdcHeadObjectInnerRequest() { setMethod(QvoHttpMethod::HEAD); }
  // Adds "versionId" when the id is not empty.
  void setVersionId(const QvoSharedString& versionId);
  void prepareRequest() {}
};

class QvdcVosHeadObjectRequest : public QvdcHeadObjectInnerRequest {
 public:
  QvdcVosHeadObjectRequest() { setObjectType(QvdcObjectType::Vos); }
};

class QvdcS3HeadObjectRequest : public QvdcHeadObjectInnerRequest {
 public:
  QvdcS3HeadObjectRequest() { setObjectType(QvdcObjectType::S3); }
};

class QvdcVosGetObjectMetaRequest : public QvdcObjectHttpRequest {
 public:
  QvdcVosGetObjectMetaRequest();
  void setVersionId(const QvoSharedString& versionId);
  void prepareRequest() {}
};
