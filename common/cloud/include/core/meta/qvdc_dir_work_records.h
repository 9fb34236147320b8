// Request and response records of the directory-wide calls on the object store: content
// summaries, archive and unarchive, restore and tagging of every object under a key prefix.
// Plain values with one getter and one setter per field.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/meta/qvdc_archive_dir_inner_request.h"
#include "core/meta/qvdc_archive_file_inner_request.h"
#include "core/meta/qvdc_dir_call_records.h"
#include "core/qvo_archive.h"
#include "core/qvo_rename_info.h"
#include "core/qvo_str_util.h"

// ---- content summaries ----

class QvdcGetContentSummaryInnerRequest {
 public:
  virtual ~QvdcGetContentSummaryInnerRequest() = default;
  const QvoSharedString& getPath() const { return path_; }
  void setPath(QvoSharedString v) { path_ = qvdc_records::orEmpty(std::move(v)); }
  const QvoSharedString& getBucket() const { return bucket_; }
  void setBucket(QvoSharedString v) { bucket_ = qvdc_records::orEmpty(std::move(v)); }
  int32_t getBatchSize() const { return batchSize_; }
  void setBatchSize(int32_t v) { batchSize_ = v; }
  int32_t getListType() const { return listType_; }
  void setListType(int32_t v) { listType_ = v; }
  bool isVersions() const { return versions_; }
  void setVersions(bool v) { versions_ = v; }

 private:
  QvoSharedString path_ = qvdc_records::emptyStr();
  QvoSharedString bucket_ = qvdc_records::emptyStr();
  int32_t batchSize_ = 1000;
  int32_t listType_ = 1;
  bool versions_ = false;
};

class QvdcGetContentSummaryParallelRequest : public QvdcGetContentSummaryInnerRequest {
 public:
  bool isRecursive() const { return recursive_; }
  void setRecursive(bool v) { recursive_ = v; }

 private:
  bool recursive_ = true;
};

// Counters shared by every task of one run; additions are atomic.
class QvdcGetContentSummaryInnerResponse {
 public:
  virtual ~QvdcGetContentSummaryInnerResponse() = default;
  const QvoSharedString& getPathName() const { return pathName_; }
  void setPathName(QvoSharedString v) { pathName_ = qvdc_records::orEmpty(std::move(v)); }
  int64_t getFileSize() const { return fileSize_.load(); }
  void addFileSize(int64_t n) { fileSize_.fetch_add(n); }
  int64_t getFileCount() const { return fileCount_.load(); }
  void addFileCount(int64_t n) { fileCount_.fetch_add(n); }
  int64_t getDirectoryCount() const { return directoryCount_.load(); }
  void addDirectoryCount(int64_t n) { directoryCount_.fetch_add(n); }

 private:
  QvoSharedString pathName_ = qvdc_records::emptyStr();
  std::atomic<int64_t> fileSize_{0};
  std::atomic<int64_t> fileCount_{0};
  std::atomic<int64_t> directoryCount_{0};
};
class QvdcGetContentSummaryParallelResponse : public QvdcGetContentSummaryInnerResponse {};

// ---- archive and unarchive ----

class QvdcUnarchiveDirInnerRequest : public QvdcArchiveDirInnerRequest {};
class QvdcUnarchiveFileInnerRequest : public QvdcArchiveFileInnerRequest {};

// Keys selected for the class change and keys left alone, of a directory form.
class QvdcStorageClassDirResponse {
 public:
  virtual ~QvdcStorageClassDirResponse() = default;
  const QvoStringsPtr& getResultList() const { return resultList_; }
  void setResultList(QvoStringsPtr v) { resultList_ = std::move(v); }
  const QvoErrorPathListPtr& getSkipResultList() const { return skipResultList_; }
  void setSkipResultList(QvoErrorPathListPtr v) { skipResultList_ = std::move(v); }

 private:
  QvoStringsPtr resultList_ = std::make_shared<QvoStrings>();
  QvoErrorPathListPtr skipResultList_ = std::make_shared<QvoErrorPathList>();
};

class QvdcArchiveDirInnerResponse : public QvdcStorageClassDirResponse {
 public:
  const QvoStringsPtr& getArchiveResultList() const { return getResultList(); }
  void setArchiveResultList(QvoStringsPtr v) { setResultList(std::move(v)); }
};
class QvdcUnarchiveDirInnerResponse : public QvdcStorageClassDirResponse {
 public:
  const QvoStringsPtr& getUnarchiveResultList() const { return getResultList(); }
  void setUnarchiveResultList(QvoStringsPtr v) { setResultList(std::move(v)); }
};

