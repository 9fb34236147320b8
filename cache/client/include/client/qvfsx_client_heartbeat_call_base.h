// What the two heartbeat calls share: the metrics report and the mount-point table's version,
// both taken at construction, and a request object for an outcome that arrives before the
// request was built (a send that failed before asking for it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/qvfsx_client_call_base.h"

class QvfsxClientHeartbeatCallBase : public QvfsxClientCallBase {
 public:
  void processReply(Bytes bytes) override;
  void processError(int32_t code, Bytes message) override;

 protected:
  // The version of the connector's mount-point table now: -1 before it took a list.
  QvfsxClientHeartbeatCallBase(const std::shared_ptr<QvfsxClientNsConnector>& connector, int32_t methodId,
                               Bytes reportMetrics);

  Bytes _reportMetrics;
  int64_t _mountPointsVersion = -1;
};
