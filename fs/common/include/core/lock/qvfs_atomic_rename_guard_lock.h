// A named lock held for one guarded object-store rename: the constructor takes it through the
// caller's lock implementation, the destructor always releases it (also when taking it failed).
#pragma once

#include <memory>
#include <string>

#include "ccapi/qvfs_status.h"

// The caller's lock. `lock` answers OK only when the lock is held; `unlock` must accept a
// release of a lock it did not grant.
class AtomicRenameGuardLockImpl {
 public:
  virtual ~AtomicRenameGuardLockImpl() = default;
  virtual QvfsStatusPtr lock(std::shared_ptr<std::string> operationName, std::shared_ptr<std::string> path) = 0;
  virtual QvfsStatusPtr unlock(std::shared_ptr<std::string> operationName, std::shared_ptr<std::string> path) = 0;
};

class AtomicRenameGuardLock {
 public:
  AtomicRenameGuardLock(std::shared_ptr<AtomicRenameGuardLockImpl> impl, std::shared_ptr<std::string> operationName,
                        std::shared_ptr<std::string> path);
  virtual ~AtomicRenameGuardLock();
  AtomicRenameGuardLock(const AtomicRenameGuardLock&) = delete;
  AtomicRenameGuardLock& operator=(const AtomicRenameGuardLock&) = delete;

  // OK when the lock is held, otherwise the implementation's failure.
  QvfsStatusPtr getStatus() const { return _status; }

 private:
  std::shared_ptr<std::string> _operationName;
  std::shared_ptr<std::string> _path;
  QvfsStatusPtr _status;
  std::shared_ptr<AtomicRenameGuardLockImpl> _impl;
};
