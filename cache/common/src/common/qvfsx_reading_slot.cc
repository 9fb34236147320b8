#include "common/qvfsx_reading_slot.h"

#include <ostream>

#include "core/qvcom_util.h"
#include "fbproto/qvfsx_records_proto.h"

namespace {

int64_t wallClockMs() { return CommonTimer::currentTimeMillis(); }

}  // namespace

QvfsxReadingSlot::QvfsxReadingSlot(uint64_t id, int64_t timestamp, int64_t containerId, StrPtr containerPath,
                                   int64_t partitionId, int64_t offset, int64_t size, Clock clock)
    : _id(id),
      _containerId(containerId),
      _containerPath(std::move(containerPath)),
      _partitionId(partitionId),
      _offset(offset),
      _size(size),
      _timestamp(timestamp),
      _clock(clock ? clock : &wallClockMs),
      _receivedMs(_clock()) {}

QvfsxReadingSlot::QvfsxReadingSlot(const std::shared_ptr<QvfsxReadBlockletLockProto>& lock, Clock clock)
    : QvfsxReadingSlot(lock->getId(), lock->getTimestamp(), lock->getContainerId(), lock->getContainerPath(),
                       lock->getPartitionId(), lock->getOffset(), lock->getSize(), clock) {}

bool QvfsxReadingSlot::olderThan(uint64_t ms) const {
  // A receipt time in the future (the clock went back) counts as run out, as an unsigned age.
  return static_cast<uint64_t>(_clock() - _receivedMs) > ms;
}

bool QvfsxReadingSlot::expired() const { return olderThan(_lease); }

bool QvfsxReadingSlot::evictionTimeout() const { return olderThan(_evictionTimeout); }

bool QvfsxReadingSlot::equals(const QvfsxReadingSlot& other) const {
  const bool samePath = (!_containerPath && !other._containerPath) ||
                        (_containerPath && other._containerPath && *_containerPath == *other._containerPath);
  return samePath && _offset == other._offset && _size == other._size;
}

std::shared_ptr<QvfsxReadBlockletLockProto> QvfsxReadingSlot::toProto() const {
  auto lock = std::make_shared<QvfsxReadBlockletLockProto>();
  lock->setId(_id);
  lock->setOffset(_offset);
  lock->setSize(_size);
  lock->setContainerId(_containerId);
  lock->setContainerPath(_containerPath);
  lock->setPartitionId(static_cast<int32_t>(_partitionId));
  lock->setTimestamp(_timestamp);
  return lock;
}

QvfsxReadingSlot::StrPtr QvfsxReadingSlot::encode() const { return toProto()->encode(); }

std::ostream& operator<<(std::ostream& os, const QvfsxReadingSlot& slot) {
  os << "ContainerSlotInfo [ uid " << slot.getId() << " path "
     << (slot.getContainerPath() ? *slot.getContainerPath() : std::string("<null>")) << " containerId "
     << slot.getContainerId() << " offset " << slot.getOffset() << " size " << slot.getSize() << " ]";
  return os;
}
