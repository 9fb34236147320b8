// PutObject and AppendObject responses: ETag, version id, CRC-64 and the next append position
// read from the reply headers.
#pragma once

#include "core/object/qvdc_object_http_response.h"

class QvdcPutObjectInnerResponse : public QvdcObjectHttpResponse {
 public:
  virtual void parseXml(QvoHttpHeaderMap& headers) {}

  void setEtag(QvoSharedString etag) { etag_ = std::move(etag); }
  const QvoSharedString& getEtag() const { return etag_; }
  void setVersionId(QvoSharedString versionId) { versionId_ = std::move(versionId); }
  const QvoSharedString& getVersionId() const { return versionId_; }
  void setChecksumCrc64(QvoSharedString checksum) { checksumCrc64_ = std::move(checksum); }
  const QvoSharedString& getChecksumCrc64() const { return checksumCrc64_; }

 private:
  QvoSharedString etag_;
  QvoSharedString versionId_;
  QvoSharedString checksumCrc64_;
};

class QvdcVosPutObjectResponse : public QvdcPutObjectInnerResponse {
 public:
  void parseXml(QvoHttpHeaderMap& headers) override;
};

// Reads only the ETag.
class QvdcS3PutObjectResponse : public QvdcPutObjectInnerResponse {
 public:
  void parseXml(QvoHttpHeaderMap& headers) override;
};

class QvdcVosAppendObjectResponse : public QvdcObjectHttpResponse {
 public:
  void parseXml(QvoHttpHeaderMap& headers);

  const QvoSharedString& getEtag() const { return etag_; }
  int64_t getSize() const { return size_; }
  int64_t getNextPosition() const { return nextPosition_; }
  const QvoSharedString& getChecksumCrc64() const { return checksumCrc64_; }

 private:
  QvoSharedString etag_;
  int64_t size_ = 0;
  int64_t nextPosition_ = 0;
  QvoSharedString checksumCrc64_;
};
