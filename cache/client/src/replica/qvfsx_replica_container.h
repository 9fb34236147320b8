// What the replica readers share: the volume reader of a local replica's container (the disk
// volume of the container's data directory, then its reader of the container, not yet open;
// the volume layer refuses containers outside the local storage node's data directories or the
// container layout, both failures logged here and giving null), and the lookup of a blocklet in
// a handed-over location list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QvfsxVolumeReader;
class QvfsxBlockletLocationInfo;
class QvfsxReadingSlot;

namespace qvfsxreplica {

std::shared_ptr<QvfsxVolumeReader> volumeReaderOf(const std::shared_ptr<std::string>& containerPath);

// The container offset of [offset, offset + length) of the slot's blocklet into `at`; false when
// the range leaves the slot, or the slot's offset (a storage node's) lies before the file's start
// or carries the range's end past the 64-bit range.
bool rangeInContainer(const QvfsxReadingSlot& slot, int64_t offset, int64_t length, int64_t& at);

// The location of blocklet `index` in a list of consecutive blocklets from `first`; null when
// the list is null or empty or the index lies outside it.
std::shared_ptr<QvfsxBlockletLocationInfo> locationAt(
    const std::shared_ptr<std::vector<std::shared_ptr<QvfsxBlockletLocationInfo>>>& locations, int64_t first,
    int64_t index);

}  // namespace qvfsxreplica
