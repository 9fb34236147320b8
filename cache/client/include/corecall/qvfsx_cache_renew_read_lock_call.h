// Trades a read lock that is no longer good (lease run out, or the storage service restarted
// since it was granted) for a new one, at the storage service of the local node (2005). A reply
// without a lock that verifies fails with 13006 "Failed to parse renew read lock reply".
#pragma once

#include <memory>

#include "client/qvfsx_cache_call_base.h"

class QvfsxReadingSlot;
class QvfsxReadBlockletLockProto;
class QvfsxRequestHeaderProto;

class QvfsxCacheRenewReadLockCall : public QvfsxCacheCallBase {
 public:
  // The request carries the blocklet id and the slot's lock with its seven fields as held.
  QvfsxCacheRenewReadLockCall(std::shared_ptr<QvfsxCacheEngineClients> engine, Bytes blockletId,
                              const std::shared_ptr<QvfsxReadingSlot>& slot,
                              const std::shared_ptr<QvfsxRequestHeaderProto>& header);

  // Through the engine's storage client of the local node; returns once the call has completed.
  void execute() override;
  void processReply(Bytes bytes) override;
  // The new lock; null unless the call succeeded.
  std::shared_ptr<QvfsxReadBlockletLockProto> getReadLock() const { return _readLock; }

 private:
  std::shared_ptr<QvfsxReadBlockletLockProto> _readLock;
};
