// Vendor-only requests: object tagging, symlinks and prefix links, bucket information, the
// archive-direct-read switch and batch copy.
#pragma once

#include <memory>

#include "core/object/qvdc_object_http_request.h"

class QvoFileMetaInfo;

class QvdcVosGetObjectTaggingRequest : public QvdcObjectHttpRequest {
 public:
  QvdcVosGetObjectTaggingRequest();
  void prepareRequest() {}
};

class QvdcVosPutObjectTaggingRequest : public QvdcObjectHttpRequest {
 public:
  QvdcVosPutObjectTaggingRequest();
  // Adds the pairs with a non-empty key and value, both percent-encoded; a key already held
  // keeps its first value.
  void setTagPair(const QvoStringPairMapPtr& tags);
  const QvoStringPairMapPtr& getTagPair() const { return tags_; }
  void prepareRequest();

 private:
  QvoStringPairMapPtr tags_ = std::make_shared<QvoStringPairMap>();
};

class QvdcVosDeleteObjectTaggingRequest : public QvdcObjectHttpRequest {
 public:
  QvdcVosDeleteObjectTaggingRequest();
  void prepareRequest() {}
};

class QvdcVosPutSymlinkRequest : public QvdcObjectHttpRequest {
 public:
  QvdcVosPutSymlinkRequest();
  void setTarget(const QvoSharedString& target) { target_ = target ? target : QvoStrUtil::toPtr(); }
  const QvoSharedString& getTarget() const { return target_; }
  void setStorageClass(const QvoSharedString& storageClass);
  const QvoSharedString& getStorageClass() const { return storageClass_; }
  void setMetaInfo(const std::shared_ptr<QvoFileMetaInfo>& metaInfo);
  const std::shared_ptr<QvoFileMetaInfo>& getMetaInfo() const { return metaInfo_; }
  void setForbidOverwrite(bool flag) { forbidOverwrite_ = flag; }
  bool isForbidOverwrite() const { return forbidOverwrite_; }
  void prepareRequest();

 private:
  bool forbidOverwrite_ = false;
  std::shared_ptr<QvoFileMetaInfo> metaInfo_;
  QvoSharedString storageClass_ = QvoStrUtil::toPtr();
  QvoSharedString target_ = QvoStrUtil::toPtr();
};

class QvdcVosGetSymlinkRequest : public QvdcObjectHttpRequest {
 public:
  QvdcVosGetSymlinkRequest();
  void setVersionId(const QvoSharedString& versionId);
  QvoSharedString getVersionId() const;
  void prepareRequest() {}
};

// A symlink at the destination key pointing to the source key, in one bucket.
class QvdcVosPrefixLinkRequest : public QvdcObjectHttpRequest {
 public:
  QvdcVosPrefixLinkRequest();
  void setSrcBucket(const QvoSharedString& bucket) { setBucket(bucket ? bucket : QvoStrUtil::toPtr()); }
  const QvoSharedString& getSrcBucket() const { return getBucket(); }
  void setDstBucket(const QvoSharedString& bucket) { setBucket(bucket ? bucket : QvoStrUtil::toPtr()); }
  const QvoSharedString& getDstBucket() const { return getBucket(); }
  void setSrcObject(const QvoSharedString& key) { srcObject_ = key ? key : QvoStrUtil::toPtr(); }
  const QvoSharedString& getSrcObject() const { return srcObject_; }
  void setDstObject(const QvoSharedString& key) { setObject(key); }
  const QvoSharedString& getDstObject() const { return getObject(); }
  void prepareRequest();

 private:
  QvoSharedString srcObject_ = QvoStrUtil::toPtr();
};

class QvdcVosGetBucketInfoRequest : public QvdcObjectHttpRequest {
 public:
  QvdcVosGetBucketInfoRequest();
  void prepareRequest() {}
};

class QvdcVosPutArchiveDirectReadRequest : public QvdcObjectHttpRequest {
 public:
  QvdcVosPutArchiveDirectReadRequest();
  void setArchiveDirectRead(bool flag) { archiveDirectRead_ = flag; }
  bool getArchiveDirectRead() const { return archiveDirectRead_; }
  void prepareRequest();

 private:
  bool archiveDirectRead_ = false;
};

class QvdcVosGetArchiveDirectReadRequest : public QvdcObjectHttpRequest {
 public:
  QvdcVosGetArchiveDirectReadRequest();
  void prepareRequest() {}
};

class QvdcVosBatchCopyRequest : public QvdcObjectHttpRequest {
 public:
  QvdcVosBatchCopyRequest();
  // Keeps the caller's map itself: source key to target key.
  void setBatchCopyObjects(const QvoStringPairMapPtr& pairs) { pairs_ = pairs; }
  const QvoStringPairMapPtr& getObjectPair() const { return pairs_; }
  // The Copy document and its Content-MD5, always.
  virtual void prepareRequest();

 private:
  QvoStringPairMapPtr pairs_;
};
