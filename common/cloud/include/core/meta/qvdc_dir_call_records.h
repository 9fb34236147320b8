// Request and response records of the directory calls on the object store: path status, listing,
// directory creation, batch deletion of keys and path deletion. Plain values: one getter and one
// setter per field; string fields start as empty strings and a null given to a setter is stored as
// an empty string, so readers never meet null.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/qvo_object_summary.h"
#include "core/qvo_str_util.h"

class QvoFileMetaInfo;

namespace qvdc_records {
inline QvoSharedString emptyStr() { return std::make_shared<std::string>(); }
inline QvoSharedString orEmpty(QvoSharedString s) { return s ? std::move(s) : emptyStr(); }
}  // namespace qvdc_records

#define QVDC_RECORD_STR(Name, member)                                                          \
 public:                                                                                       \
  const QvoSharedString& get##Name() const { return member; }                                 \
  void set##Name(QvoSharedString v) { member = qvdc_records::orEmpty(std::move(v)); }         \
                                                                                               \
 private:                                                                                      \
  QvoSharedString member = qvdc_records::emptyStr();

// ---- path status ----

class QvdcGetFileStatusInnerRequest {
  QVDC_RECORD_STR(Path, path_)
  QVDC_RECORD_STR(Bucket, bucket_)
 public:
  virtual ~QvdcGetFileStatusInnerRequest() = default;
  bool isVersions() const { return versions_; }
  void setVersions(bool v) { versions_ = v; }
  bool isLsExtended() const { return lsExtended_; }
  void setLsExtended(bool v) { lsExtended_ = v; }
  bool isSkipListCheck() const { return skipListCheck_; }
  void setSkipListCheck(bool v) { skipListCheck_ = v; }
  int32_t getListType() const { return listType_; }
  void setListType(int32_t v) { listType_ = v; }

 private:
  bool versions_ = false;
  bool lsExtended_ = false;
  bool skipListCheck_ = false;
  int32_t listType_ = 1;
};

class QvdcGetFileStatusInnerResponse {
  QVDC_RECORD_STR(Name, name_)
  QVDC_RECORD_STR(Etag, etag_)
  QVDC_RECORD_STR(VersionId, versionId_)
  QVDC_RECORD_STR(StorageClass, storageClass_)
  QVDC_RECORD_STR(ChecksumCrc32, checksumCrc32_)
  QVDC_RECORD_STR(ChecksumCrc64, checksumCrc64_)
  QVDC_RECORD_STR(ChecksumMd5, checksumMd5_)
  QVDC_RECORD_STR(RequestId, requestId_)
  QVDC_RECORD_STR(RestoreExpires, restoreExpires_)
 public:
  virtual ~QvdcGetFileStatusInnerResponse() = default;
  bool getIsFolder() const { return isFolder_; }
  void setIsFolder(bool v) { isFolder_ = v; }
  bool getIsSymlink() const { return isSymlink_; }
  void setIsSymlink(bool v) { isSymlink_ = v; }
  int64_t getModifyTime() const { return modifyTime_; }
  void setModifyTime(int64_t v) { modifyTime_ = v; }
  int64_t getSize() const { return size_; }
  void setSize(int64_t v) { size_ = v; }
  int32_t getRestoreStatus() const { return restoreStatus_; }
  void setRestoreStatus(int32_t v) { restoreStatus_ = v; }
  int32_t getObjectType() const { return objectType_; }
  void setObjectType(int32_t v) { objectType_ = v; }
  const std::shared_ptr<QvoFileMetaInfo>& getMetaInfo() const { return metaInfo_; }
  void setMetaInfo(std::shared_ptr<QvoFileMetaInfo> v) { metaInfo_ = std::move(v); }

 private:
  bool isFolder_ = false;
  bool isSymlink_ = false;
  int64_t modifyTime_ = -1;
  int64_t size_ = -1;
  int32_t restoreStatus_ = 0;
  int32_t objectType_ = 0;
  std::shared_ptr<QvoFileMetaInfo> metaInfo_;
};

