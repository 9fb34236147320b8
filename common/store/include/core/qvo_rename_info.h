// How a rename is made atomic: not at all, or under a lock held in the wide-table service.
#pragma once

#include <cstdint>
#include <memory>

#include "core/qvo_kyt_options.h"

enum QvoAtomicRenameType : int32_t {
  QVO_ATOMIC_RENAME_NONE = 0,
  QVO_ATOMIC_RENAME_KYT = 1,
};

class QvoAtomicRenameInfo {
 public:
  static constexpr int64_t kDefaultLockTimeoutMs = 100000;

  QvoAtomicRenameInfo() = default;
  QvoAtomicRenameInfo(QvoAtomicRenameType atomicType, std::shared_ptr<QvoKytOptions> kytOptions,
                      int64_t lockTimeout)
      : atomicType_(atomicType), kytOptions_(std::move(kytOptions)), lockTimeout_(lockTimeout) {}
  virtual ~QvoAtomicRenameInfo() = default;

  QvoAtomicRenameType getAtomicType() const { return atomicType_; }
  void setAtomicType(QvoAtomicRenameType atomicType) { atomicType_ = atomicType; }
  std::shared_ptr<QvoKytOptions> getKytOptions() const { return kytOptions_; }
  void setKytOptions(std::shared_ptr<QvoKytOptions> kytOptions) { kytOptions_ = std::move(kytOptions); }
  // Milliseconds the rename lock may be held.
  int64_t getLockTimeout() const { return lockTimeout_; }
  void setLockTimeout(int64_t lockTimeout) { lockTimeout_ = lockTimeout; }

 private:
  QvoAtomicRenameType atomicType_ = QVO_ATOMIC_RENAME_NONE;
  std::shared_ptr<QvoKytOptions> kytOptions_;
  int64_t lockTimeout_ = kDefaultLockTimeoutMs;
};
