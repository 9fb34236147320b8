// The interface of the writers that put the blocklets of a file being written into the cache:
// one write per blocklet, one close when the file is closed. Held by shared pointers made for the
// concrete class.
#pragma once

#include <memory>

struct QvfsxCacheWriteRequest;
class QvfsxBlockletReplica;

class QvfsxOnWriteCacheWriter {
 public:
  // 0 on success, -1 on failure.
  virtual int init() = 0;
  // 0 on success, -1 on failure.
  virtual int write(const std::shared_ptr<QvfsxCacheWriteRequest>& request) = 0;
  // 0 when every blocklet handed over is known to be stored, -1 otherwise.
  virtual int close() = 0;
  virtual void cleanUp() = 0;
  virtual std::shared_ptr<QvfsxBlockletReplica> getLocalBlockletReplica() = 0;

 protected:
  ~QvfsxOnWriteCacheWriter() = default;
};
