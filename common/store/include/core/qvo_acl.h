// Access control list records and the text grammar of ACL entry lists:
//   entry := ["default:"] TYPE ":" [name] ":" [symbol]      spec := entry ("," entry)*
// Types print in upper case and parse in any letter case; "default" is matched with case.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/qvo_class_export.h"
#include "core/qvo_permission.h"
#include "core/qvo_str_util.h"

class QvoStatus;
class QvoAclEntry;

using QvoAclEntryList = std::vector<std::shared_ptr<QvoAclEntry>>;
using QvoAclEntryListPtr = std::shared_ptr<QvoAclEntryList>;

// Entry types (-1: not set) and scopes.
enum QvoAclEntryType : int32_t {
  QVO_ACL_ENTRY_TYPE_NOT_SET = -1,
  QVO_ACL_ENTRY_TYPE_USER = 0,
  QVO_ACL_ENTRY_TYPE_GROUP = 1,
  QVO_ACL_ENTRY_TYPE_MASK = 2,
  QVO_ACL_ENTRY_TYPE_OTHER = 3,
};
enum QvoAclEntryScope : int32_t {
  QVO_ACL_ENTRY_SCOPE_ACCESS = 0,
  QVO_ACL_ENTRY_SCOPE_DEFAULT = 1,
};

class QVO_CLASS_EXPORT QvoAclEntry {
 public:
  QvoAclEntry() = default;
  QvoAclEntry(int32_t type, QvoSharedString name, int32_t permission, int32_t scope);
  virtual ~QvoAclEntry();

  int32_t getType() const { return type_; }
  void setType(int32_t type) { type_ = type; }
  QvoSharedString getName() const { return name_; }
  void setName(QvoSharedString name) { name_ = std::move(name); }
  int32_t getPermission() const { return permission_; }
  void setPermission(int32_t permission) { permission_ = permission; }
  int32_t getScope() const { return scope_; }
  void setScope(int32_t scope) { scope_ = scope; }

  // Text form, e.g. "USER:alice:rwx", "default:GROUP::r-x"; a new entry prints "::".
  QvoSharedString toStringStable() const;
  QvoSharedString toString() const;

  // "USER", "GROUP", "MASK", "OTHER", "UNKNOWN" otherwise.
  static QvoSharedString aclEntryTypeToString(int32_t type);
  // "---" to "rwx"; "---" outside 0..7.
  static QvoSharedString getSymbolFromAction(int32_t action);
  // "NONE", "EXECUTE", ..., "ALL"; "UNKNOWN" outside 0..7.
  static QvoSharedString fsActionToString(int32_t action);

  // Code 0 with the value written to the output, or 4120 with the output unchanged.
  static std::shared_ptr<QvoStatus> parseAclEntryTypeFromString(const QvoSharedString& text, int32_t& type);
  static std::shared_ptr<QvoStatus> getActionFromSymbol(const QvoSharedString& text, int32_t& action);
  static std::shared_ptr<QvoStatus> getFsAction(const QvoSharedString& text, int32_t& action);

  // Null when the text is not a valid entry.
  static std::shared_ptr<QvoAclEntry> parseAclEntry(const QvoSharedString& text, bool includePermission);
  // Entries in text order; null when any entry is invalid; empty for a null or empty text.
  static QvoAclEntryListPtr parseAclSpec(const QvoSharedString& text, bool includePermission);
  // Entry texts joined by ","; empty for a null or empty list.
  static QvoSharedString aclSpecToString(const QvoAclEntryListPtr& list);

 private:
  int32_t type_ = QVO_ACL_ENTRY_TYPE_NOT_SET;
  QvoSharedString name_;
  int32_t permission_ = -1;
  int32_t scope_ = QVO_ACL_ENTRY_SCOPE_ACCESS;
};

// The ACL of a file with its owner, group, sticky bit and permission.
class QVO_CLASS_EXPORT QvoAclStatus {
 public:
  QvoAclStatus();
  QvoAclStatus(QvoSharedString owner, QvoSharedString group, bool stickyBit, QvoAclEntryListPtr entries,
               std::shared_ptr<QvoFilePermission> permission);
  virtual ~QvoAclStatus();

  QvoSharedString getOwner() const { return owner_; }
  void setOwner(QvoSharedString owner) { owner_ = std::move(owner); }
  QvoSharedString getGroup() const { return group_; }
  void setGroup(QvoSharedString group) { group_ = std::move(group); }
  bool isStickyBit() const { return stickyBit_; }
  void setStickyBit(bool stickyBit) { stickyBit_ = stickyBit; }
  QvoAclEntryListPtr getEntries() const { return entries_; }
  // The record shares the given list.
  void setEntries(QvoAclEntryListPtr entries) { entries_ = std::move(entries); }
  std::shared_ptr<QvoFilePermission> getPermission() const { return permission_; }
  void setPermission(std::shared_ptr<QvoFilePermission> permission) { permission_ = std::move(permission); }

  // Appends the given entries in order; a null or empty list changes nothing.
  void addEntries(const QvoAclEntryListPtr& entries);

 private:
  QvoSharedString owner_;
  QvoSharedString group_;
  bool stickyBit_ = false;
  QvoAclEntryListPtr entries_;
  std::shared_ptr<QvoFilePermission> permission_;
};