// ---- listing ----

// Position and shape of a listing; shared by the three listing calls.
class QvdcListPositionFields {
  QVDC_RECORD_STR(Path, path_)
  QVDC_RECORD_STR(Bucket, bucket_)
  QVDC_RECORD_STR(Marker, marker_)
  QVDC_RECORD_STR(VersionIdMarker, versionIdMarker_)
  QVDC_RECORD_STR(ContinuationToken, continuationToken_)
 public:
  virtual ~QvdcListPositionFields() = default;
  bool isVersions() const { return versions_; }
  void setVersions(bool v) { versions_ = v; }
  int32_t getMaxKeys() const { return maxKeys_; }
  void setMaxKeys(int32_t v) { maxKeys_ = v; }
  int32_t getListType() const { return listType_; }
  void setListType(int32_t v) { listType_ = v; }

 private:
  bool versions_ = false;
  int32_t maxKeys_ = 100;
  int32_t listType_ = 1;
};

class QvdcListPathRequest : public QvdcListPositionFields {
 public:
  bool isRecursive() const { return recursive_; }
  void setRecursive(bool v) { recursive_ = v; }
  bool isDetail() const { return detail_; }
  void setDetail(bool v) { detail_ = v; }
  bool isIterative() const { return iterative_; }
  void setIterative(bool v) { iterative_ = v; }

 private:
  bool recursive_ = false;
  bool detail_ = false;
  bool iterative_ = false;
};

class QvdcListPathResponse {
  QVDC_RECORD_STR(NextMarker, nextMarker_)
  QVDC_RECORD_STR(NextVersionIdMarker, nextVersionIdMarker_)
  QVDC_RECORD_STR(NextContinuationToken, nextContinuationToken_)
 public:
  virtual ~QvdcListPathResponse() = default;
  const QvoObjectSummaryListPtr& getObjectList() const { return objectList_; }
  bool isTruncated() const { return truncated_; }
  void setTruncated(bool v) { truncated_ = v; }

 private:
  QvoObjectSummaryListPtr objectList_ = std::make_shared<QvoObjectSummaryList>();
  bool truncated_ = false;
};

class QvdcListDirInnerRequest : public QvdcListPositionFields {
  QVDC_RECORD_STR(Delimiter, delimiter_)
};
class QvdcListDirIteratorInnerRequest : public QvdcListDirInnerRequest {};

class QvdcListDirInnerResponse {
 public:
  virtual ~QvdcListDirInnerResponse() = default;
  const QvoObjectSummaryListPtr& getObjectList() const { return objectList_; }
  const QvoStringsPtr& getCommonPrefix() const { return commonPrefix_; }

 private:
  QvoObjectSummaryListPtr objectList_ = std::make_shared<QvoObjectSummaryList>();
  QvoStringsPtr commonPrefix_ = std::make_shared<QvoStrings>();
};

class QvdcListDirIteratorInnerResponse {
  QVDC_RECORD_STR(NextMarker, nextMarker_)
  QVDC_RECORD_STR(NextVersionIdMarker, nextVersionIdMarker_)
  QVDC_RECORD_STR(NextContinuationToken, nextContinuationToken_)
 public:
  virtual ~QvdcListDirIteratorInnerResponse() = default;
  bool isTruncated() const { return truncated_; }
  void setTruncated(bool v) { truncated_ = v; }
  const QvoObjectSummaryListPtr& getObjectList() const { return objectList_; }
  void setObjectList(QvoObjectSummaryListPtr v) { if (v) objectList_ = std::move(v); }
  const QvoStringsPtr& getCommonPrefix() const { return commonPrefix_; }
  void setCommonPrefix(QvoStringsPtr v) { if (v) commonPrefix_ = std::move(v); }

 private:
  bool truncated_ = false;
  QvoObjectSummaryListPtr objectList_ = std::make_shared<QvoObjectSummaryList>();
  QvoStringsPtr commonPrefix_ = std::make_shared<QvoStrings>();
};

