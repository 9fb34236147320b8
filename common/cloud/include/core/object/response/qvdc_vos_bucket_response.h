// Vendor-only replies: object tagging, symlinks and prefix links, bucket information, the
// archive-direct-read switch and batch copy. Body replies that cannot be read fail (3005).
#pragma once

#include <cstdint>

#include "core/object/qvdc_object_http_response.h"
#include "core/qvo_object_entries.h"

class QvdcVosGetObjectTaggingResponse : public QvdcObjectHttpResponse {
 public:
  // Decoded keys and values; pairs that do not decode are skipped.
  void parseXml(const QvoSharedString& body);
  const QvoStringPairMapPtr& getTagPair() const { return tags_; }
  void setTagPair(QvoStringPairMapPtr tags) { tags_ = std::move(tags); }

 private:
  QvoStringPairMapPtr tags_ = std::make_shared<QvoStringPairMap>();
};

class QvdcVosPutObjectTaggingResponse : public QvdcObjectHttpResponse {
 public:
  void parseXml(QvoHttpHeaderMap& headers) {}
};

class QvdcVosDeleteObjectTaggingResponse : public QvdcObjectHttpResponse {
 public:
  void parseXml(QvoHttpHeaderMap& headers) {}
};

class QvdcVosPutSymlinkResponse : public QvdcObjectHttpResponse {
 public:
  void parseXml(QvoHttpHeaderMap& headers);
  const QvoSharedString& getEtag() const { return etag_; }
  const QvoSharedString& getVersionId() const { return versionId_; }

 private:
  QvoSharedString etag_;
  QvoSharedString versionId_;
};

class QvdcVosGetSymlinkResponse : public QvdcObjectHttpResponse {
 public:
  // The target is percent-decoded; a malformed escape leaves it null.
  void parseXml(QvoHttpHeaderMap& headers);
  const QvoSharedString& getEtag() const { return etag_; }
  const QvoSharedString& getVersionId() const { return versionId_; }
  const QvoSharedString& getTarget() const { return target_; }
  int64_t getModifyTime() const { return modifyTime_; }

 private:
  QvoSharedString etag_;
  QvoSharedString versionId_;
  QvoSharedString target_;
  int64_t modifyTime_ = 0;
};

class QvdcVosPrefixLinkResponse : public QvdcObjectHttpResponse {
 public:
  void parseXml(QvoHttpHeaderMap& headers) {}
};

class QvdcVosGetBucketInfoResponse : public QvdcObjectHttpResponse {
 public:
  void parseXml(const QvoSharedString& body);
  int64_t getCreateTime() const { return createTime_; }
  const QvoSharedString& getVersioning() const { return versioning_; }
  const QvoSharedString& getDataLakeStorage() const { return dataLakeStorage_; }
  const QvoSharedString& getExEndpoint() const { return exEndpoint_; }
  const QvoSharedString& getInEndpoint() const { return inEndpoint_; }
  const QvoSharedString& getLocation() const { return location_; }
  const QvoSharedString& getStorageClass() const { return storageClass_; }
  const QvoSharedString& getSSEAlgorithm() const { return sseAlgorithm_; }

 private:
  int64_t createTime_ = -1;
  QvoSharedString versioning_ = QvoStrUtil::toPtr();
  QvoSharedString dataLakeStorage_ = QvoStrUtil::toPtr();
  QvoSharedString exEndpoint_ = QvoStrUtil::toPtr();
  QvoSharedString inEndpoint_ = QvoStrUtil::toPtr();
  QvoSharedString location_ = QvoStrUtil::toPtr();
  QvoSharedString storageClass_ = QvoStrUtil::toPtr();
  QvoSharedString sseAlgorithm_ = QvoStrUtil::toPtr();
};

class QvdcVosPutArchiveDirectReadResponse : public QvdcObjectHttpResponse {
 public:
  void parseXml(QvoHttpHeaderMap& headers) {}
};

class QvdcVosGetArchiveDirectReadResponse : public QvdcObjectHttpResponse {
 public:
  void parseXml(const QvoSharedString& body);
  bool getArchiveDirectRead() const { return archiveDirectRead_; }
  void setArchiveDirectRead(bool flag) { archiveDirectRead_ = flag; }

 private:
  bool archiveDirectRead_ = false;
};

class QvdcVosBatchCopyResponse : public QvdcObjectHttpResponse {
 public:
  void parseXml(const QvoSharedString& body);
  const QvoBatchCopySummaryListPtr& getCopySuccessResult() const { return success_; }
  const QvoBatchCopySummaryListPtr& getCopyFailedResult() const { return failed_; }

 private:
  QvoBatchCopySummaryListPtr success_;
  QvoBatchCopySummaryListPtr failed_;
};
