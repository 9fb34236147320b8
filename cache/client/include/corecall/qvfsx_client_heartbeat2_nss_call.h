// The heartbeat to the namespace service (1004), as the super user: client id 1, the version of
// the mount-point table at construction (-1 before it took a list) and the metrics report. The
// request is built when the RPC layer asks for it; a call that fails before that still holds its
// error in a request object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/qvfsx_client_call_base.h"

class QvfsxClientHeartbeat2NssCall : public QvfsxClientCallBase {
 public:
  QvfsxClientHeartbeat2NssCall(const std::shared_ptr<QvfsxClientNsConnector>& connector, Bytes reportMetrics);
  // Returns once the call has completed.
  void execute() override { rpcCall2Nss(); }
  Bytes prepareRequest() override;
  void processReply(Bytes bytes) override;
  void processError(int32_t code, Bytes message) override;

 private:
  Bytes _reportMetrics;
  int64_t _mountPointsVersion = -1;
};
