#include "client/qvfsx_client_connect2_nss_call.h"

#include "fbproto/qvfsx_connect_proto.h"
#include "qvfsx_cluster_call_requests.h"

QvfsxClientConnect2NssCall::QvfsxClientConnect2NssCall(const std::shared_ptr<QvfsxClientNsConnector>& connector,
                                                       std::shared_ptr<QvfsxClient> client)
    : QvfsxClientCallBase(connector), _client(std::move(client)) {
  _methodId = 1003;
  _request = qvfsxConnectRequest<QvfsxCltConnectRequestProto>(_client);
}
