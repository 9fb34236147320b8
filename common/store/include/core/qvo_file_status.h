// What a status or listing call returns about one file, directory or symbolic link. Back ends set
// the fields they know directly and leave the others at their defaults (0 or null).
#pragma once

#include <cstdint>
#include <memory>

#include "core/qvo_class_export.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_permission.h"
#include "core/qvo_str_util.h"

class QvoPath;

enum QvoFileType : int32_t {
  QVO_FILE_TYPE_NOT_SET = 0,
  QVO_FILE_TYPE_DIRECTORY = 1,
  QVO_FILE_TYPE_FILE = 2,
  QVO_FILE_TYPE_SYMLINK = 3,
  QVO_FILE_TYPE_MOUNT_POINT = 4,
};

class QVO_CLASS_EXPORT QvoFileStatus {
 public:
  bool isDir() const { return type == QVO_FILE_TYPE_DIRECTORY; }
  bool isSymlink() const { return type == QVO_FILE_TYPE_SYMLINK; }

  // The file id as a decimal number (leading number, white space before it skipped); -1 when
  // the id is null, empty, not a number or out of range.
  int64_t getFileIdInt64() const;

  // "[ InodeInfo <path> id <id> size ... loc <location> ]", "<null>" for absent texts.
  QvoSharedString toString() const;

  int32_t type = QVO_FILE_TYPE_NOT_SET;
  QvoSharedString fileId;
  QvoSharedString parentId;
  int64_t length = 0;
  std::shared_ptr<QvoPath> path;
  QvoSharedString owner;
  QvoSharedString group;
  int64_t mtime = 0;
  int64_t atime = 0;
  QvoSharedString etag;
  int32_t storageState = 0;
  QvoSharedString checksumCrc64;
  QvoSharedString versionId;
  std::shared_ptr<QvoPath> symlink;
  int64_t blockSize = 0;
  int32_t storageClass = 0;
  int32_t restoreStatus = 0;
  QvoSharedString restoreExpires;
  int32_t objectType = 0;
  std::shared_ptr<QvoFilePermission> permission;
  QvoSharedString backendLocation;
  int32_t storagePolicy = 0;
  int32_t fsState = 0;
  int32_t childNum = 0;
  int64_t deltaGeneration = 0;
  int16_t replication = 0;
  int32_t versionState = 0;
  QvoSharedString aclSpec;
  QvoXAttrListPtr xattrs;
};

using QvoFileStatusList = std::vector<std::shared_ptr<QvoFileStatus>>;
using QvoFileStatusListPtr = std::shared_ptr<QvoFileStatusList>;
