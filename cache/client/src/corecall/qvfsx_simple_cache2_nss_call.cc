#include "corecall/qvfsx_simple_cache2_nss_call.h"

#include "qvfsx_cache_call_send.h"

QvfsxSimpleCache2NssCall::QvfsxSimpleCache2NssCall(std::shared_ptr<QvfsxCacheEngineClients> engine, int32_t methodId,
                                                   Bytes request)
    : QvfsxCacheCallBase(std::move(engine)) {
  setMethodId(methodId);
  setRequest(std::move(request));
}

void QvfsxSimpleCache2NssCall::execute() { qvfsxSendToNss(shared_from_this()); }

void QvfsxSimpleCache2NssCall::executeSync() {
  execute();
  waitFinish();
}
