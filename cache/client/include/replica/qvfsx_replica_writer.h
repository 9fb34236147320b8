// The base of the writers that put blocklet data on one cache replica.
#pragma once

#include <cstdint>
#include <memory>

struct QvfsxCacheWriteRequest;
class QvfsxBlockletReplica;

class QvfsxReplicaWriter {
 public:
  virtual ~QvfsxReplicaWriter() = default;
  // 0 on success.
  virtual int init() = 0;
  // 0 on success, -1 on failure.
  virtual int write(const std::shared_ptr<QvfsxCacheWriteRequest>& request) = 0;
  virtual int close() = 0;
  virtual void cleanUp() = 0;
  // The replica on the local node; none here.
  virtual std::shared_ptr<QvfsxBlockletReplica> getLocalBlockletReplica() { return nullptr; }
};
