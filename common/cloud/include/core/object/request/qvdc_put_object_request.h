// PutObject request messages: the dialect-neutral request and its vendor and S3 forms. Setters
// store their value and, in the dialect forms, write the header at once when the value is set.
#pragma once

#include <memory>

#include "core/object/qvdc_object_http_request.h"

class QvoFileMetaInfo;

class QvdcPutObjectInnerRequest : public QvdcObjectHttpRequest {
 public:
  QvdcPutObjectInnerRequest();
  ~QvdcPutObjectInnerRequest() override = default;

  virtual void setChecksum(const QvoSharedString& checksum);
  virtual void setStorageClass(const QvoSharedString& storageClass);
  virtual void setMetaInfo(const std::shared_ptr<QvoFileMetaInfo>& metaInfo);
  virtual void setForbidOverwrite(bool forbidOverwrite);
  const QvoSharedString& getChecksum() const { return checksum_; }
  const QvoSharedString& getStorageClass() const { return storageClass_; }
  const std::shared_ptr<QvoFileMetaInfo>& getMetaInfo() const { return metaInfo_; }
  bool isForbidOverwrite() const { return forbidOverwrite_; }
  void prepareRequest() {}

 private:
  QvoSharedString checksum_ = QvoStrUtil::toPtr();
  QvoSharedString storageClass_ = QvoStrUtil::toPtr();
  std::shared_ptr<QvoFileMetaInfo> metaInfo_;
  bool forbidOverwrite_ = false;
};

// Content-Type "text/plain"; checksum, storage class, file metadata and the no-overwrite guard
// as "x-vos-" headers.
class QvdcVosPutObjectRequest : public QvdcPutObjectInnerRequest {
 public:
  QvdcVosPutObjectRequest();
  void setChecksum(const QvoSharedString& checksum) override;
  void setStorageClass(const QvoSharedString& storageClass) override;
  void setMetaInfo(const std::shared_ptr<QvoFileMetaInfo>& metaInfo) override;
  void setForbidOverwrite(bool forbidOverwrite) override;
};

// Checksum, storage class and the file-metadata record (as "x-amz-meta-tarvo", the name the S3
// copy writes it under) as "x-amz-" headers; the guard is not sent.
class QvdcS3PutObjectRequest : public QvdcPutObjectInnerRequest {
 public:
  QvdcS3PutObjectRequest();
  void setChecksum(const QvoSharedString& checksum) override;
  void setStorageClass(const QvoSharedString& storageClass) override;
  void setMetaInfo(const std::shared_ptr<QvoFileMetaInfo>& metaInfo) override;
};

// Vendor AppendObject: POST with "append"; prepareRequest adds "position".
class QvdcVosAppendObjectRequest : public QvdcObjectHttpRequest {
 public:
  QvdcVosAppendObjectRequest();

  void setPosition(const QvoSharedString& position) { position_ = position ? position : QvoStrUtil::toPtr("0"); }
  const QvoSharedString& getPosition() const { return position_; }
  void setChecksum(const QvoSharedString& checksum);
  void setStorageClass(const QvoSharedString& storageClass);
  const QvoSharedString& getChecksum() const { return checksum_; }
  const QvoSharedString& getStorageClass() const { return storageClass_; }
  void prepareRequest();

 private:
  QvoSharedString position_ = QvoStrUtil::toPtr("0");
  QvoSharedString checksum_ = QvoStrUtil::toPtr();
  QvoSharedString storageClass_ = QvoStrUtil::toPtr();
};
