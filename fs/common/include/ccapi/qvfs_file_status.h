// The file-system service's description of one file, directory or symbolic link.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvo_permission.h"

class QvfsStoragePolicyInfo;
class QvfsFileEncryptionInfo;

// Extended information of a service file status.
struct QvfsFileStatusExtendedInfo {
  int64_t storageConvertTime = -1;
  std::shared_ptr<QvfsStoragePolicyInfo> storagePolicyInfo;
};

class QvfsFileStatus {
 public:
  using StringPtr = std::shared_ptr<std::string>;

  // Every text absent except the backend location (the shared default); numbers 0.
  QvfsFileStatus();
  // The permission is the default of the kind (0777 directory, 0666 otherwise) unless the mode
  // is 0 or more. Absent owner and group become empty; an empty or absent backend location the default.
  QvfsFileStatus(int64_t length, bool isdir, int32_t replication, int64_t blockSize, int64_t modificationTime,
                 int64_t accessTime, int16_t permission, const StringPtr& owner, const StringPtr& group,
                 const StringPtr& path, uint64_t fileId, int32_t childrenNum, int64_t deltaGeneration,
                 const StringPtr& backendLocation);
  // The same with the permission stored as given (it may be absent).
  QvfsFileStatus(int64_t length, bool isdir, int32_t replication, int64_t blockSize, int64_t modificationTime,
                 int64_t accessTime, const std::shared_ptr<QvoFilePermission>& permission, const StringPtr& owner,
                 const StringPtr& group, const StringPtr& path, uint64_t fileId, int32_t childrenNum,
                 int64_t deltaGeneration, const StringPtr& backendLocation);
  virtual ~QvfsFileStatus();

  int64_t getLen() const { return _length; }
  void setLen(int64_t v) { _length = v; }
  bool isDir() const { return _isdir; }
  void setIsdir(bool v) { _isdir = v; }
  int16_t getReplication() const { return _replication; }
  void setReplication(int16_t v) { _replication = v; }
  int64_t getBlockSize() const { return _blockSize; }
  void setBlockSize(int64_t v) { _blockSize = v; }
  int64_t getModificationTime() const { return _modificationTime; }
  void setModificationTime(int64_t v) { _modificationTime = v; }
  int64_t getAccessTime() const { return _accessTime; }
  void setAccessTime(int64_t v) { _accessTime = v; }
  const std::shared_ptr<QvoFilePermission>& getPermission() const { return _permission; }
  void setPermission(const std::shared_ptr<QvoFilePermission>& v) { _permission = v; }
  const StringPtr& getOwner() const { return _owner; }
  void setOwner(const StringPtr& v) { _owner = v; }
  const StringPtr& getGroup() const { return _group; }
  void setGroup(const StringPtr& v) { _group = v; }
  uint64_t getFileId() const { return _fileId; }
  void setFileId(uint64_t v) { _fileId = v; }
  int32_t getChildrenNum() const { return _childrenNum; }
  void setChildrenNum(int32_t v) { _childrenNum = v; }
  int32_t getStoragePolicy() const { return _storagePolicy; }
  void setStoragePolicy(int32_t v) { _storagePolicy = v; }
  int32_t getFsState() const { return _fsState; }
  void setFsState(int32_t v) { _fsState = v; }
  int32_t getStorageState() const { return _storageState; }
  void setStorageState(int32_t v) { _storageState = v; }
  int64_t getDeltaGeneration() const { return _deltaGeneration; }
  void setDeltaGeneration(int64_t v) { _deltaGeneration = v; }
  const StringPtr& getBackendLocation() const { return _backendLocation; }
  void setBackendLocation(const StringPtr& v) { _backendLocation = v; }
  const StringPtr& getPath() const { return _path; }
  const StringPtr& getLocalName() const { return _path; }
  void setPath(const StringPtr& v) { _path = v; }
  const StringPtr& getFullName() const { return _fullName; }
  void setFullName(const StringPtr& v) { _fullName = v; }
  const StringPtr& getSymlinklink() const { return _symlink; }
  const StringPtr& getSymlinklinkInBytes() const { return _symlink; }
  const std::shared_ptr<QvfsFileEncryptionInfo>& getFileEncryptionInfo() const { return _encryptionInfo; }
  const std::shared_ptr<QvfsFileStatusExtendedInfo>& getExtendedInfo() const { return _extendedInfo; }
  void setExtendedInfo(const std::shared_ptr<QvfsFileStatusExtendedInfo>& v) { _extendedInfo = v; }

  // Keeps the earlier target when the new one is empty or absent.
  void setSymlink(const StringPtr& target);
  bool isSymlink() const { return _symlink && !_symlink->empty(); }
  bool isEmptyLocalName() const { return !_path || _path->empty(); }
  // False for directories and symbolic links.
  bool hasBlockSize() const { return !_isdir && !isSymlink(); }
  // The full name when set; else the parent when the path is empty; else parent + "/" + path
  // (no second slash when the parent ends with one).
  StringPtr getFullName(const StringPtr& parent) const;
  // One line for logs.
  std::string toString() const;

 private:
  StringPtr _path;
  StringPtr _fullName;
  StringPtr _symlink;
  int64_t _length = 0;
  bool _isdir = false;
  int16_t _replication = 0;
  int64_t _blockSize = 0;
  int64_t _modificationTime = 0;
  int64_t _accessTime = 0;
  std::shared_ptr<QvoFilePermission> _permission;
  StringPtr _owner;
  StringPtr _group;
  uint64_t _fileId = 0;
  std::shared_ptr<QvfsFileEncryptionInfo> _encryptionInfo;
  int32_t _childrenNum = 0;
  int32_t _storagePolicy = 0;
  int32_t _fsState = 0;
  int32_t _storageState = 0;
  int64_t _deltaGeneration = 0;
  StringPtr _backendLocation;
  std::shared_ptr<QvfsFileStatusExtendedInfo> _extendedInfo;
};
