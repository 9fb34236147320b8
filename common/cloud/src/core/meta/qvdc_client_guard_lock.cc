#include "core/meta/qvdc_client_guard_lock.h"

#include "core/vev2_glog.h"

QvdcClientGuardLock::QvdcClientGuardLock(QvoSharedString key, bool enabled, std::shared_ptr<QvoAtomicRenameInfo> info)
    : _key(std::move(key)), _enabled(enabled), _info(std::move(info)) {
  if (!_enabled) return;
  if (_info == nullptr) {
    fail("Failed to get atomic rename info.");
    return;
  }
  _atomicRenameType = _info->getAtomicType();
  LOG(INFO) << "The atomic rename type is: " << _atomicRenameType;
  if (_atomicRenameType == QVO_ATOMIC_RENAME_NONE) {
    _locked = true;
    return;
  }
  if (_atomicRenameType != QVO_ATOMIC_RENAME_KYT) return;
  const auto& options = _info->getKytOptions();
  const char* missing = options == nullptr                                        ? "Failed to get kyt options."
                        : QvoStrUtil::isEmpty(options->getTableName())            ? "Failed to get kyt table name."
                        : QvoStrUtil::isEmpty(options->getEndpoint())             ? "Failed to get kyt endpoint."
                        : QvoStrUtil::isEmpty(options->getInstance())             ? "Failed to get kyt instance."
                        : options->getCredentialsProviderOptions() == nullptr     ? "Failed to get kyt credential."
                                                                                  : nullptr;
  if (missing != nullptr) {
    fail(missing);
    return;
  }
  // No wide-table lock client in this build.
  fail("failed init KytClient.");
}

QvdcClientGuardLock::QvdcClientGuardLock(Deferred, QvoSharedString key, int32_t atomicRenameType)
    : _key(std::move(key)), _atomicRenameType(atomicRenameType), _enabled(true) {}

QvdcClientGuardLock::~QvdcClientGuardLock() {
  if (!_enabled || !_locked) return;
  _errCode = 0;
  LOG(INFO) << "Unlock reply " << QvoStrUtil::toPrint(_key) << ", ret " << _errCode;
}

void QvdcClientGuardLock::fail(const char* message) {
  _errCode = 4000;
  _errMsg = std::make_shared<std::string>(message);
  LOG(ERROR) << message;
}
