#include "core/meta/qvdc_client_guard_lock.h"

#include "core/kyt/qvdc_kyt_client.h"
#include "core/qvcom_util.h"
#include "core/vev2_glog.h"

QvdcClientGuardLock::QvdcClientGuardLock(QvoSharedString key, bool enabled, std::shared_ptr<QvoAtomicRenameInfo> info,
                                         QvdcGuardLockHooks hooks)
    : _key(std::move(key)), _enabled(enabled), _info(std::move(info)), _hooks(std::move(hooks)) {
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
  if (options != nullptr) _tableName = options->getTableName();
  const char* missing = options == nullptr                                    ? "Failed to get kyt options."
                        : QvoStrUtil::isEmpty(_tableName)                     ? "Failed to get kyt table name."
                        : QvoStrUtil::isEmpty(options->getEndpoint())         ? "Failed to get kyt endpoint."
                        : QvoStrUtil::isEmpty(options->getInstance())         ? "Failed to get kyt instance."
                        : options->getCredentialsProviderOptions() == nullptr ? "Failed to get kyt credential."
                                                                              : nullptr;
  if (missing != nullptr) {
    fail(missing);
    return;
  }
  _kytClient = std::make_shared<QvdcKytClient>(options, _tableName);
  if (_hooks.prepareClient) _hooks.prepareClient(*_kytClient);
  if (!_kytClient->init()) {
    fail("failed init KytClient.");
    return;
  }
  takeRow();
}

QvdcClientGuardLock::QvdcClientGuardLock(Deferred, QvoSharedString key, int32_t atomicRenameType)
    : _key(std::move(key)), _atomicRenameType(atomicRenameType), _enabled(true) {}

QvdcClientGuardLock::~QvdcClientGuardLock() {
  if (!_enabled || !_locked) return;
  _errCode = 0;
  if (_atomicRenameType == QVO_ATOMIC_RENAME_KYT && _kytClient != nullptr) {
    // Only while the row still holds this lock's value: a row written by a later holder stays.
    const int32_t code = _kytClient->removeIf(_key, _value);
    if (code == 0) {
      LOG(INFO) << "Successfully delete " << QvoStrUtil::toPrint(_key) << " from table " << tableText();
    } else {
      recordDeleteFailure(code);
    }
  }
  LOG(INFO) << "Unlock reply " << QvoStrUtil::toPrint(_key) << ", ret " << _errCode;
}

void QvdcClientGuardLock::takeRow() {
  _value = std::make_shared<std::string>(QvdcKytClient::newLockValue(nowMillis()));
  const int32_t code = _kytClient->forbidOverwritePut(_key, _value);
  if (code == 0) {
    _locked = true;
    LOG(INFO) << "Successfully write " << QvoStrUtil::toPrint(_key) << " row to table " << tableText();
    return;
  }
  record(code, "failed write " + QvoStrUtil::toStrAllowingEmtpy(_key) + " row to table " + tableText());
  breakStaleRow();
}

void QvdcClientGuardLock::breakStaleRow() {
  // The returned code is not looked at: a row that cannot be read has no age.
  auto stored = std::make_shared<std::string>();
  _kytClient->get(_key, stored);
  if (QvoStrUtil::isEmpty(stored)) {
    LOG(ERROR) << "Failed to get write time of key: " << QvoStrUtil::toPrint(_key);
  }
  // The value begins with the time the row was written; a row whose time cannot be read is left.
  int64_t writtenAt = 0;
  if (!QvoStrUtil::stoll(stored, writtenAt)) {
    LOG(ERROR) << "Failed to parse write time of key: " << QvoStrUtil::toPrint(_key);
    return;
  }
  const int64_t timeout = _info->getLockTimeout();
  LOG(INFO) << "Atomic rename timeout is: " << timeout;
  const int64_t age = nowMillis() - writtenAt;
  if (age <= timeout) return;
  LOG(INFO) << "rename lock has been existing " << age
            << " milliseconds, atomic rename is timeout, start to delete key" << QvoStrUtil::toPrint(_key)
            << " from table " << tableText();
  // Only the row that was read: when another client broke it first and took the key, its row stays.
  const int32_t code = _kytClient->removeIf(_key, stored);
  if (code == 0) {
    LOG(INFO) << "Successfully delete " << QvoStrUtil::toPrint(_key) << " from table " << tableText();
    return;
  }
  recordDeleteFailure(code);
}

int64_t QvdcClientGuardLock::nowMillis() const {
  return _hooks.nowMillis ? _hooks.nowMillis() : CommonTimer::currentTimeMillis();
}

std::string QvdcClientGuardLock::tableText() const { return QvoStrUtil::toStrAllowingEmtpy(_tableName); }

void QvdcClientGuardLock::recordDeleteFailure(int32_t code) {
  record(code, "failed delete " + QvoStrUtil::toStrAllowingEmtpy(_key) + " from table " + tableText());
}

void QvdcClientGuardLock::record(int32_t code, std::string message) {
  _errCode = code;
  _errMsg = std::make_shared<std::string>(std::move(message));
}

void QvdcClientGuardLock::fail(const char* message) {
  record(4000, message);
  LOG(ERROR) << message;
}
