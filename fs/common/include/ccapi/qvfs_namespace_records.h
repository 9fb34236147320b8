// Records of the namespace protocol that only the request writer and the reply readers use:
// user-group mappings and proxy-user rules sent to the service; snapshot-difference kinds, quota
// usage, directory statistics and the service forms of the file-status and listing batch results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/qvo_batch.h"
#include "core/qvo_str_util.h"

// Plain holders that carry values between the namespace protocol and its callers. The two request
// records are filled once by their constructors and then only read, while the reply records start
// from defaults and are filled field by field. Texts, lists and nested records are held by shared
// pointer, so handing one on shares the object instead of copying it. The file status is only
// pointed to here, which is why a forward declaration is enough; code that reads its fields needs
// the full header.
class QvfsFileStatus;

class QvfsUserGroupsMapping {
 public:
  // Takes over the caller's pointers without checking them, so an absent user or list stays absent
  // and the getters return it as such.
  QvfsUserGroupsMapping(QvoSharedString user, QvoStringsPtr groups) : _user(std::move(user)), _groups(std::move(groups)) {}
  const QvoSharedString& getUser() const { return _user; }
  const QvoStringsPtr& getGroups() const { return _groups; }

 private:
  QvoSharedString _user;
  QvoStringsPtr _groups;
};

// Nothing can be replaced after construction, but the three lists remain shared: a holder that
// changes a list's contents changes them for this rule too.
class QvfsProxyUserRule {
 public:
  QvfsProxyUserRule(QvoSharedString proxyUser, QvoStringsPtr users, QvoStringsPtr groups, QvoStringsPtr hosts)
      : _proxyUser(std::move(proxyUser)), _users(std::move(users)), _groups(std::move(groups)), _hosts(std::move(hosts)) {}
  const QvoSharedString& getProxyUser() const { return _proxyUser; }
  const QvoStringsPtr& getUsers() const { return _users; }
  const QvoStringsPtr& getGroups() const { return _groups; }
  const QvoStringsPtr& getHosts() const { return _hosts; }

 private:
  QvoSharedString _proxyUser;
  QvoStringsPtr _users;
  QvoStringsPtr _groups;
  QvoStringsPtr _hosts;
};

// Kinds of a snapshot-difference entry.
enum QvfsDiffType : int32_t {
  QvfsDiffType_Create = 0,
  QvfsDiffType_Modify = 1,
  QvfsDiffType_Delete = 2,
  QvfsDiffType_Rename = 3,
  QvfsDiffType_None = 4,
};
// The five values in order.
const QvfsDiffType (&EnumValuesQvfsDiffType())[5];
// "Create", "Modify", "Delete", "Rename"; "" for any other value.
const char* EnumNameQvfsDiffType(int32_t value);

class QvfsStorageTypeQuotaUsage {
 public:
  void setTypeQuota(int64_t v) { _typeQuota = v; }
  void setTypeConsumed(int64_t v) { _typeConsumed = v; }
  void setStorageType(int32_t v) { _storageType = v; }
  int64_t getTypeQuota() const { return _typeQuota; }
  int64_t getTypeConsumed() const { return _typeConsumed; }
  int32_t getStorageType() const { return _storageType; }

 private:
  // Starts at -1 so that a quota never set differs from a quota of 0.
  int64_t _typeQuota = -1;
  int64_t _typeConsumed = 0;
  // -1 lies outside the storage type table (0 to 3), so an entry whose type was never set matches
  // no real type.
  int32_t _storageType = -1;
};

// Set an entry's storage type before adding it: the map key is not updated by a later
// setStorageType. With two entries of type 1, quotas 100 then 200, the usage keeps 100.
class QvfsQuotaUsage {
 public:
  using TypeUsages = std::unordered_map<int32_t, std::shared_ptr<QvfsStorageTypeQuotaUsage>>;

  virtual ~QvfsQuotaUsage();

  void setQuota(int64_t v) { _quota = v; }
  int64_t getQuota() const { return _quota; }
  void setSpaceConsumed(int64_t v) { _spaceConsumed = v; }
  int64_t getSpaceConsumed() const { return _spaceConsumed; }
  void setSpaceQuota(int64_t v) { _spaceQuota = v; }
  int64_t getSpaceQuota() const { return _spaceQuota; }
  void setFileAndDirectoryCount(int64_t v) { _fileAndDirectoryCount = v; }
  int64_t getFileAndDirectoryCount() const { return _fileAndDirectoryCount; }
  // The first entry of a storage type stays; a later one of the same type is dropped.
  void addStorageTypeQuotaUsage(const std::shared_ptr<QvfsStorageTypeQuotaUsage>& usage);
  // Unordered, so callers must not rely on the order of the types.
  const TypeUsages& getStorageTypeQuotaUsages() const { return _storageTypeQuotaUsages; }

 private:
  int64_t _fileAndDirectoryCount = 0;
  int64_t _quota = -1;
  int64_t _spaceConsumed = 0;
  int64_t _spaceQuota = -1;
  TypeUsages _storageTypeQuotaUsages;
};

// Each setter stores its own number only; the total size is not computed from the per-class sizes,
// so a writer has to set both.
class QvfsDirectoryStats {
 public:
  virtual ~QvfsDirectoryStats();

  void setTs(int64_t v) { ts = v; }
  void setDirCount(int64_t v) { dirCount = v; }
  void setFileCount(int64_t v) { fileCount = v; }
  void setSize(int64_t v) { size = v; }
  void setStdSize(int64_t v) { stdSize = v; }
  void setIaSize(int64_t v) { iaSize = v; }
  void setArSize(int64_t v) { arSize = v; }
  void setColdarSize(int64_t v) { coldarSize = v; }
  void setDeepColdarSize(int64_t v) { deepColdarSize = v; }

  int64_t ts = 0;
  int64_t dirCount = 0;
  int64_t fileCount = 0;
  int64_t size = 0;
  int64_t stdSize = 0;
  int64_t iaSize = 0;
  int64_t arSize = 0;
  int64_t coldarSize = 0;
  int64_t deepColdarSize = 0;
};

struct QvfsGetFileStatusBatchResultDetail {
  uint32_t taskNo = 0;
  // Held as the core status type, so code() through this pointer gives the core code, not the
  // service code. It is null until set.
  std::shared_ptr<QvoStatus> status;
  std::shared_ptr<QvfsFileStatus> fileStatus;
};

struct QvfsListDirBatchResultDetail {
  uint32_t taskNo = 0;
  std::shared_ptr<QvoStatus> status;
  // Null until a list is assigned, which differs from an assigned list with no entries.
  std::shared_ptr<std::vector<std::shared_ptr<QvfsFileStatus>>> fileStatuses;
};

class QvfsGetFileStatusBatchResult : public QvoBatchJobResult {
 public:
  // Starts null, so the filler must create the vector before appending.
  std::shared_ptr<std::vector<std::shared_ptr<QvfsGetFileStatusBatchResultDetail>>> resultList;
};

class QvfsListDirBatchResult : public QvoBatchJobResult {
 public:
  // Null at first as well; each detail in it holds a whole listing, not a single file status.
  std::shared_ptr<std::vector<std::shared_ptr<QvfsListDirBatchResultDetail>>> resultList;
};
