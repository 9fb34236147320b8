// Multipart upload requests: initiate (S3: create), complete, abort, upload part and upload part
// copy.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/object/qvdc_object_http_request.h"
#include "core/qvo_object_records.h"

class QvdcStoreHandleCtx;
class QvoFileMetaInfo;

class QvdcInitiateMultipartUploadInnerRequest : public QvdcObjectHttpRequest {
 public:
  QvdcInitiateMultipartUploadInnerRequest();
  virtual void setChecksum(const QvoSharedString& checksum) {}
  virtual void setStorageClass(const QvoSharedString& storageClass) {
    storageClass_ = storageClass ? storageClass : QvoStrUtil::toPtr();
  }
  virtual void setEncodingType(const QvoSharedString& type) {}
  virtual void setMetaInfo(const std::shared_ptr<QvoFileMetaInfo>& metaInfo) {}
  virtual void setForbidOverwrite(bool flag) { forbidOverwrite_ = flag; }
  virtual void prepareRequest() {}
  const QvoSharedString& getStorageClass() const { return storageClass_; }
  bool isForbidOverwrite() const { return forbidOverwrite_; }

 private:
  QvoSharedString storageClass_ = QvoStrUtil::toPtr();
  bool forbidOverwrite_ = false;
};

class QvdcVosInitiateMultipartUploadRequest : public QvdcInitiateMultipartUploadInnerRequest {
 public:
  QvdcVosInitiateMultipartUploadRequest() { setObjectType(QvdcObjectType::Vos); }
  void setChecksum(const QvoSharedString& checksum) override;
  // Sends the header even for an empty class.
  void setStorageClass(const QvoSharedString& storageClass) override;
  void setEncodingType(const QvoSharedString& type) override;
  void setMetaInfo(const std::shared_ptr<QvoFileMetaInfo>& metaInfo) override;
  void setForbidOverwrite(bool flag) override;
};

class QvdcS3CreateMultipartUploadRequest : public QvdcInitiateMultipartUploadInnerRequest {
 public:
  QvdcS3CreateMultipartUploadRequest() { setObjectType(QvdcObjectType::S3); }
  void setChecksum(const QvoSharedString& checksum) override;
  void setStorageClass(const QvoSharedString& storageClass) override;
};

class QvdcCompleteMultipartUploadInnerRequest : public QvdcObjectHttpRequest {
 public:
  QvdcCompleteMultipartUploadInnerRequest() { setMethod(QvoHttpMethod::POST); }
  void setUploadId(const QvoSharedString& id) { uploadId_ = id ? id : QvoStrUtil::toPtr(); }
  const QvoSharedString& getUploadId() const { return uploadId_; }
  void setParts(const QvoObjectPartInfoListPtr& parts) { parts_ = parts; }
  virtual void setEncodingType(const QvoSharedString& type) {}
  virtual void setForbidOverwrite(bool flag) { forbidOverwrite_ = flag; }
  bool isForbidOverwrite() const { return forbidOverwrite_; }
  // Adds "uploadId" and the part-list body. An empty upload id or part list, or a null part, is
  // refused with 4120 on ctx (no body then): the service would complete nothing or the wrong
  // upload.
  void prepareRequest(const std::shared_ptr<QvdcStoreHandleCtx>& ctx);

 private:
  QvoSharedString uploadId_ = QvoStrUtil::toPtr();
  QvoObjectPartInfoListPtr parts_;
  bool forbidOverwrite_ = false;
};

class QvdcVosCompleteMultipartUploadRequest : public QvdcCompleteMultipartUploadInnerRequest {
 public:
  QvdcVosCompleteMultipartUploadRequest() { setObjectType(QvdcObjectType::Vos); }
  void setEncodingType(const QvoSharedString& type) override;
  void setForbidOverwrite(bool flag) override;
};

class QvdcS3CompleteMultipartUploadRequest : public QvdcCompleteMultipartUploadInnerRequest {
 public:
  QvdcS3CompleteMultipartUploadRequest() { setObjectType(QvdcObjectType::S3); }
};

class QvdcAbortMultipartUploadInnerRequest : public QvdcObjectHttpRequest {
 public:
  QvdcAbortMultipartUploadInnerRequest() { setMethod(QvoHttpMethod::DELETE); }
  virtual void setUploadId(const QvoSharedString& id) { uploadId_ = id ? id : QvoStrUtil::toPtr(); }
  virtual const QvoSharedString& getUploadId() const { return uploadId_; }
  virtual void prepareRequest() { addQueryParam("uploadId", uploadId_); }

 private:
  QvoSharedString uploadId_ = QvoStrUtil::toPtr();
};

