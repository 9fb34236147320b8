// The heartbeat to the namespace service (1004), as the super user: client id 1, the version of
// the mount-point table at construction (-1 before it took a list) and the metrics report. The
// request is built when the RPC layer asks for it.
#pragma once

#include <memory>

#include "client/qvfsx_client_heartbeat_call_base.h"

class QvfsxClientHeartbeat2NssCall : public QvfsxClientHeartbeatCallBase {
 public:
  QvfsxClientHeartbeat2NssCall(const std::shared_ptr<QvfsxClientNsConnector>& connector, Bytes reportMetrics);
  // Returns once the call has completed.
  void execute() override { rpcCall2Nss(); }
  Bytes prepareRequest() override;
};
