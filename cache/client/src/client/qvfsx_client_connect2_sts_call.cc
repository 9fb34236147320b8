#include "client/qvfsx_client_connect2_sts_call.h"

#include "fbproto/qvfsx_connect_proto.h"
#include "qvfsx_cluster_call_requests.h"

QvfsxClientConnect2StsCall::QvfsxClientConnect2StsCall(const std::shared_ptr<QvfsxClientNsConnector>& connector,
                                                       std::shared_ptr<QvfsxClient> client)
    : QvfsxClientCallBase(connector), _client(std::move(client)) {
  _methodId = 1001;
  _request = qvfsxConnectRequest<QvfsxStsConnectRequestProto>(_client);
}
