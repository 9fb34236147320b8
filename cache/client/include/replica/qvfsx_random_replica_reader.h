// Positional reads of a cached blocklet range: first from the local container through the
// storage volume (short circuit), then from the nodes holding replicas, one random download per
// node. The container of the slot last read locally stays open for the next read of the same
// slot; a read of another slot opens its container afresh through the volume layer, and a
// failure or `close` lets the kept one go. A source that fails has its mark cleared on the shared
// location, so later reads handed the same location skip it.
//
// Safe for concurrent calls: the thumbnail record, the host results and the kept container guard
// themselves.
#pragma once

#include <cstdint>
#include <memory>

class QvfsxCacheEngineClients;
class QvfsxReadCacheContext;
class QvfsxBlockletLocationInfo;
struct QvfsxCacheReadRequest;

class QvfsxRandomReplicaReader {
 public:
  QvfsxRandomReplicaReader(std::shared_ptr<QvfsxCacheEngineClients> engine, std::shared_ptr<QvfsxReadCacheContext> context);

  // 0 when the request's range is in its buffer (its read source set to 0 or 1), -1 otherwise.
  int read(const std::shared_ptr<QvfsxBlockletLocationInfo>& location,
           const std::shared_ptr<QvfsxCacheReadRequest>& request);
  // Lets the kept container go (closed once no call reads through it).
  void close();

  // Replicas are tried from a random position of their list unless a start is set (-1: random;
  // n - 1 tries them in list order).
  void setTrialStart(int32_t start);

 private:
  struct Impl;
  std::shared_ptr<Impl> _impl;
};
