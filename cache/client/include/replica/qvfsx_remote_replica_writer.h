// Copies the blocklets of one file to one storage node over its transfer service, one request per
// write, and at close reports the partitions the node stored to the namespace service (1006):
// each blocklet this writer transmitted once, whichever replies list it, and no other.
// A transmission's outcome is looked at by the next write or by close: a write after a failed
// (or unfinished after 5 s) transmission returns -1 without sending, and the write after that
// opens a new stream with a new call id. Partitions reported before a failure are kept for the
// next successful close. Used by one thread at a time.
//
// An owner sending on several threads at once gives each a lane of its own (writeOnLane and
// settle with the lane's number): each lane is a stream of its own, with its own transmit call
// and call id, used by one thread at a time; write is lane 0. Close, once no lane is in use,
// finishes every lane's stream and reports the partitions of all of them in one request.
// finish ends the streams alone: what they stored is reported by the close after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "replica/qvfsx_replica_writer.h"

class QvfsxCacheEngineClients;
class QvfsxWriteCacheContext;

class QvfsxRemoteReplicaWriter : public QvfsxReplicaWriter {
 public:
  QvfsxRemoteReplicaWriter(std::shared_ptr<QvfsxCacheEngineClients> engine, std::shared_ptr<QvfsxWriteCacheContext> context,
                           std::shared_ptr<std::string> destinationHost);
  ~QvfsxRemoteReplicaWriter() override;

  // Lanes of transmission at most (a higher lane number is taken modulo this).
  static constexpr std::size_t kMaxLanes = 4;

  // -1 (WARNING) when the destination host is not host:port.
  int init() override;
  int write(const std::shared_ptr<QvfsxCacheWriteRequest>& request) override;
  // write on the lane's own stream.
  int writeOnLane(std::size_t lane, const std::shared_ptr<QvfsxCacheWriteRequest>& request);
  // -1 when a lane's last transmission or its close-transmit failed (every lane's stream is
  // finished all the same); nothing is reported then.
  int close() override;
  // Finishes every lane's stream as close does and reports nothing: the next close reports what
  // the node stored, or fails (reporting nothing) when a stream failed here.
  int finish();
  void cleanUp() override {}
  // Waits for the lane's last transmission and gives its outcome at once (0, or -1 as the next
  // write would, the stream then dropped), so that an owner sending on a thread of its own learns
  // of a lost blocklet before it sends the next. 0 when nothing is outstanding.
  int settle(std::size_t lane = 0);

  const std::shared_ptr<std::string>& getDestinationHost() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> _impl;
};