class QvdcVosAbortMultipartUploadRequest : public QvdcAbortMultipartUploadInnerRequest {
 public:
  QvdcVosAbortMultipartUploadRequest() { setObjectType(QvdcObjectType::Vos); }
};

class QvdcS3AbortMultipartUploadRequest : public QvdcAbortMultipartUploadInnerRequest {
 public:
  QvdcS3AbortMultipartUploadRequest() { setObjectType(QvdcObjectType::S3); }
};

class QvdcUploadPartInnerRequest : public QvdcObjectHttpRequest {
 public:
  QvdcUploadPartInnerRequest() { setMethod(QvoHttpMethod::PUT); }
  void setUploadId(const QvoSharedString& id);
  const QvoSharedString& getUploadId() const { return uploadId_; }
  void setPartNum(int32_t number);
  int32_t getPartNum() const { return partNum_; }
  virtual void setEncodingType(const QvoSharedString& type) {}
  void prepareRequest() {}

 private:
  int32_t partNum_ = 0;
  QvoSharedString uploadId_ = QvoStrUtil::toPtr();
};

class QvdcVosUploadPartRequest : public QvdcUploadPartInnerRequest {
 public:
  QvdcVosUploadPartRequest() { setObjectType(QvdcObjectType::Vos); }
  void setEncodingType(const QvoSharedString& type) override;
};

class QvdcS3UploadPartRequest : public QvdcUploadPartInnerRequest {
 public:
  QvdcS3UploadPartRequest() { setObjectType(QvdcObjectType::S3); }
};

// The destination is the request's own bucket and key.
class QvdcUploadPartCopyInnerRequest : public QvdcObjectHttpRequest {
 public:
  QvdcUploadPartCopyInnerRequest() { setMethod(QvoHttpMethod::PUT); }
  void setDstBucket(const QvoSharedString& bucket) { setBucket(bucket ? bucket : QvoStrUtil::toPtr()); }
  const QvoSharedString& getDstBucket() const { return getBucket(); }
  void setDstObject(const QvoSharedString& key) { setObject(key); }
  const QvoSharedString& getDstObject() const { return getObject(); }
  void setSrcBucket(const QvoSharedString& bucket) { srcBucket_ = bucket ? bucket : QvoStrUtil::toPtr(); }
  const QvoSharedString& getSrcBucket() const { return srcBucket_; }
  void setSrcObject(const QvoSharedString& key) { srcObject_ = key ? key : QvoStrUtil::toPtr(); }
  const QvoSharedString& getSrcObject() const { return srcObject_; }
  void setVersionId(const QvoSharedString& id) { versionId_ = id ? id : QvoStrUtil::toPtr(); }
  const QvoSharedString& getVersionId() const { return versionId_; }
  // Adds "uploadId" only when the id is not empty.
  void setUploadId(const QvoSharedString& id);
  const QvoSharedString& getUploadId() const { return uploadId_; }
  void setPartNumber(int32_t number);
  int32_t getPartNumber() const { return partNumber_; }
  const std::pair<int64_t, int64_t>& getRange() const { return range_; }

  virtual void setRange(int64_t first, int64_t last) { range_ = {first, last}; }
  virtual void setMatch(const QvoSharedString& value) {}
  virtual void setNoneMatch(const QvoSharedString& value) {}
  virtual void setUnmodifiedSince(const QvoSharedString& value) {}
  virtual void setModifiedSince(const QvoSharedString& value) {}
  virtual void prepareRequest() {}

 private:
  QvoSharedString srcBucket_ = QvoStrUtil::toPtr();
  QvoSharedString srcObject_ = QvoStrUtil::toPtr();
  std::pair<int64_t, int64_t> range_{0, 0};
  int32_t partNumber_ = 0;
  QvoSharedString uploadId_ = QvoStrUtil::toPtr();
  QvoSharedString versionId_ = QvoStrUtil::toPtr();
};

class QvdcVosUploadPartCopyRequest : public QvdcUploadPartCopyInnerRequest {
 public:
  QvdcVosUploadPartCopyRequest() { setObjectType(QvdcObjectType::Vos); }
  void setRange(int64_t first, int64_t last) override;
  void setMatch(const QvoSharedString& value) override;
  void setNoneMatch(const QvoSharedString& value) override;
  void setUnmodifiedSince(const QvoSharedString& value) override;
  void setModifiedSince(const QvoSharedString& value) override;
  void prepareRequest() override;
};

class QvdcS3UploadPartCopyRequest : public QvdcUploadPartCopyInnerRequest {
 public:
  QvdcS3UploadPartCopyRequest() { setObjectType(QvdcObjectType::S3); }
  void setRange(int64_t first, int64_t last) override;
  void prepareRequest() override;
};