// The key of a file form once its copy is about to be sent, or why it was left alone.
class QvdcStorageClassFileResponse {
 public:
  virtual ~QvdcStorageClassFileResponse() = default;
  const QvoSharedString& getResult() const { return result_; }
  void setResult(QvoSharedString v) { result_ = qvdc_records::orEmpty(std::move(v)); }
  const std::shared_ptr<QvoErrorPath>& getSkipResult() const { return skipResult_; }
  void setSkipResult(std::shared_ptr<QvoErrorPath> v) { skipResult_ = std::move(v); }

 private:
  QvoSharedString result_ = qvdc_records::emptyStr();
  std::shared_ptr<QvoErrorPath> skipResult_ = std::make_shared<QvoErrorPath>();
};

class QvdcArchiveFileInnerResponse : public QvdcStorageClassFileResponse {
 public:
  const QvoSharedString& getArchiveResult() const { return getResult(); }
  void setArchiveResult(QvoSharedString v) { setResult(std::move(v)); }
};
class QvdcUnarchiveFileInnerResponse : public QvdcStorageClassFileResponse {
 public:
  const QvoSharedString& getUnarchiveResult() const { return getResult(); }
  void setUnarchiveResult(QvoSharedString v) { setResult(std::move(v)); }
};

// ---- restore ----

class QvdcRestoreDirInnerRequest {
 public:
  virtual ~QvdcRestoreDirInnerRequest() = default;
  const QvoSharedString& getPath() const { return path_; }
  void setPath(QvoSharedString v) { path_ = std::move(v); }
  const QvoSharedString& getBucket() const { return bucket_; }
  void setBucket(QvoSharedString v) { bucket_ = std::move(v); }
  int32_t getDays() const { return days_; }
  void setDays(int32_t v) { days_ = v; }
  int32_t getListType() const { return listType_; }
  void setListType(int32_t v) { listType_ = v; }
  const QvoSharedString& getTier() const { return tier_; }
  void setTier(QvoSharedString v) { tier_ = std::move(v); }

 private:
  QvoSharedString path_;
  QvoSharedString bucket_;
  int32_t days_ = 1;
  int32_t listType_ = 1;
  QvoSharedString tier_ = qvdc_records::emptyStr();
};

class QvdcRestoreDirInnerResponse {
 public:
  virtual ~QvdcRestoreDirInnerResponse() = default;
  const QvoStringsPtr& getRestoreResultList() const { return restoreResultList_; }
  void setRestoreResultList(QvoStringsPtr v) { restoreResultList_ = std::move(v); }
  const QvoErrorPathListPtr& getSkipResultList() const { return skipResultList_; }
  void setSkipResultList(QvoErrorPathListPtr v) { skipResultList_ = std::move(v); }

 private:
  QvoStringsPtr restoreResultList_ = std::make_shared<QvoStrings>();
  QvoErrorPathListPtr skipResultList_ = std::make_shared<QvoErrorPathList>();
};

// ---- tagging ----

class QvdcVosPutDirTaggingRequest {
 public:
  int32_t getListType() const { return listType_; }
  void setListType(int32_t v) { listType_ = v; }
  const QvoSharedString& getBucket() const { return bucket_; }
  void setBucket(QvoSharedString v) { bucket_ = qvdc_records::orEmpty(std::move(v)); }
  const QvoSharedString& getPath() const { return path_; }
  void setPath(QvoSharedString v) { path_ = qvdc_records::orEmpty(std::move(v)); }
  const QvoStringPairMapPtr& getTagPair() const { return tags_; }
  // Pairs with an empty key or value are dropped; a key already held keeps its value.
  void setTagPair(const QvoStringPairMapPtr& tags) {
    if (tags == nullptr) return;
    for (const auto& [k, v] : *tags)
      if (!QvoStrUtil::isEmpty(k) && !QvoStrUtil::isEmpty(v)) tags_->emplace(k, v);
  }

 private:
  int32_t listType_ = 1;
  QvoSharedString bucket_ = qvdc_records::emptyStr();
  QvoSharedString path_ = qvdc_records::emptyStr();
  QvoStringPairMapPtr tags_ = std::make_shared<QvoStringPairMap>();
};

