// The heartbeat to the storage service of the client's own node (1002), as the super user: the
// client record's id and the mount-point table's version, both as they were at construction, and
// the metrics report. The request is built when the RPC layer asks for it.
#pragma once

#include <cstdint>
#include <memory>

#include "client/qvfsx_client_heartbeat_call_base.h"

class QvfsxClientHeartbeat2StsCall : public QvfsxClientHeartbeatCallBase {
 public:
  QvfsxClientHeartbeat2StsCall(const std::shared_ptr<QvfsxClientNsConnector>& connector, Bytes reportMetrics);
  // Returns once the call has completed.
  void execute() override { rpcCall2Sts(); }
  Bytes prepareRequest() override;

 private:
  int32_t _clientId = -1;
};
