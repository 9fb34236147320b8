#include "corecall/qvfsx_client_heartbeat2_sts_call.h"

#include "fbproto/qvfsx_connect_proto.h"
#include "qvfsx_cluster_call_requests.h"

QvfsxClientHeartbeat2StsCall::QvfsxClientHeartbeat2StsCall(const std::shared_ptr<QvfsxClientNsConnector>& connector,
                                                           Bytes reportMetrics)
    : QvfsxClientCallBase(connector), _reportMetrics(std::move(reportMetrics)) {
  _methodId = 1002;
  _mountPointsVersion = qvfsxMountPointsVersion(connector);
  const auto client = connector ? connector->getClient() : nullptr;
  _clientId = client ? client->getClientId() : QvfsxClient::kUnassignedId;
}

QvfsxClientHeartbeat2StsCall::Bytes QvfsxClientHeartbeat2StsCall::prepareRequest() {
  _request = qvfsxHeartbeatRequest<QvfsxStsHeartbeatRequestProto>(_clientId, _mountPointsVersion, _reportMetrics);
  return _request->prepareRequest();
}

void QvfsxClientHeartbeat2StsCall::processReply(Bytes bytes) {
  qvfsxEnsureRequestObject(*this);
  QvfsxClientCallBase::processReply(std::move(bytes));
}

void QvfsxClientHeartbeat2StsCall::processError(int32_t code, Bytes message) {
  qvfsxEnsureRequestObject(*this);
  QvfsxClientCallBase::processError(code, std::move(message));
}
