// Multipart upload responses. Replies whose document is required fail (3005) when the body is
// empty, not XML, an "Error" document (S3 may answer a completion or a part copy with HTTP 200
// and an error document), or lacks the upload id or ETag.
#pragma once

#include <cstdint>

#include "core/object/qvdc_object_http_response.h"

class QvdcInitiateMultipartUploadInnerResponse : public QvdcObjectHttpResponse {
 public:
  void parseXml(const QvoSharedString& body);
  const QvoSharedString& getBucket() const { return bucket_; }
  const QvoSharedString& getObject() const { return object_; }
  const QvoSharedString& getUploadId() const { return uploadId_; }

 private:
  QvoSharedString bucket_ = QvoStrUtil::toPtr();
  QvoSharedString object_ = QvoStrUtil::toPtr();
  QvoSharedString uploadId_ = QvoStrUtil::toPtr();
};

class QvdcVosInitiateMultipartUploadResponse : public QvdcInitiateMultipartUploadInnerResponse {};
class QvdcS3CreateMultipartUploadResponse : public QvdcInitiateMultipartUploadInnerResponse {};

class QvdcCompleteMultipartUploadInnerResponse : public QvdcObjectHttpResponse {
 public:
  virtual void parseXml(QvoHttpHeaderMap& headers) {}
  virtual void parseXml(const QvoSharedString& body) {}
  const QvoSharedString& getLocation() const { return location_; }
  const QvoSharedString& getBucket() const { return bucket_; }
  const QvoSharedString& getObject() const { return object_; }
  const QvoSharedString& getEtag() const { return etag_; }
  const QvoSharedString& getVersionId() const { return versionId_; }
  const QvoSharedString& getChecksumCrc64() const { return checksumCrc64_; }

 protected:
  // Reads Bucket, Key, ETag (unquoted when asked) and Location of the result document.
  void readResult(const QvoSharedString& body, bool unquoteEtag, bool readLocation);

  QvoSharedString location_ = QvoStrUtil::toPtr();
  QvoSharedString bucket_ = QvoStrUtil::toPtr();
  QvoSharedString object_ = QvoStrUtil::toPtr();
  QvoSharedString etag_ = QvoStrUtil::toPtr();
  QvoSharedString versionId_ = QvoStrUtil::toPtr();
  QvoSharedString checksumCrc64_ = QvoStrUtil::toPtr();
};

class QvdcVosCompleteMultipartUploadResponse : public QvdcCompleteMultipartUploadInnerResponse {
 public:
  void parseXml(QvoHttpHeaderMap& headers) override;
  void parseXml(const QvoSharedString& body) override;
};

// The ETag as received, quotes included; no location.
class QvdcS3CompleteMultipartUploadResponse : public QvdcCompleteMultipartUploadInnerResponse {
 public:
  using QvdcCompleteMultipartUploadInnerResponse::parseXml;
  void parseXml(const QvoSharedString& body) override;
};

class QvdcAbortMultipartUploadInnerResponse : public QvdcObjectHttpResponse {
 public:
  virtual void parseXml(QvoHttpHeaderMap& headers) {}
};

class QvdcVosAbortMultipartUploadResponse : public QvdcAbortMultipartUploadInnerResponse {};
class QvdcS3AbortMultipartUploadResponse : public QvdcAbortMultipartUploadInnerResponse {};

class QvdcUploadPartInnerResponse : public QvdcObjectHttpResponse {
 public:
  virtual void parseXml(QvoHttpHeaderMap& headers);
  const QvoSharedString& getEtag() const { return etag_; }
  const QvoSharedString& getChecksumCrc64() const { return checksumCrc64_; }

 protected:
  QvoSharedString etag_ = QvoStrUtil::toPtr();
  QvoSharedString checksumCrc64_ = QvoStrUtil::toPtr();
};

class QvdcVosUploadPartResponse : public QvdcUploadPartInnerResponse {
 public:
  void parseXml(QvoHttpHeaderMap& headers) override;
};

class QvdcS3UploadPartResponse : public QvdcUploadPartInnerResponse {
 public:
  void parseXml(QvoHttpHeaderMap& headers) override;
};

class QvdcUploadPartCopyInnerResponse : public QvdcObjectHttpResponse {
 public:
  virtual void parseXml(const QvoSharedString& body);
  const QvoSharedString& getEtag() const { return etag_; }
  int64_t getLastModifyTime() const { return lastModifyTime_; }

 private:
  QvoSharedString etag_ = QvoStrUtil::toPtr();
  int64_t lastModifyTime_ = 0;
};

class QvdcVosUploadPartCopyResponse : public QvdcUploadPartCopyInnerResponse {};
class QvdcS3UploadPartCopyResponse : public QvdcUploadPartCopyInnerResponse {};
