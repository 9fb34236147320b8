// The rename lock of an atomic rename onto one destination key, as a scoped object: the
// constructor tries to take it, the destructor gives a held lock back, and in between the caller
// asks whether it is held and, if not, why.
//
// Type 0 (the object store guards the rename): held at once, nothing is written; the caller then
// copies with forbid-overwrite. Type 1: a row of the wide-table lock table, keyed by the lock key,
// written only when none exists. Its value is unique to this holder (the time in milliseconds, "-"
// and a random id), and the row is deleted only while it still holds that value: the release
// never removes a row another client wrote after this one's was broken. A row in the way that is
// older than the lock timeout (read from the leading number of its value) is removed, again only
// while it holds the value read, and the attempt still fails; a later attempt finds the key free.
// A disabled lock does nothing and is not held.
//
// QvdcRenameGuardLockFactory is the seam through which the copy call obtains its locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/qvo_rename_info.h"
#include "core/qvo_str_util.h"

class QvdcKytClient;

// Replaceable parts of a type-1 lock (tests): the wall clock in milliseconds, and a step run on
// the lock's wide-table client before its first request (for example to replace its waits).
struct QvdcGuardLockHooks {
  std::function<int64_t()> nowMillis;
  std::function<void(QvdcKytClient&)> prepareClient;
};

class QvdcClientGuardLock {
 public:
  QvdcClientGuardLock(QvoSharedString key, bool enabled, std::shared_ptr<QvoAtomicRenameInfo> info,
                      QvdcGuardLockHooks hooks = {});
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
  void record(int32_t code, std::string message);
  void recordDeleteFailure(int32_t code);
  void fail(const char* message);
  void takeRow();
  // After a refused write: removes the row in the way when it is older than the lock timeout.
  void breakStaleRow();
  int64_t nowMillis() const;
  std::string tableText() const;

  QvoSharedString _key;
  bool _locked = false;
  int32_t _errCode = 0;
  int32_t _atomicRenameType = 0;
  QvoSharedString _errMsg;
  bool _enabled = false;
  std::shared_ptr<QvoAtomicRenameInfo> _info;
  std::shared_ptr<QvdcKytClient> _kytClient;
  QvoSharedString _tableName;
  // The value this lock wrote into its row.
  QvoSharedString _value;
  QvdcGuardLockHooks _hooks;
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
