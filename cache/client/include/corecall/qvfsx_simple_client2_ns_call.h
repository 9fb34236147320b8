// The smallest complete namespace call: one method id and one serialized request, sent once on
// the calling thread; the reply bytes or the error land in the request object.
#pragma once

#include <cstdint>
#include <memory>

#include "client/qvfsx_client_call_base.h"

class QvfsxSimpleClient2NsCall : public QvfsxClientCallBase {
 public:
  QvfsxSimpleClient2NsCall(const std::shared_ptr<QvfsxClientMain>& runtime, int32_t methodId,
                           std::shared_ptr<QvfsxSimpleRequest> request)
      : QvfsxClientCallBase(runtime, std::move(request)) {
    _methodId = methodId;
  }
  ~QvfsxSimpleClient2NsCall() override = default;

  // The blocking send to the namespace service.
  void execute() override { rpcCall2Nss(); }
  // execute, then waitFinish: returns with the outcome in the request object.
  void executeSync() {
    execute();
    waitFinish();
  }
};
