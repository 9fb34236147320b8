// The cache client's record of one inode, with its backend form (an encoded inode status) and
// RPC form (an encoded filelet status nesting the inode status), and the content summary of a
// path that several workers add to at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "fbproto/qvfsx_records_proto.h"

class QvfsxInodeStatusProto;
class QvfsxTinyInodeStatusProto;
class QvfsxFileletStatusProto;
class QvfsxFileletSummaryProto;

class QvfsxInodeInfo {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using FileletList = std::vector<std::shared_ptr<QvfsxFileletStatusProto>>;
  using InfoList = std::vector<std::shared_ptr<QvfsxInodeInfo>>;

  QvfsxInodeInfo();
  QvfsxInodeInfo(const QvfsxInodeInfo& other);
  // A record whose string members are still null, for `convert` to fill (it sets every one of
  // them); only this class can name the tag.
  struct Unfilled;
  explicit QvfsxInodeInfo(const Unfilled&) {}
  QvfsxInodeInfo& operator=(const QvfsxInodeInfo& other);

  virtual StrPtr encodeForBackend();
  virtual bool decodeForBackend(const StrPtr& bytes);
  virtual StrPtr encodeForRpc();
  virtual bool decodeForRpc(const StrPtr& bytes);
  virtual void print(std::ostream& os) const;

  const StrPtr& getId() const { return id; }
  void setId(StrPtr v) { id = std::move(v); }
  const StrPtr& getName() const { return name; }
  void setName(StrPtr v) { name = std::move(v); }
  int64_t getSize() const { return size; }
  void setSize(int64_t v) { size = v; }
  void setType(QvfsxFileletType v) { type = v; }
  void setParentId(StrPtr v) { parentId = std::move(v); }
  void setOwner(StrPtr v) { owner = std::move(v); }
  void setOwnerGroup(StrPtr v) { ownerGroup = std::move(v); }
  void setPermission(int16_t v) { permission = v; }
  int64_t getMtime() const { return mtime; }
  void setMtime(int64_t v) { mtime = v; }
  int64_t getAtime() const { return atime; }
  void setAtime(int64_t v) { atime = v; }
  void setState(QvfsxFileState v) { state = v; }
  const StrPtr& getEtag() const { return etag; }
  void setEtag(StrPtr v) { etag = std::move(v); }
  void setDirectChildrenLoaded(bool v) { directChildrenLoaded = v; }
  void setHdfsBlockSize(int64_t v) { hdfsBlockSize = v; }
  void setHdfsSymlink(StrPtr v) { hdfsSymlink = std::move(v); }
  void setVersionId(StrPtr v) { versionId = std::move(v); }

  bool isDir() const { return type == QvfsxFileletType::Directory; }
  bool isFile() const { return type == QvfsxFileletType::File; }
  bool isEmpty() const { return !id || id->empty(); }

  static StrPtr toType(QvfsxFileletType t);
  static QvfsxFileletType toType(const StrPtr& text);

  std::shared_ptr<QvfsxInodeStatusProto> toInodeStatusProto() const;
  std::shared_ptr<QvfsxTinyInodeStatusProto> toTinyInodeStatusProto() const;
  std::shared_ptr<QvfsxFileletStatusProto> toFileletStatusProto() const;
  // The encoded filelet status list of the records, in order (null ones left out): byte for byte
  // what a filelet status list of their toFileletStatusProto encodes to, written by one builder.
  static StrPtr encodeFileletStatusList(const InfoList& records);
  // The same list written a part at a time, as the records arrive (a listing page after page), so
  // that each part's records can go before the next part comes.
  class FileletStatusListWriter {
   public:
    // `expected`: about how many records the list will hold.
    explicit FileletStatusListWriter(std::size_t expected);
    ~FileletStatusListWriter();
    FileletStatusListWriter(const FileletStatusListWriter&) = delete;
    FileletStatusListWriter& operator=(const FileletStatusListWriter&) = delete;
    void add(const InfoList& records);
    // The list of every record added; the writer is spent.
    StrPtr finish();

   private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
  };

  // Fills the record from a filelet status; false (record unchanged) when it has no inode.
  bool convert(const std::shared_ptr<QvfsxFileletStatusProto>& status);
  // Null when the status has no inode.
  static std::shared_ptr<QvfsxInodeInfo> convertFrom(const std::shared_ptr<QvfsxFileletStatusProto>& status);
  // Converts in parallel, in input order; null when an element is null or has no inode.
  static std::shared_ptr<InfoList> batchConvertFrom(const std::shared_ptr<FileletList>& list);

  // Members, as the record's users read them.
  QvfsxFileletType type = QvfsxFileletType::File;
  StrPtr id;
  StrPtr parentId;
  int64_t size = 0;
  StrPtr name;
  int16_t permission = 0;
  StrPtr owner;
  StrPtr ownerGroup;
  int64_t mtime = 0;
  int64_t atime = 0;
  QvfsxFileState state = QvfsxFileState::CREATING;
  QvfsxCacheStatus cacheStatus = QvfsxCacheStatus::UNKNOWN;
  bool directChildrenLoaded = false;
  StrPtr etag;
  int64_t hdfsBlockSize = 0;
  StrPtr hdfsSymlink;
  QvfsxFileStorageState storageState = QvfsxFileStorageState::BACKED;
  QvfsxWritePolicy writePolicy = QvfsxWritePolicy::WRITE_AROUND;
  StrPtr locations;
  StrPtr extraInfo;
  StrPtr versionId;

 private:
  void initWith(const QvfsxInodeInfo& other);
  void fillFrom(QvfsxInodeStatusProto& status);
  void fillStatus(QvfsxInodeStatusProto& status) const;
};

std::ostream& operator<<(std::ostream& os, const QvfsxInodeInfo& info);

class QvfsxInodeInfoSummary {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  void setPathName(const std::string& path) { _pathName = path; }
  const std::string& getPathName() const { return _pathName; }
  void addFileSize(int64_t n) { _fileSize.fetch_add(n); }
  void addFileCount(int64_t n) { _fileCount.fetch_add(n); }
  void addDirectoryCount(int64_t n) { _directoryCount.fetch_add(n); }
  int64_t getFileSize() const { return _fileSize.load(); }
  int64_t getFileCount() const { return _fileCount.load(); }
  int64_t getDirectoryCount() const { return _directoryCount.load(); }

  std::shared_ptr<QvfsxFileletSummaryProto> toFileletSummaryProto() const;
  StrPtr encode() const;
  bool decode(const StrPtr& bytes);
  static std::shared_ptr<QvfsxInodeInfoSummary> decodeFrom(const StrPtr& bytes);

 private:
  std::string _pathName;
  std::atomic<int64_t> _fileSize{0};
  std::atomic<int64_t> _fileCount{0};
  std::atomic<int64_t> _directoryCount{0};
};

std::ostream& operator<<(std::ostream& os, const QvfsxInodeInfoSummary& summary);
