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
