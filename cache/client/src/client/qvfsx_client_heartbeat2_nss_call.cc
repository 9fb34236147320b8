#include "client/qvfsx_client_heartbeat2_nss_call.h"

#include "fbproto/qvfsx_connect_proto.h"
#include "qvfsx_cluster_call_requests.h"

namespace {

// The namespace service does not tell clients apart by id in a heartbeat.
constexpr int32_t kNamespaceHeartbeatClientId = 1;

}  // namespace

QvfsxClientHeartbeat2NssCall::QvfsxClientHeartbeat2NssCall(const std::shared_ptr<QvfsxClientNsConnector>& connector,
                                                           Bytes reportMetrics)
    : QvfsxClientHeartbeatCallBase(connector, 1004, std::move(reportMetrics)) {}

QvfsxClientHeartbeat2NssCall::Bytes QvfsxClientHeartbeat2NssCall::prepareRequest() {
  _request = qvfsxHeartbeatRequest<QvfsxCltHeartbeatRequestProto>(kNamespaceHeartbeatClientId, _mountPointsVersion,
                                                                   _reportMetrics);
  return _request->prepareRequest();
}
