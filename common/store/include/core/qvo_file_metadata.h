// Metadata that a caller gives when it creates something or applies with set-meta, and that a
// head-object result returns. Times are -1 when not given.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/qvo_class_export.h"
#include "core/qvo_permission.h"
#include "core/qvo_str_util.h"

class QvoXAttr;
using QvoXAttrList = std::vector<std::shared_ptr<QvoXAttr>>;
using QvoXAttrListPtr = std::shared_ptr<QvoXAttrList>;

class QVO_CLASS_EXPORT QvoFileMetaInfo {
 public:
  QvoFileMetaInfo() = default;

  QvoSharedString getOwner() const { return owner_; }
  void setOwner(QvoSharedString owner) { owner_ = std::move(owner); }
  QvoSharedString getGroup() const { return group_; }
  void setGroup(QvoSharedString group) { group_ = std::move(group); }
  std::shared_ptr<QvoFilePermission> getPermission() const { return permission_; }
  void setPermission(std::shared_ptr<QvoFilePermission> permission) { permission_ = std::move(permission); }
  int64_t getAtime() const { return atime_; }
  void setAtime(int64_t atime) { atime_ = atime; }
  int64_t getMtime() const { return mtime_; }
  void setMtime(int64_t mtime) { mtime_ = mtime; }
  int16_t getReplication() const { return replication_; }
  void setReplication(int16_t replication) { replication_ = replication; }
  int64_t getBlockSize() const { return blockSize_; }
  void setBlockSize(int64_t blockSize) { blockSize_ = blockSize; }
  QvoXAttrListPtr getXAttrs() const { return xattrs_; }
  void setXAttrs(QvoXAttrListPtr xattrs) { xattrs_ = std::move(xattrs); }
  // The record's own list slot, which handles of the C interface borrow.
  QvoXAttrListPtr& xattrsSlot() { return xattrs_; }
  QvoSharedString getAclSpec() const { return aclSpec_; }
  void setAclSpec(QvoSharedString aclSpec) { aclSpec_ = std::move(aclSpec); }

 private:
  QvoSharedString owner_;
  QvoSharedString group_;
  std::shared_ptr<QvoFilePermission> permission_;
  int64_t atime_ = -1;
  int64_t mtime_ = -1;
  int16_t replication_ = 0;
  int64_t blockSize_ = 0;
  QvoXAttrListPtr xattrs_;
  QvoSharedString aclSpec_;
};
