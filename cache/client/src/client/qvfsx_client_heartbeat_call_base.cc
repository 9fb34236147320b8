#include "client/qvfsx_client_heartbeat_call_base.h"

#include "client/qvfsx_client_mount_points_manager.h"
#include "client/qvfsx_client_ns_connector.h"

QvfsxClientHeartbeatCallBase::QvfsxClientHeartbeatCallBase(const std::shared_ptr<QvfsxClientNsConnector>& connector,
                                                           int32_t methodId, Bytes reportMetrics)
    : QvfsxClientCallBase(connector), _reportMetrics(std::move(reportMetrics)) {
  _methodId = methodId;
  const auto mounts = connector ? connector->getMountPointsManager() : nullptr;
  _mountPointsVersion = mounts ? mounts->getCurrentVersion() : -1;
}

void QvfsxClientHeartbeatCallBase::processReply(Bytes bytes) {
  if (!_request) _request = std::make_shared<QvfsxSimpleRequest>();
  QvfsxClientCallBase::processReply(std::move(bytes));
}

void QvfsxClientHeartbeatCallBase::processError(int32_t code, Bytes message) {
  if (!_request) _request = std::make_shared<QvfsxSimpleRequest>();
  QvfsxClientCallBase::processError(code, std::move(message));
}
