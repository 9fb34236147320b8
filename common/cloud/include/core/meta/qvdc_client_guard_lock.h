// The rename lock of an atomic rename onto one destination key, as a scoped object: the
// constructor tries to take it, the destructor gives a held lock back, and in between the caller
// asks whether it is held and, if not, why.
//
// Type 0 (the object store guards the rename): held at once, nothing is written; the caller then
// copies with forbid-overwrite. Type 1 (a lock row in the wide-table store) needs the wide-table
// lock client, which this build does not have: the lock reports 4000 "failed init KytClient."
// after checking its settings. A disabled lock does nothing and is not held.
//
// QvdcRenameGuardLockFactory is the seam through which the copy call obtains its locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/qvo_rename_info.h"
#include "core/qvo_str_util.h"

class QvdcClientGuardLock {
 public:
  QvdcClientGuardLock(QvoSharedString key, bool enabled, std::shared_ptr<QvoAtomicRenameInfo> info);
  virtual ~QvdcClientGuardLock();
  QvdcClientGuardLock(const QvdcClientGuardLock&) = delete;
  QvdcClientGuardLock& operator=(const QvdcClientGuardLock&) = delete;

  bool locked() const { return _locked; }
  int32_t getErrCode() const { return _errCode; }
  const QvoSharedString& getErrMsg() const { return _errMsg; }
  int32_t getAtomicRenameType() const { return _atomicRenameType; }
  const QvoSharedString& getKey() const { return _key; }

 protected:
  // For locks kept elsewhere: no attempt is made; the subclass records the outcome.
  struct Deferred {};
  QvdcClientGuardLock(Deferred, QvoSharedString key, int32_t atomicRenameType);
  void setOutcome(bool locked, int32_t code, QvoSharedString message) {
    _locked = locked;
    _errCode = code;
    _errMsg = std::move(message);
  }

 private:
  void fail(const char* message);

  QvoSharedString _key;
  bool _locked = false;
  int32_t _errCode = 0;
  int32_t _atomicRenameType = 0;
  QvoSharedString _errMsg;
  bool _enabled = false;
  std::shared_ptr<QvoAtomicRenameInfo> _info;
};

class QvdcRenameGuardLockFactory {
 public:
  using Maker = std::function<std::shared_ptr<QvdcClientGuardLock>(QvoSharedString key, bool enabled,
                                                                   std::shared_ptr<QvoAtomicRenameInfo> info)>;
  explicit QvdcRenameGuardLockFactory(Maker maker) : _maker(std::move(maker)) {}
  std::shared_ptr<QvdcClientGuardLock> newInstance(QvoSharedString key, bool enabled,
                                                   std::shared_ptr<QvoAtomicRenameInfo> info) const {
    return _maker(std::move(key), enabled, std::move(info));
  }

 private:
  Maker _maker;
};
