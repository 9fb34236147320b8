// Sends ready request bytes to the namespace service under a given method id through the
// engine's namespace client, and waits for the reply. The reply stays undecoded: success is an
// error code of 0. The call id stays 0.
#pragma once

#include <cstdint>
#include <memory>

#include "client/qvfsx_cache_call_base.h"

class QvfsxSimpleCache2NssCall : public QvfsxCacheCallBase {
 public:
  QvfsxSimpleCache2NssCall(std::shared_ptr<QvfsxCacheEngineClients> engine, int32_t methodId, Bytes request);

  // Returns once the call has completed (13008 "Failed to get CacheNssQvClient" without a client).
  void execute() override;
  // execute, then the wait without a time limit.
  void executeSync();
};
