// The blocklet cache reader of one open file on the distributed cache: positional reads through
// the random replica reader; sequential reads by blocklet index over a handed-over location list,
// the local replica first (with short circuit allowed), then the remote replicas. It never reads
// the backend: its callers do when it fails.
//
// Concurrent positional reads are safe; `read` and `updateLocationInfo` come from one thread.
#pragma once

#include <memory>

#include "replica/qvfsx_blocklet_cache_reader.h"

class QvfsxCacheEngineClients;
class QvfsxReadCacheContext;

class QvfsxDistBlockletCacheReader : public QvfsxBlockletCacheReader {
 public:
  // Makes the remote, the local (only with short circuit) and the random replica readers.
  QvfsxDistBlockletCacheReader(std::shared_ptr<QvfsxCacheEngineClients> engine,
                               std::shared_ptr<QvfsxReadCacheContext> context);
  virtual ~QvfsxDistBlockletCacheReader() = default;

  int read(int32_t blockletIdx, const std::shared_ptr<std::string>& blockletId, int64_t offset, int64_t length,
           char* buffer) override;
  int pread(const std::shared_ptr<QvfsxBlockletLocationInfo>& location,
            const std::shared_ptr<QvfsxCacheReadRequest>& request) override;
  void close() override;
  void updateLocationInfo(std::shared_ptr<Locations> locations, int64_t startIndex) override;

  bool hasLocalReplicaReader() const;
  // The random replica reader's trial start (-1: random).
  void setTrialStart(int32_t start);

 private:
  struct Impl;
  std::shared_ptr<Impl> _impl;
};
