// Returns a batch of read locks to the storage service of the local node (2004). The request
// always carries a lock list (empty for a null or all-null slot vector) and is sent whatever it
// holds; the reply is not read.
#pragma once

#include <memory>
#include <vector>

#include "client/qvfsx_cache_call_base.h"

class QvfsxReadingSlot;
class QvfsxRequestHeaderProto;

class QvfsxCacheReleaseReadLockCall : public QvfsxCacheCallBase {
 public:
  using SlotList = std::vector<std::shared_ptr<QvfsxReadingSlot>>;

  // VLOG(99) "Release read lock, number <n>" (null entries counted) for a non-null vector; the
  // request holds the non-null slots' locks in vector order.
  QvfsxCacheReleaseReadLockCall(std::shared_ptr<QvfsxCacheEngineClients> engine, const std::shared_ptr<SlotList>& slots,
                                const std::shared_ptr<QvfsxRequestHeaderProto>& header);

  // Through the engine's storage client of the local node; returns once the call has completed.
  void execute() override;
};
