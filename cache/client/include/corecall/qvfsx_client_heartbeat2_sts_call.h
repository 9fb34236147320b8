// The heartbeat to the storage service of the client's own node (1002), as the super user: the
// client record's id and the mount-point table's version, both as they were at construction, and
// the metrics report. The request is built when the RPC layer asks for it; a call that fails
// before that still holds its error in a request object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/qvfsx_client_call_base.h"

class QvfsxClientHeartbeat2StsCall : public QvfsxClientCallBase {
 public:
  QvfsxClientHeartbeat2StsCall(const std::shared_ptr<QvfsxClientNsConnector>& connector, Bytes reportMetrics);
  // Returns once the call has completed.
  void execute() override { rpcCall2Sts(); }
  Bytes prepareRequest() override;
  void processReply(Bytes bytes) override;
  void processError(int32_t code, Bytes message) override;

 private:
  Bytes _reportMetrics;
  int64_t _mountPointsVersion = -1;
  int32_t _clientId = -1;
};
