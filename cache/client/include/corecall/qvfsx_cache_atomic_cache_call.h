// One step of an atomic-cache task at the namespace service (3024): INIT, FETCH_FILES, COMPLETE
// or ABORT. The request bytes are taken from the wrapper once, at construction. A reply that does
// not decode fails with 13006 "Failed to parse atomic cache reply".
#pragma once

#include <memory>

#include "client/qvfsx_cache_call_base.h"

class QvfsxNssAtomicCacheRequestProto;
class QvfsxNssAtomicCacheReplyProto;

class QvfsxCacheAtomicCacheCall : public QvfsxCacheCallBase {
 public:
  QvfsxCacheAtomicCacheCall(std::shared_ptr<QvfsxCacheEngineClients> engine,
                            const std::shared_ptr<QvfsxNssAtomicCacheRequestProto>& request);

  // Through the engine's namespace client; returns once the call has completed.
  void execute() override;
  void processReply(Bytes bytes) override;
  // The decoded reply; null unless the call succeeded.
  std::shared_ptr<QvfsxNssAtomicCacheReplyProto> getResult() const { return _result; }

 private:
  std::shared_ptr<QvfsxNssAtomicCacheReplyProto> _result;
};
