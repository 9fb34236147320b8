// CopyObject, DeleteObject, DeleteMultipleObjects and RestoreObject requests.
#pragma once

#include <cstdint>
#include <memory>

#include "core/object/qvdc_object_http_request.h"
#include "core/qvo_object_summary.h"

class QvdcStoreHandleCtx;
class QvoFileMetaInfo;

// The destination is the request's own bucket and key.
class QvdcCopyObjectInnerRequest : public QvdcObjectHttpRequest {
 public:
  QvdcCopyObjectInnerRequest() { setMethod(QvoHttpMethod::PUT); }

  void setDstBucket(const QvoSharedString& bucket) { setBucket(bucket ? bucket : QvoStrUtil::toPtr()); }
  const QvoSharedString& getDstBucket() const { return getBucket(); }
  void setDstObject(const QvoSharedString& key) { setObject(key); }
  const QvoSharedString& getDstObject() const { return getObject(); }
  void setSrcBucket(const QvoSharedString& bucket) { srcBucket_ = bucket ? bucket : QvoStrUtil::toPtr(); }
  const QvoSharedString& getSrcBucket() const { return srcBucket_; }
  void setSrcObject(const QvoSharedString& key) { srcObject_ = key ? key : QvoStrUtil::toPtr(); }
  const QvoSharedString& getSrcObject() const { return srcObject_; }
  virtual void setStorageClass(const QvoSharedString& storageClass) {
    storageClass_ = storageClass ? storageClass : QvoStrUtil::toPtr();
  }
  const QvoSharedString& getStorageClass() const { return storageClass_; }
  // Adds "versionId" when the id is not empty.
  void setVersionId(const QvoSharedString& versionId);
  const QvoSharedString& getVersionId() const { return versionId_; }
  void setForbidOverwrite(bool flag) { forbidOverwrite_ = flag; }
  bool isForbidOverwrite() const { return forbidOverwrite_; }
  void setTaggingDirective(bool flag) { taggingDirective_ = flag; }
  bool isTaggingDirective() const { return taggingDirective_; }
  void setMetadataDirective(bool flag);
  bool isMetadataDirective() const { return metadataDirective_; }
  // New metadata or checksum for the copy; the first one written implies replacing the metadata
  // unless the directive was given explicitly.
  void setMetaInfo(const std::shared_ptr<QvoFileMetaInfo>& metaInfo);
  void setChecksum(const QvoSharedString& checksum);
  // S3 replaces the whole metadata set: adds the source's user metadata ("x-amz-meta-*") and
  // content headers from its HEAD reply, except the entries this request sets itself.
  void addSourceMetadata(const QvoHttpHeaderMap& headReply);
  virtual void prepareRequest() {}

 private:
  void implyMetadataDirective();

  QvoSharedString srcBucket_ = QvoStrUtil::toPtr();
  QvoSharedString srcObject_ = QvoStrUtil::toPtr();
  QvoSharedString storageClass_ = QvoStrUtil::toPtr();
  QvoSharedString versionId_ = QvoStrUtil::toPtr();
  bool forbidOverwrite_ = false;
  bool taggingDirective_ = false;
  bool metadataDirective_ = false;
  bool metadataDirectiveSet_ = false;
};

class QvdcVosCopyObjectRequest : public QvdcCopyObjectInnerRequest {
 public:
  QvdcVosCopyObjectRequest() { setObjectType(QvdcObjectType::Vos); }
  void setStorageClass(const QvoSharedString& storageClass) override;
  void prepareRequest() override;
};

// S3 keeps new user metadata only with "x-amz-metadata-directive: REPLACE", which drops every
// entry the request does not carry: the call sends it only together with the source's whole set
// (addSourceMetadata), and without a new value the metadata is copied.
class QvdcS3CopyObjectRequest : public QvdcCopyObjectInnerRequest {
 public:
  QvdcS3CopyObjectRequest() { setObjectType(QvdcObjectType::S3); }
  void setStorageClass(const QvoSharedString& storageClass) override;
  void prepareRequest() override;
};

class QvdcDeleteObjectInnerRequest : public QvdcObjectHttpRequest {
 public:
  QvdcDeleteObjectInnerRequest() { setMethod(QvoHttpMethod::DELETE); }
  void setVersionId(const QvoSharedString& versionId);
  void prepareRequest() {}
};

class QvdcVosDeleteObjectRequest : public QvdcDeleteObjectInnerRequest {
 public:
  QvdcVosDeleteObjectRequest() { setObjectType(QvdcObjectType::Vos); }
};

class QvdcS3DeleteObjectRequest : public QvdcDeleteObjectInnerRequest {
 public:
  QvdcS3DeleteObjectRequest() { setObjectType(QvdcObjectType::S3); }
};

class QvdcDeleteMultipleObjectsInnerRequest : public QvdcObjectHttpRequest {
 public:
  QvdcDeleteMultipleObjectsInnerRequest();

  void setObjects(const QvoObjectSummaryListPtr& objects) { objects_ = objects; }
  void setDeleteObjects(const QvoObjectSummaryListPtr& objects) { objects_ = objects; }
  const QvoObjectSummaryListPtr& getDeleteObjects() const { return objects_; }
  void setDeleteVersions(bool flag) { deleteVersions_ = flag; }
  bool isDeleteVersions() const { return deleteVersions_; }
  void setQuiet(bool flag) { quiet_ = flag; }
  bool isQuiet() const { return quiet_; }
  virtual void setEncodingType(const QvoSharedString& type) {}
  // Builds the body and its Content-MD5; a null entry sets 4120 on ctx and leaves no body.
  virtual void prepareRequest(const std::shared_ptr<QvdcStoreHandleCtx>& ctx);

 private:
  QvoObjectSummaryListPtr objects_;
  bool deleteVersions_ = false;
  bool quiet_ = true;
};

class QvdcVosDeleteMultipleObjectsRequest : public QvdcDeleteMultipleObjectsInnerRequest {
 public:
  QvdcVosDeleteMultipleObjectsRequest();
  void setEncodingType(const QvoSharedString& type) override;
};

class QvdcS3DeleteObjectsRequest : public QvdcDeleteMultipleObjectsInnerRequest {
 public:
  QvdcS3DeleteObjectsRequest() { setObjectType(QvdcObjectType::S3); }
};

class QvdcRestoreObjectInnerRequest : public QvdcObjectHttpRequest {
 public:
  QvdcRestoreObjectInnerRequest();
  void setDays(int32_t days) { days_ = days; }
  int32_t getDays() const { return days_; }
  void setTier(const QvoSharedString& tier) { tier_ = tier ? tier : QvoStrUtil::toPtr(); }
  const QvoSharedString& getTier() const { return tier_; }
  virtual void prepareRequest() {}

 private:
  int32_t days_ = 0;
  QvoSharedString tier_ = QvoStrUtil::toPtr();
};

class QvdcVosRestoreObjectRequest : public QvdcRestoreObjectInnerRequest {
 public:
  QvdcVosRestoreObjectRequest();
  void prepareRequest() override;
};

class QvdcS3RestoreObjectRequest : public QvdcRestoreObjectInnerRequest {
 public:
  QvdcS3RestoreObjectRequest() { setObjectType(QvdcObjectType::S3); }
  void prepareRequest() override;
};
