/*
 * Builds the record of one file or directory, fills in defaults for absent values, and derives its
 * full path and a log text. The constructor taking a numeric mode turns it into a permission
 * object and delegates to the one taking that object, so the defaults are applied in one place.
 */
#include "ccapi/qvfs_file_status.h"

#include "ccapi/qvfs_constant.h"
#include "core/qvo_str_util.h"

namespace {

// Only a negative mode means "not given" and picks the directory or file default. Mode 0 is a real
// permission without any bits and is kept.
std::shared_ptr<QvoFilePermission> permissionOf(bool isdir, int16_t mode) {
  if (mode >= 0) {
    return std::make_shared<QvoFilePermission>(mode);
  }
  return isdir ? QvoFilePermission::getDefault() : QvoFilePermission::getFileDefault();
}

}  // namespace

QvfsFileStatus::QvfsFileStatus() : _backendLocation(QvfsConstant::VOS_DEFAULT_BACKEND_LOCATION_PTR) {}

QvfsFileStatus::QvfsFileStatus(int64_t length, bool isdir, int32_t replication, int64_t blockSize,
                               int64_t modificationTime, int64_t accessTime, int16_t permission, const StringPtr& owner,
                               const StringPtr& group, const StringPtr& path, uint64_t fileId, int32_t childrenNum,
                               int64_t deltaGeneration, const StringPtr& backendLocation)
    : QvfsFileStatus(length, isdir, replication, blockSize, modificationTime, accessTime,
                     permissionOf(isdir, permission), owner, group, path, fileId, childrenNum, deltaGeneration,
                     backendLocation) {}

// A null owner or group becomes the shared empty text, and a null or empty backend location the
// shared default, while path and permission are stored as passed, null included. The replication
// count is narrowed to 16 bits.
QvfsFileStatus::QvfsFileStatus(int64_t length, bool isdir, int32_t replication, int64_t blockSize,
                               int64_t modificationTime, int64_t accessTime,
                               const std::shared_ptr<QvoFilePermission>& permission, const StringPtr& owner,
                               const StringPtr& group, const StringPtr& path, uint64_t fileId, int32_t childrenNum,
                               int64_t deltaGeneration, const StringPtr& backendLocation)
    : _path(path),
      _length(length),
      _isdir(isdir),
      _replication(static_cast<int16_t>(replication)),
      _blockSize(blockSize),
      _modificationTime(modificationTime),
      _accessTime(accessTime),
      _permission(permission),
      _owner(owner ? owner : QvfsConstant::EMPTY_STRING),
      _group(group ? group : QvfsConstant::EMPTY_STRING),
      _fileId(fileId),
      _childrenNum(childrenNum),
      _storagePolicy(QvfsConstant::BLOCK_STORAGE_POLICY_ID_UNSPECIFIED),
      _deltaGeneration(deltaGeneration),
      _backendLocation(QvoStrUtil::isEmpty(backendLocation) ? QvfsConstant::VOS_DEFAULT_BACKEND_LOCATION_PTR
                                                            : backendLocation) {}

QvfsFileStatus::~QvfsFileStatus() = default;

// A null or empty target is ignored, so a target set earlier stays and cannot be cleared through
// this method.
void QvfsFileStatus::setSymlink(const StringPtr& target) {
  if (!QvoStrUtil::isEmpty(target)) {
    _symlink = target;
  }
}

// A full name already stored wins over the parent. With an empty local name the parent pointer
// itself is returned, not a copy, and it may be null.
QvfsFileStatus::StringPtr QvfsFileStatus::getFullName(const StringPtr& parent) const {
  if (!QvoStrUtil::isEmpty(_fullName)) {
    return _fullName;
  }
  if (isEmptyLocalName()) {
    return parent;
  }
  // Works on a copy so the caller's parent stays unchanged, and adds a slash only where one is
  // lacking: "/a" and "/a/" with the name "b" both give "/a/b", and a null parent gives "/b".
  auto out = std::make_shared<std::string>(parent ? *parent : std::string());
  if (out->empty() || out->back() != '/') {
    out->push_back('/');
  }
  out->append(*_path);
  return out;
}

std::string QvfsFileStatus::toString() const {
  std::string s;
  // Reserved up front so that the many appends below seldom need to reallocate.
  s.reserve(2048);
  s.append("[ InodeInfo ").append(QvoStrUtil::toPrint(_path));
  s.append(" id ").append(std::to_string(_fileId));
  s.append(" size ").append(std::to_string(_length));
  s.append(" children ").append(std::to_string(_childrenNum));
  s.append(" type ").append(_isdir ? "Directory" : "File");
  s.append(" at/mt ").append(std::to_string(_accessTime)).append("/").append(std::to_string(_modificationTime));
  s.append(" o/g ").append(QvoStrUtil::toPrint(_owner)).append("/").append(QvoStrUtil::toPrint(_group));
  s.append(" delta ").append(std::to_string(_deltaGeneration));
  s.append(" loc ").append(QvoStrUtil::toPrint(_backendLocation));
  s.append(" storagePolicy ").append(std::to_string(_storagePolicy));
  s.append(" fsState ").append(std::to_string(_fsState));
  s.append(" storageState ").append(std::to_string(_storageState));
  s.append(" ]");
  return s;
}
