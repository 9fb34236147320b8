// Copies the blocklets of one file to one storage node over its transfer service, one request per
// write, and at close reports the partitions the node stored to the namespace service (1006).
// A transmission's outcome is looked at by the next write or by close: a write after a failed
// (or unfinished after 5 s) transmission returns -1 without sending, and the write after that
// opens a new stream with a new call id. Partitions reported before a failure are kept for the
// next successful close. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "readwrite/qvfsx_replica_writer.h"

class QvfsxDistCacheEngine;
class QvfsxWriteCacheContext;

class QvfsxRemoteReplicaWriter : public QvfsxReplicaWriter {
 public:
  QvfsxRemoteReplicaWriter(std::shared_ptr<QvfsxDistCacheEngine> engine, std::shared_ptr<QvfsxWriteCacheContext> context,
                           std::shared_ptr<std::string> destinationHost);
  ~QvfsxRemoteReplicaWriter() override;

  int init() override;
  int write(const std::shared_ptr<QvfsxCacheWriteRequest>& request) override;
  int close() override;
  void cleanUp() override {}
  // Waits for the last transmission and gives its outcome at once (0, or -1 as the next write
  // would, the stream then dropped), so that an owner sending on a thread of its own learns of a
  // lost blocklet before it sends the next. 0 when nothing is outstanding.
  int settle();

  const std::shared_ptr<std::string>& getDestinationHost() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> _impl;
};
