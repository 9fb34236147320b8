// Result records of the file and directory operations: a directory listing page, the content
// summary of a path, the server defaults, a corrupt-block listing page and a concat source.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/qvo_class_export.h"
#include "core/qvo_file_status.h"
#include "core/qvo_str_util.h"

// One page of a directory listing.
class QVO_CLASS_EXPORT QvoListDirResult {
 public:
  // The entries of this page, in the order the store returns them.
  void setQvoFileStatuss(QvoFileStatusListPtr fileStatuses) { fileStatuses_ = std::move(fileStatuses); }
  QvoFileStatusListPtr getFileStatuses() const { return fileStatuses_; }
  void setTruncated(bool truncated) { truncated_ = truncated; }
  bool isTruncated() const { return truncated_; }
  void setNextMarker(QvoSharedString marker) { nextMarker_ = std::move(marker); }
  QvoSharedString getNextMarker() const { return nextMarker_; }
  void setNextVersionIdMarker(QvoSharedString marker) { nextVersionIdMarker_ = std::move(marker); }
  QvoSharedString getNextVersionIdMarker() const { return nextVersionIdMarker_; }
  void setNextContinuationToken(QvoSharedString token) { nextContinuationToken_ = std::move(token); }
  QvoSharedString getNextContinuationToken() const { return nextContinuationToken_; }

 private:
  QvoFileStatusListPtr fileStatuses_;
  bool truncated_ = false;
  QvoSharedString nextMarker_;
  QvoSharedString nextVersionIdMarker_;
  QvoSharedString nextContinuationToken_;
};

// Totals below a path. Quota and space quota are -1 when none is set.
class QVO_CLASS_EXPORT QvoContentSummary {
 public:
  void setFileSize(int64_t fileSize) { fileSize_ = fileSize; }
  int64_t getFileSize() const { return fileSize_; }
  void setFileCount(int64_t fileCount) { fileCount_ = fileCount; }
  int64_t getFileCount() const { return fileCount_; }
  void setDirectoryCount(int64_t directoryCount) { directoryCount_ = directoryCount; }
  int64_t getDirectoryCount() const { return directoryCount_; }
  void setQuota(int64_t quota) { quota_ = quota; }
  int64_t getQuota() const { return quota_; }
  void setSpaceConsumed(int64_t spaceConsumed) { spaceConsumed_ = spaceConsumed; }
  int64_t getSpaceConsumed() const { return spaceConsumed_; }
  void setSpaceQuota(int64_t spaceQuota) { spaceQuota_ = spaceQuota; }
  int64_t getSpaceQuota() const { return spaceQuota_; }

 private:
  int64_t fileSize_ = 0;
  int64_t fileCount_ = 0;
  int64_t directoryCount_ = 0;
  int64_t quota_ = -1;
  int64_t spaceConsumed_ = 0;
  int64_t spaceQuota_ = -1;
};

// The server defaults of a file system; members are read directly.
class QVO_CLASS_EXPORT QvoServerDefaults {
 public:
  QvoServerDefaults(int64_t blockSize, int32_t bytesPerChecksum, int32_t writePacketSize, int16_t replication,
                    int32_t fileBufferSize, bool encryptDataTransfer, int64_t trashInterval, int32_t checksumType,
                    QvoSharedString keyProviderUri, int32_t storagePolicyId)
      : blockSize(blockSize),
        bytesPerChecksum(bytesPerChecksum),
        writePacketSize(writePacketSize),
        replication(replication),
        fileBufferSize(fileBufferSize),
        encryptDataTransfer(encryptDataTransfer),
        trashInterval(trashInterval),
        checksumType(checksumType),
        keyProviderUri(std::move(keyProviderUri)),
        storagePolicyId(storagePolicyId) {}
  virtual ~QvoServerDefaults() = default;

  int64_t blockSize;
  int32_t bytesPerChecksum;
  int32_t writePacketSize;
  int16_t replication;
  int32_t fileBufferSize;
  bool encryptDataTransfer;
  int64_t trashInterval;
  int32_t checksumType;
  QvoSharedString keyProviderUri;
  int32_t storagePolicyId;
};

// One file of a corrupt-block listing; members are read directly.
class QvoFileStatusWithCorruptCheck {
 public:
  std::shared_ptr<QvoFileStatus> status;
  // The file has corrupt blocks.
  bool corrupt = false;
};

using QvoFileStatusWithCorruptCheckList = std::vector<std::shared_ptr<QvoFileStatusWithCorruptCheck>>;
using QvoFileStatusWithCorruptCheckListPtr = std::shared_ptr<QvoFileStatusWithCorruptCheckList>;

// One page of a corrupt-block listing.
class QVO_CLASS_EXPORT QvoGetListingCorruptFileBlocksResult {
 public:
  void setFilesWithCorruptCheck(QvoFileStatusWithCorruptCheckListPtr files) { filesWithCorruptCheck_ = std::move(files); }
  QvoFileStatusWithCorruptCheckListPtr getFilesWithCorruptCheck() const { return filesWithCorruptCheck_; }
  void setTruncated(bool truncated) { truncated_ = truncated; }
  bool isTruncated() const { return truncated_; }
  void setNextMarker(QvoSharedString marker) { nextMarker_ = std::move(marker); }
  QvoSharedString getNextMarker() const { return nextMarker_; }

 private:
  QvoFileStatusWithCorruptCheckListPtr filesWithCorruptCheck_;
  bool truncated_ = false;
  QvoSharedString nextMarker_;
};

// The path of one file appended by a concat.
class QVO_CLASS_EXPORT QvoConcatSource {
 public:
  virtual ~QvoConcatSource() = default;

  void setPath(QvoSharedString path) { path_ = std::move(path); }
  QvoSharedString getPath() const { return path_; }

 private:
  QvoSharedString path_;
};

using QvoConcatSourceList = std::vector<std::shared_ptr<QvoConcatSource>>;
using QvoConcatSourceListPtr = std::shared_ptr<QvoConcatSourceList>;
