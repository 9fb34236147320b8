/*
 * Turns a 16-bit file mode into three actions from 0 to 7 and a sticky flag, and back into a
 * number or a nine-character text such as rwxr-xr-x. The base class works with the low nine bits
 * and bit 0x200. The extension adds an ACL and an encryption flag, which enter the number only
 * through toExtendedShort.
 */
#include "core/qvo_permission.h"

namespace {

constexpr const char* kActionSymbols[8] = {"---", "--x", "-w-", "-wx", "r--", "r-x", "rw-", "rwx"};
constexpr int16_t kStickyBit = 0x200;
constexpr int16_t kAclBit = 0x1000;
constexpr int16_t kEncryptedBit = 0x2000;

bool isAction(int32_t action) { return action >= 0 && action <= 7; }

}  // namespace

QvoFilePermission::QvoFilePermission(int16_t mode) { fromShort(mode); }

QvoFilePermission::~QvoFilePermission() = default;

int16_t QvoFilePermission::toExtendedShort() const { return toShort(); }

bool QvoFilePermission::getAclBit() const { return false; }

// Bits other than the low nine and 0x200 are dropped. Mode 01755 (0x3ED) gives the actions 7, 5
// and 5 with the sticky flag set.
void QvoFilePermission::fromShort(int16_t mode) {
  userAction_ = (mode >> 6) & 7;
  groupAction_ = (mode >> 3) & 7;
  otherAction_ = mode & 7;
  stickyBit_ = (mode & kStickyBit) != 0;
}

void QvoFilePermission::set(int32_t user, int32_t group, int32_t other, bool sticky) {
  userAction_ = user;
  groupAction_ = group;
  otherAction_ = other;
  stickyBit_ = sticky;
}

int16_t QvoFilePermission::toShort() const {
  return static_cast<int16_t>((stickyBit_ ? kStickyBit : 0) | userAction_ << 6 | groupAction_ << 3 | otherAction_);
}

// An action outside 0 to 7 reads as "---" instead of indexing past the table.
QvoSharedString QvoFilePermission::getSymbolFromAction(int32_t action) {
  return QvoStrUtil::toPtr(isAction(action) ? kActionSymbols[action] : kActionSymbols[0]);
}

QvoSharedString QvoFilePermission::getSymbol() const {
  auto symbol = getSymbolFromAction(userAction_);
  symbol->append(*getSymbolFromAction(groupAction_));
  symbol->append(*getSymbolFromAction(otherAction_));
  // The sticky flag takes the last character but still shows whether others may execute: rwxrwxrwx
  // becomes rwxrwxrwt, and rw-rw-rw- becomes rw-rw-rwT.
  if (stickyBit_) {
    bool othersExecute = isAction(otherAction_) && (otherAction_ & 1) != 0;
    symbol->back() = othersExecute ? 't' : 'T';
  }
  return symbol;
}

std::shared_ptr<QvoFilePermission> QvoFilePermission::getDefault() {
  return std::make_shared<QvoFilePermission>(static_cast<int16_t>(0777));
}

std::shared_ptr<QvoFilePermission> QvoFilePermission::getFileDefault() {
  return std::make_shared<QvoFilePermission>(static_cast<int16_t>(0666));
}

// A null permission counts as mode 0. Only what toShort carries is taken over, so the ACL and
// encryption flags come from the arguments even if the source is itself an extension.
QvoFilePermissionExtension::QvoFilePermissionExtension(const std::shared_ptr<QvoFilePermission>& permission,
                                                       bool aclBit, bool encryptedBit)
    : QvoFilePermission(permission ? permission->toShort() : static_cast<int16_t>(0)),
      aclBit_(aclBit),
      encryptedBit_(encryptedBit) {}

QvoFilePermissionExtension::~QvoFilePermissionExtension() = default;

int16_t QvoFilePermissionExtension::toExtendedShort() const {
  int16_t mode = toShort();
  // With actions from 0 to 7, toShort leaves both flag bits clear, so adding is the same as
  // setting them: 0755 (0x1ED) with both flags gives 0x31ED.
  if (aclBit_) mode = static_cast<int16_t>(mode + kAclBit);
  if (encryptedBit_) mode = static_cast<int16_t>(mode + kEncryptedBit);
  return mode;
}

bool QvoFilePermissionExtension::getAclBit() const { return aclBit_; }
