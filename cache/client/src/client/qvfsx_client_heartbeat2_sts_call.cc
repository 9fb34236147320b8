#include "client/qvfsx_client_heartbeat2_sts_call.h"

#include "client/qvfsx_client_ns_connector.h"
#include "common/qvfsx_client.h"
#include "fbproto/qvfsx_connect_proto.h"
#include "qvfsx_cluster_call_requests.h"

QvfsxClientHeartbeat2StsCall::QvfsxClientHeartbeat2StsCall(const std::shared_ptr<QvfsxClientNsConnector>& connector,
                                                           Bytes reportMetrics)
    : QvfsxClientHeartbeatCallBase(connector, 1002, std::move(reportMetrics)) {
  const auto client = connector ? connector->getClient() : nullptr;
  _clientId = client ? client->getClientId() : QvfsxClient::kUnassignedId;
}

QvfsxClientHeartbeat2StsCall::Bytes QvfsxClientHeartbeat2StsCall::prepareRequest() {
  _request = qvfsxHeartbeatRequest<QvfsxStsHeartbeatRequestProto>(_clientId, _mountPointsVersion, _reportMetrics);
  return _request->prepareRequest();
}