// ---- directory creation ----

class QvdcCreateDirInnerRequest {
  QVDC_RECORD_STR(Path, path_)
  QVDC_RECORD_STR(Bucket, bucket_)
 public:
  virtual ~QvdcCreateDirInnerRequest() = default;
  const std::shared_ptr<QvoFileMetaInfo>& getMetaInfo() const { return metaInfo_; }
  void setMetaInfo(std::shared_ptr<QvoFileMetaInfo> v) { metaInfo_ = std::move(v); }
  bool isCreateParent() const { return createParent_; }
  void setCreateParent(bool v) { createParent_ = v; }

 private:
  std::shared_ptr<QvoFileMetaInfo> metaInfo_;
  bool createParent_ = true;
};

class QvdcEtagResponse {
  QVDC_RECORD_STR(Etag, etag_)
 public:
  virtual ~QvdcEtagResponse() = default;
};
class QvdcCreateDirInnerResponse : public QvdcEtagResponse {};

// ---- deletion ----

class QvdcDeleteFilesInnerRequest {
  QVDC_RECORD_STR(Bucket, bucket_)
 public:
  virtual ~QvdcDeleteFilesInnerRequest() = default;
  const QvoObjectSummaryListPtr& getObjects() const { return objects_; }
  void setObjects(QvoObjectSummaryListPtr v) { objects_ = std::move(v); }
  // Null until set (no encoding asked for).
  const QvoSharedString& getEncodingType() const { return encodingType_; }
  void setEncodingType(QvoSharedString v) { encodingType_ = std::move(v); }
  bool isDeleteVersions() const { return deleteVersions_; }
  void setDeleteVersions(bool v) { deleteVersions_ = v; }
  bool isQuiet() const { return quiet_; }
  void setQuiet(bool v) { quiet_ = v; }

 private:
  QvoObjectSummaryListPtr objects_;
  QvoSharedString encodingType_;
  bool deleteVersions_ = false;
  bool quiet_ = true;
};
class QvdcDeleteFilesInnerResponse {
 public:
  virtual ~QvdcDeleteFilesInnerResponse() = default;
};

// Fields of a path deletion, shared by the plain and the pattern form.
class QvdcDeletePathFields {
  QVDC_RECORD_STR(Bucket, bucket_)
  QVDC_RECORD_STR(Path, path_)
 public:
  virtual ~QvdcDeletePathFields() = default;
  bool isIgnoreHidden() const { return ignoreHidden_; }
  void setIgnoreHidden(bool v) { ignoreHidden_ = v; }
  bool isDeleteWithVersions() const { return deleteWithVersions_; }
  void setDeleteWithVersions(bool v) { deleteWithVersions_ = v; }
  bool isRecursive() const { return recursive_; }
  void setRecursive(bool v) { recursive_ = v; }
  bool isQuiet() const { return quiet_; }
  void setQuiet(bool v) { quiet_ = v; }
  int32_t getListType() const { return listType_; }
  void setListType(int32_t v) { listType_ = v; }
  // Whether a "*" in the path's last component selects entries; otherwise it is a literal key.
  bool isGlob() const { return glob_; }
  void setGlob(bool v) { glob_ = v; }

 private:
  bool ignoreHidden_ = false;
  bool glob_ = true;
  bool deleteWithVersions_ = false;
  bool recursive_ = false;
  bool quiet_ = true;
  int32_t listType_ = 1;
};
class QvdcDeletePathInnerRequest : public QvdcDeletePathFields {};
class QvdcDeletePathRequest : public QvdcDeletePathFields {};
class QvdcDeleteDirInnerRequest : public QvdcDeletePathFields {};
class QvdcDeletePathInnerResponse : public QvdcEtagResponse {};
class QvdcDeletePathResponse : public QvdcEtagResponse {};
class QvdcDeleteDirInnerResponse : public QvdcEtagResponse {};

#undef QVDC_RECORD_STR
