// The client's copy of a read lock on one cached blocklet granted by the storage service: where
// the blocklet lies (container, partition, offset, size) and when the lock was granted.
//
// The lease and the eviction timeout run on the local clock from when the slot was made (its
// receipt time): the storage node's clock is not ours. The granted timestamp is kept as received
// for isValid, for the record sent back on renew and release, and for the printed form.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

class QvfsxReadBlockletLockProto;

class QvfsxReadingSlot {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  // Wall-clock milliseconds since the epoch.
  using Clock = int64_t (*)();

  static constexpr uint64_t kLeaseMs = 1200000;
  static constexpr uint64_t kEvictionTimeoutMs = 1800000;

  QvfsxReadingSlot(uint64_t id, int64_t timestamp, int64_t containerId, StrPtr containerPath, int64_t partitionId,
                   int64_t offset, int64_t size, Clock clock = nullptr);
  explicit QvfsxReadingSlot(const std::shared_ptr<QvfsxReadBlockletLockProto>& lock, Clock clock = nullptr);

  // The lock was granted after `timeMs` (compared with the granted timestamp).
  bool isValid(int64_t timeMs) const { return timeMs < _timestamp; }
  // More than the lease since the slot was received.
  bool expired() const;
  // More than the eviction timeout since the slot was received.
  bool evictionTimeout() const;
  // Same container path, offset and size.
  bool equals(const QvfsxReadingSlot& other) const;

  std::shared_ptr<QvfsxReadBlockletLockProto> toProto() const;
  StrPtr encode() const;

  uint64_t getId() const { return _id; }
  int64_t getContainerId() const { return _containerId; }
  const StrPtr& getContainerPath() const { return _containerPath; }
  int64_t getPartitionId() const { return _partitionId; }
  int64_t getOffset() const { return _offset; }
  int64_t getSize() const { return _size; }
  int64_t getTimestamp() const { return _timestamp; }
  int64_t getReceivedTime() const { return _receivedMs; }
  uint64_t getLease() const { return _lease; }
  uint64_t getEvictionTimeout() const { return _evictionTimeout; }

 private:
  bool olderThan(uint64_t ms) const;

  uint64_t _id;
  int64_t _containerId;
  StrPtr _containerPath;
  int64_t _partitionId;
  int64_t _offset;
  int64_t _size;
  int64_t _timestamp;
  uint64_t _lease = kLeaseMs;
  uint64_t _evictionTimeout = kEvictionTimeoutMs;
  Clock _clock;
  int64_t _receivedMs;
};

std::ostream& operator<<(std::ostream& os, const QvfsxReadingSlot& slot);
