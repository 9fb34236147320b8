// The SDK file status of an inode status of the cache's namespace, its name mapped from the cache
// path a call asked back to the path its caller gave. Stateless; sets no status of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fbproto/qvfsx_records_proto.h"

class QvoHandleCtx;
class QvoFileStatus;
class QvoFilePermission;
class QvoPath;

class QvfsxExportUtil {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  // Null for a null inode. `path` is the path the caller asked, `cachePath` what the call logic
  // converted it to. An absent permission reads as 775 decimal, an absent type as a file.
  static std::shared_ptr<QvoFileStatus> inodeToQvoFileStatus(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                             const std::shared_ptr<QvfsxInodeStatusProto>& inode,
                                                             const StrPtr& path, const StrPtr& cachePath);
  // The file name, parsed, when the two paths are equal; with the cache path at its start
  // replaced by the asked path, parsed; otherwise the name unchanged and not parsed.
  static std::shared_ptr<QvoPath> convertFileName(const std::shared_ptr<QvoHandleCtx>& ctx, const StrPtr& fileName,
                                                  const StrPtr& path, const StrPtr& cachePath);
  // 1 directory, 2 file, 3 symbolic link, 4 mount point; anything else 0.
  static int32_t fileletTypeToQvoFileType(QvfsxFileletType type);
  static std::shared_ptr<QvoFilePermission> permissionToQvoPermission(int16_t mode);
};

// The file statuses of the inodes of one listing, each as QvfsxExportUtil::inodeToQvoFileStatus
// makes it, made many at a time: statuses, their paths and their texts share storage blocks, and
// a part of a path (scheme, user info, host) equal to the previous entry's is held once. One
// exporter serves one listing on one thread; the statuses it made outlive it.
class QvfsxListingExport {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  // The fields of an inode status that the export reads, with the wrapper's defaults. A text is
  // absent or a view of bytes that stay alive while the export reads them.
  struct Inode {
    QvfsxFileletType fileType = QvfsxFileletType::File;
    int64_t fileSize = 0;
    int64_t blockSize = 0;
    int16_t permission = 775;
    int64_t mtime = 0;
    int64_t atime = 0;
    QvfsxFileState fileState = QvfsxFileState::UNKNOWN;
    QvfsxCacheStatus cacheStatus = QvfsxCacheStatus::UNKNOWN;
    std::optional<std::string_view> fileName;
    std::optional<std::string_view> symLink;
    std::optional<std::string_view> fileId;
    std::optional<std::string_view> parentId;
    std::optional<std::string_view> owner;
    std::optional<std::string_view> ownerGroup;
    std::optional<std::string_view> etag;
  };

  // The inodes of a decoded filelet status list, read in place in the list's bytes (no wrapper
  // per element). Keeps the bytes alive.
  class Inodes {
   public:
    // Where the list's bytes come from: a peer, whose nested inodes are verified where they are
    // read, or this process's own encoder (each nested inode a finished builder buffer), whose
    // inodes are read as they stand.
    enum class Source { kPeer, kEncodedHere };
    explicit Inodes(QvfsxFileletStatusListProto& list, Source source = Source::kPeer);
    std::size_t size() const { return _size; }
    // The inode of element `i`; false where the element's getInode would be null (no inode, or
    // one that does not verify).
    bool read(std::size_t i, Inode& out) const;

   private:
    StrPtr _bytes;
    const void* _files = nullptr;
    std::size_t _size = 0;
    bool _verify = true;
  };

  // `path` and `cachePath` as for inodeToQvoFileStatus.
  QvfsxListingExport(StrPtr path, StrPtr cachePath);
  ~QvfsxListingExport();
  QvfsxListingExport(const QvfsxListingExport&) = delete;
  QvfsxListingExport& operator=(const QvfsxListingExport&) = delete;

  std::shared_ptr<QvoFileStatus> toQvoFileStatus(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                 QvfsxInodeStatusProto& inode);
  // The texts are copied into the listing's storage; a text equal to the previous entry's same
  // field is shared with it.
  std::shared_ptr<QvoFileStatus> toQvoFileStatus(const std::shared_ptr<QvoHandleCtx>& ctx, const Inode& inode);

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};
