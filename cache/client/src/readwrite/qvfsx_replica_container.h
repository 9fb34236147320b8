// The volume reader of a local replica's container, as the replica readers get it: the disk
// volume of the container's data directory, then its reader of the container (not yet open).
// The volume layer refuses containers outside the local storage node's data directories or the
// container layout; both failures are logged here and give null.
#pragma once

#include <memory>
#include <string>

class QvfsxVolumeReader;

namespace qvfsxreplica {

std::shared_ptr<QvfsxVolumeReader> volumeReaderOf(const std::shared_ptr<std::string>& containerPath);

}  // namespace qvfsxreplica
