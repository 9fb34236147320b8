// Bucket listing requests: ListObjects, ListObjectsV2 and ListObjectVersions. Each set value
// becomes a query parameter; the vendor forms carry the encoding type as a header.
#pragma once

#include <cstdint>

#include "core/object/qvdc_object_http_request.h"

class QvdcListObjectsInnerRequest : public QvdcObjectHttpRequest {
 public:
  QvdcListObjectsInnerRequest() { setMethod(QvoHttpMethod::GET); }
  void setPrefix(const QvoSharedString& prefix);
  const QvoSharedString& getPrefix() const { return prefix_; }
  void setDelimter(const QvoSharedString& delimiter);
  const QvoSharedString& getDelimiter() const { return delimiter_; }
  void setMarker(const QvoSharedString& marker);
  const QvoSharedString& getMarker() const { return marker_; }
  void setMaxKeys(int32_t maxKeys);
  int32_t getMaxKeys() const { return maxKeys_; }
  void setVersions() { addQueryParam("versions", QvoStrUtil::toPtr()); }
  virtual void setEncodingType(const QvoSharedString& type) {}
  void prepareRequest() {}

 private:
  QvoSharedString prefix_ = QvoStrUtil::toPtr();
  QvoSharedString delimiter_ = QvoStrUtil::toPtr();
  QvoSharedString marker_ = QvoStrUtil::toPtr();
  int32_t maxKeys_ = 1000;
};

class QvdcListObjectsV2InnerRequest : public QvdcObjectHttpRequest {
 public:
  QvdcListObjectsV2InnerRequest();
  void setPrefix(const QvoSharedString& prefix);
  const QvoSharedString& getPrefix() const { return prefix_; }
  void setDelimiter(const QvoSharedString& delimiter);
  const QvoSharedString& getDelimiter() const { return delimiter_; }
  // Empty values are ignored.
  void setStartAfter(const QvoSharedString& startAfter);
  const QvoSharedString& getStartAfter() const { return startAfter_; }
  void setContinuationToken(const QvoSharedString& token);
  const QvoSharedString& getContinuationToken() const { return continuationToken_; }
  void setFetchOwner(bool fetchOwner);
  bool isFetchOwner() const { return fetchOwner_; }
  void setMaxKeys(int32_t maxKeys);
  int32_t getMaxKeys() const { return maxKeys_; }
  virtual void setEncodingType(const QvoSharedString& type) {}
  void prepareRequest() {}

 private:
  QvoSharedString prefix_ = QvoStrUtil::toPtr();
  QvoSharedString delimiter_ = QvoStrUtil::toPtr();
  QvoSharedString startAfter_ = QvoStrUtil::toPtr();
  QvoSharedString continuationToken_ = QvoStrUtil::toPtr();
  bool fetchOwner_ = false;
  int32_t maxKeys_ = 100;
};

class QvdcListObjectVersionsInnerRequest : public QvdcObjectHttpRequest {
 public:
  QvdcListObjectVersionsInnerRequest() { setMethod(QvoHttpMethod::GET); }
  void setPrefix(const QvoSharedString& prefix);
  const QvoSharedString& getPrefix() const { return prefix_; }
  void setDelimiter(const QvoSharedString& delimiter);
  const QvoSharedString& getDelimiter() const { return delimiter_; }
  void setKeyMarker(const QvoSharedString& marker);
  const QvoSharedString& getKeyMarker() const { return keyMarker_; }
  void setVersionIdMarker(const QvoSharedString& marker);
  const QvoSharedString& getVersionIdMarker() const { return versionIdMarker_; }
  void setMaxKeys(int32_t maxKeys);
  int32_t getMaxKeys() const { return maxKeys_; }
  void setVersions() { addQueryParam("versions", QvoStrUtil::toPtr()); }
  virtual void setEncodingType(const QvoSharedString& type) {}
  void prepareRequest() {}

 private:
  QvoSharedString prefix_ = QvoStrUtil::toPtr();
  QvoSharedString delimiter_ = QvoStrUtil::toPtr();
  QvoSharedString keyMarker_ = QvoStrUtil::toPtr();
  QvoSharedString versionIdMarker_ = QvoStrUtil::toPtr();
  int32_t maxKeys_ = 100;
};

// The vendor forms send the encoding type as the "encoding-type" header.
template <typename Inner>
class QvdcVosListRequest : public Inner {
 public:
  QvdcVosListRequest() { this->setObjectType(QvdcObjectType::Vos); }
  void setEncodingType(const QvoSharedString& type) override {
    this->setHeader("encoding-type", type ? type : QvoStrUtil::toPtr());
  }
};

template <typename Inner>
class QvdcS3ListRequest : public Inner {
 public:
  QvdcS3ListRequest() { this->setObjectType(QvdcObjectType::S3); }
};

class QvdcVosListObjectsRequest : public QvdcVosListRequest<QvdcListObjectsInnerRequest> {};
class QvdcS3ListObjectsRequest : public QvdcS3ListRequest<QvdcListObjectsInnerRequest> {};
class QvdcVosListObjectsV2Request : public QvdcVosListRequest<QvdcListObjectsV2InnerRequest> {};
class QvdcS3ListObjectsV2Request : public QvdcS3ListRequest<QvdcListObjectsV2InnerRequest> {};
class QvdcVosListObjectVersionsRequest : public QvdcVosListRequest<QvdcListObjectVersionsInnerRequest> {};
class QvdcS3ListObjectVersionsRequest : public QvdcS3ListRequest<QvdcListObjectVersionsInnerRequest> {};