class QvdcVosPutDirTaggingResponse {
 public:
  virtual ~QvdcVosPutDirTaggingResponse() = default;
};

// ---- copy and rename ----

// Settings of a copy or rename inside one bucket, shared by the plain and the pattern form.
class QvdcCopyPathFields {
 public:
  virtual ~QvdcCopyPathFields() = default;
  const std::shared_ptr<QvoAtomicRenameInfo>& getAtomicRenameInfo() const { return atomicRenameInfo_; }
  void setAtomicRenameInfo(std::shared_ptr<QvoAtomicRenameInfo> v) { atomicRenameInfo_ = std::move(v); }
  const QvoSharedString& getSrcBucket() const { return srcBucket_; }
  void setSrcBucket(QvoSharedString v) { srcBucket_ = qvdc_records::orEmpty(std::move(v)); }
  const QvoSharedString& getDstBucket() const { return dstBucket_; }
  void setDstBucket(QvoSharedString v) { dstBucket_ = qvdc_records::orEmpty(std::move(v)); }
  const QvoSharedString& getSrcPath() const { return srcPath_; }
  void setSrcPath(QvoSharedString v) { srcPath_ = qvdc_records::orEmpty(std::move(v)); }
  const QvoSharedString& getDstPath() const { return dstPath_; }
  void setDstPath(QvoSharedString v) { dstPath_ = qvdc_records::orEmpty(std::move(v)); }
  int32_t getBatchSize() const { return batchSize_; }
  void setBatchSize(int32_t v) { batchSize_ = v; }
  int32_t getListType() const { return listType_; }
  void setListType(int32_t v) { listType_ = v; }
  bool isPrefixMove() const { return prefixMove_; }
  void setPrefixMove(bool v) { prefixMove_ = v; }
  bool isAtomic() const { return atomic_; }
  void setAtomic(bool v) { atomic_ = v; }
  bool isQuiet() const { return quiet_; }
  void setQuiet(bool v) { quiet_ = v; }
  bool isCleanSrc() const { return cleanSrc_; }
  void setCleanSrc(bool v) { cleanSrc_ = v; }
  bool isCleanSrcVersions() const { return cleanSrcVersions_; }
  void setCleanSrcVersions(bool v) { cleanSrcVersions_ = v; }

 private:
  std::shared_ptr<QvoAtomicRenameInfo> atomicRenameInfo_ = std::make_shared<QvoAtomicRenameInfo>();
  QvoSharedString srcBucket_ = qvdc_records::emptyStr();
  QvoSharedString dstBucket_ = qvdc_records::emptyStr();
  QvoSharedString srcPath_ = qvdc_records::emptyStr();
  QvoSharedString dstPath_ = qvdc_records::emptyStr();
  int32_t batchSize_ = 0;
  int32_t listType_ = 1;
  bool prefixMove_ = false;
  bool atomic_ = false;
  bool quiet_ = true;
  bool cleanSrc_ = true;
  bool cleanSrcVersions_ = false;
};

class QvdcCopyPathInnerRequest : public QvdcCopyPathFields {
 public:
  bool isForbidOverwrite() const { return forbidOverwrite_; }
  void setForbidOverwrite(bool v) { forbidOverwrite_ = v; }

 private:
  bool forbidOverwrite_ = false;
};

class QvdcCopyPathRequest : public QvdcCopyPathFields {
 public:
  bool isIgnoreHidden() const { return ignoreHidden_; }
  void setIgnoreHidden(bool v) { ignoreHidden_ = v; }
  bool isAppendName() const { return appendName_; }
  void setAppendName(bool v) { appendName_ = v; }
  // Whether a "*" in the source's last component selects entries; otherwise it is a literal key.
  bool isGlob() const { return glob_; }
  void setGlob(bool v) { glob_ = v; }

 private:
  bool ignoreHidden_ = false;
  bool appendName_ = false;
  bool glob_ = true;
};

// Source key to destination key of every object a directory copy handles.
class QvdcCopyDirInnerResponse {
 public:
  virtual ~QvdcCopyDirInnerResponse() = default;
  const QvoStringPairMapPtr& getCopyResultList() const { return copyResultList_; }

 private:
  QvoStringPairMapPtr copyResultList_ = std::make_shared<QvoStringPairMap>();
};
