// POSIX-style permission bits: user, group and other actions (0 to 7 each: 4 read, 2 write,
// 1 execute) plus the sticky bit, convertible to and from the 16-bit mode number
// (bits 0-2 other, 3-5 group, 6-8 user, bit 9 sticky).
#pragma once

#include <cstdint>
#include <memory>

#include "core/qvo_class_export.h"
#include "core/qvo_str_util.h"

class QVO_CLASS_EXPORT QvoFilePermission {
 public:
  // Sticky bit cleared, then fromShort(mode).
  explicit QvoFilePermission(int16_t mode);

  // Mode with the extension bits (12: has ACL, 13: second flag); the plain record adds none.
  virtual int16_t toExtendedShort() const;
  virtual bool getAclBit() const;
  virtual ~QvoFilePermission();

  void fromShort(int16_t mode);
  // Stores the four values unchecked.
  void set(int32_t user, int32_t group, int32_t other, bool sticky);
  int16_t toShort() const;
  bool getStickyBit() const { return stickyBit_; }
  int32_t getUserAction() const { return userAction_; }
  int32_t getGroupAction() const { return groupAction_; }
  int32_t getOtherAction() const { return otherAction_; }

  // "---" to "rwx"; "---" for values outside 0..7.
  static QvoSharedString getSymbolFromAction(int32_t action);
  // Nine characters: user, group and other symbols. With the sticky bit the last character is
  // "t" when others may execute and "T" otherwise.
  QvoSharedString getSymbol() const;

  // Mode 0777 and 0666.
  static std::shared_ptr<QvoFilePermission> getDefault();
  static std::shared_ptr<QvoFilePermission> getFileDefault();

 private:
  int32_t userAction_ = 0;
  int32_t groupAction_ = 0;
  int32_t otherAction_ = 0;
  bool stickyBit_ = false;
};

// A permission with the ACL bit and a second flag of the extension record.
class QvoFilePermissionExtension : public QvoFilePermission {
 public:
  // Takes the actions and the sticky bit of `permission` through its 16-bit mode (a null
  // permission gives mode 0).
  QvoFilePermissionExtension(const std::shared_ptr<QvoFilePermission>& permission, bool aclBit, bool encryptedBit);

  int16_t toExtendedShort() const override;
  bool getAclBit() const override;
  ~QvoFilePermissionExtension() override;

  bool getEncryptedBit() const { return encryptedBit_; }

 private:
  bool aclBit_;
  bool encryptedBit_;
};
