// GetObject, HeadObject and GetObjectMeta responses.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/object/qvdc_object_http_response.h"

class QvoFileMetaInfo;

class QvdcGetObjectInnerResponse : public QvdcObjectHttpResponse {
 public:
  virtual void parseXml(QvoHttpHeaderMap& headers) {}
  // Checks the received bytes against "Content-Length" and records their count on the status.
  virtual void parseBodyView(std::string_view view) {}

  QvoSharedString getObjectData() { return getBody(); }
  std::span<char> getObjectDataView() const { return getBodyView(); }
  const QvoSharedString& getEtag() const { return etag_; }
  const QvoSharedString& getChecksumCrc64() const { return checksumCrc64_; }
  int64_t getSize() const { return size_; }
  const QvoSharedString& getVersionId() const { return versionId_; }
  const QvoSharedString& getContentRange() const { return contentRange_; }
  // True when "Content-Range" reads "bytes first-last/total" with `first` the given offset,
  // exactly `received` bytes and `last` the object's last byte: a short answer that ends the object.
  bool rangeEndsObject(int64_t offset, uint64_t received) const;
  int64_t getModifyTime() const { return modifyTime_; }

 protected:
  // The length check of both dialects; `code` and `dialect` name the failure.
  void checkLength(std::string_view view, int32_t code, const char* dialect);

  QvoSharedString etag_;
  QvoSharedString checksumCrc64_;
  int64_t size_ = 0;
  QvoSharedString versionId_;
  QvoSharedString contentRange_;
  int64_t modifyTime_ = 0;
};

class QvdcVosGetObjectResponse : public QvdcGetObjectInnerResponse {
 public:
  void parseXml(QvoHttpHeaderMap& headers) override;
  void parseBodyView(std::string_view view) override;
};

class QvdcS3GetObjectResponse : public QvdcGetObjectInnerResponse {
 public:
  void parseXml(QvoHttpHeaderMap& headers) override;
  void parseBodyView(std::string_view view) override;
};

class QvdcHeadObjectInnerResponse : public QvdcObjectHttpResponse {
 public:
  virtual bool isRestoreCompleted() const { return restoreState_ == 2; }
  virtual bool isRestoring() const { return restoreState_ == 1; }
  virtual bool isRestoreStarted() const { return restoreState_ != 0; }
  virtual bool isArchive() const;
  virtual bool isColdArchive() const;
  virtual bool isDeepColdArchive() const;
  virtual void parseXml(QvoHttpHeaderMap& headers) {}

  int64_t getLastModifyTime() const { return lastModifyTime_; }
  void setLastModifyTime(int64_t t) { lastModifyTime_ = t; }
  int64_t getSize() const { return size_; }
  void setSize(int64_t size) { size_ = size; }
  int32_t getRestoreState() const { return restoreState_; }
  void setRestoreState(int32_t state) { restoreState_ = state; }
  const QvoSharedString& getEtag() const { return etag_; }
  void setEtag(QvoSharedString v) { etag_ = std::move(v); }
  const QvoSharedString& getStorageClass() const { return storageClass_; }
  void setStorageClass(QvoSharedString v) { storageClass_ = std::move(v); }
  const QvoSharedString& getChecksumCrc32() const { return checksumCrc32_; }
  void setChecksumCrc32(QvoSharedString v) { checksumCrc32_ = std::move(v); }
  const QvoSharedString& getChecksumCrc64() const { return checksumCrc64_; }
  void setChecksumCrc64(QvoSharedString v) { checksumCrc64_ = std::move(v); }
  const QvoSharedString& getChecksumMd5() const { return checksumMd5_; }
  void setChecksumMd5(QvoSharedString v) { checksumMd5_ = std::move(v); }
  const QvoSharedString& getNextPosition() const { return nextPosition_; }
  void setNextPosition(QvoSharedString v) { nextPosition_ = std::move(v); }
  const QvoSharedString& getVersionId() const { return versionId_; }
  void setVersionId(QvoSharedString v) { versionId_ = std::move(v); }
  const QvoSharedString& getExpires() const { return expires_; }
  void setExpires(QvoSharedString v) { expires_ = std::move(v); }
  int32_t getObjectType() const { return objectType_; }
  const std::shared_ptr<QvoFileMetaInfo>& getMetaInfo() const { return metaInfo_; }
  void setMetaInfo(std::shared_ptr<QvoFileMetaInfo> v) { metaInfo_ = std::move(v); }

 protected:
  int64_t lastModifyTime_ = 0;
  int64_t size_ = 0;
  int32_t restoreState_ = 0;
  QvoSharedString etag_;
  QvoSharedString storageClass_;
  QvoSharedString checksumCrc32_;
  QvoSharedString checksumCrc64_;
  QvoSharedString checksumMd5_;
  QvoSharedString nextPosition_;
  QvoSharedString versionId_;
  QvoSharedString expires_;
  int32_t objectType_ = 0;
  std::shared_ptr<QvoFileMetaInfo> metaInfo_;
};

class QvdcVosHeadObjectResponse : public QvdcHeadObjectInnerResponse {
 public:
  void parseXml(QvoHttpHeaderMap& headers) override;
};

// Restore state bits: 1 in progress, 2 restored; only "GLACIER" counts as archive.
class QvdcS3HeadObjectResponse : public QvdcHeadObjectInnerResponse {
 public:
  bool isRestoreCompleted() const override { return (restoreState_ & 2) != 0; }
  bool isRestoring() const override { return (restoreState_ & 1) != 0; }
  bool isArchive() const override;
  void parseXml(QvoHttpHeaderMap& headers) override;
};

class QvdcVosGetObjectMetaResponse : public QvdcObjectHttpResponse {
 public:
  void parseXml(QvoHttpHeaderMap& headers);

  const QvoSharedString& getEtag() const { return etag_; }
  const QvoSharedString& getVersionId() const { return versionId_; }
  int64_t getModifyTime() const { return modifyTime_; }
  int64_t getSize() const { return size_; }
  const QvoSharedString& getStorageClass() const { return storageClass_; }
  const QvoSharedString& getChecksumCrc64() const { return checksumCrc64_; }

 private:
  QvoSharedString etag_;
  QvoSharedString versionId_;
  int64_t modifyTime_ = 0;
  int64_t size_ = 0;
  QvoSharedString storageClass_;
  QvoSharedString checksumCrc64_;
};
