// Byte-range locks: the lock description and the options records of set-lock and get-lock.
#pragma once

#include <cstdint>
#include <memory>

#include "core/qvo_class_export.h"
#include "core/qvo_meta_options_fields.h"
#include "core/qvo_options.h"

// A byte range lock; every producer sets all members before use.
class QVO_CLASS_EXPORT QvoLockInfo {
 public:
  QvoLockInfo() = default;
  virtual ~QvoLockInfo() = default;

  int64_t getOffset() const { return offset_; }
  void setOffset(int64_t offset) { offset_ = offset; }
  int64_t getLength() const { return length_; }
  void setLength(int64_t length) { length_ = length; }
  int64_t getPid() const { return pid_; }
  void setPid(int64_t pid) { pid_ = pid; }
  uint64_t getOwner() const { return owner_; }
  void setOwner(uint64_t owner) { owner_ = owner; }
  int16_t getType() const { return type_; }
  void setType(int16_t type) { type_ = type; }

 private:
  int64_t offset_ = 0;
  int64_t length_ = 0;
  int64_t pid_ = 0;
  uint64_t owner_ = 0;
  int16_t type_ = 0;
};

// Each new record holds a lock description of its own.
class QvoSetLockOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(std::shared_ptr<QvoLockInfo>, LockInfo, lockInfo_, std::make_shared<QvoLockInfo>())
};

class QvoGetLockOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(std::shared_ptr<QvoLockInfo>, LockInfo, lockInfo_, std::make_shared<QvoLockInfo>())
};
