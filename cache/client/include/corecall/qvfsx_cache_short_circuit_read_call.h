// Asks the storage service of the local node (2010) for what reading cached blocklets straight
// from its container files needs: per blocklet its id, a read lock (container, partition,
// offset, size, lock id, grant time) and its thumbnail. Entries are matched to blocklets by id,
// not by position: a reply in another order or with fewer entries is taken; one with no entry
// fails with 13006 "Failed to parse short circuit read reply". The container paths are kept as
// received: this call opens nothing.
#pragma once

#include <memory>
#include <vector>

#include "client/qvfsx_cache_call_base.h"

class QvfsxRequestHeaderProto;
class QvfsxShortCircuitReadBlockletRequestProto;
class QvfsxShortCircuitReadBlockletReplyProto;

class QvfsxCacheShortCircuitReadCall : public QvfsxCacheCallBase {
 public:
  using RequestList = std::vector<std::shared_ptr<QvfsxShortCircuitReadBlockletRequestProto>>;
  using ReplyList = std::vector<std::shared_ptr<QvfsxShortCircuitReadBlockletReplyProto>>;

  // The request holds the entries in the given order; dataVerify is written only when false.
  QvfsxCacheShortCircuitReadCall(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                 const std::shared_ptr<RequestList>& blockletRequests, bool dataVerify,
                                 const std::shared_ptr<QvfsxRequestHeaderProto>& header);

  // Through the engine's storage client of the local node; returns once the call has completed.
  void execute() override;
  void processReply(Bytes bytes) override;
  // The entries of the last reply read (null before one); an entry whose lock does not verify
  // gives a null getReadLock().
  std::shared_ptr<ReplyList> getBlockletReplies() const { return _replies; }

 private:
  std::shared_ptr<ReplyList> _replies;
};
