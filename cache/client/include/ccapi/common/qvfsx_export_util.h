// The SDK file status of an inode status of the cache's namespace, its name mapped from the cache
// path a call asked back to the path its caller gave. Stateless; sets no status of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

  // `path` and `cachePath` as for inodeToQvoFileStatus.
  QvfsxListingExport(StrPtr path, StrPtr cachePath);
  ~QvfsxListingExport();
  QvfsxListingExport(const QvfsxListingExport&) = delete;
  QvfsxListingExport& operator=(const QvfsxListingExport&) = delete;

  std::shared_ptr<QvoFileStatus> toQvoFileStatus(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                 QvfsxInodeStatusProto& inode);

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};
