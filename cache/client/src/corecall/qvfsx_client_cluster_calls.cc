#include "corecall/qvfsx_client_cluster_calls.h"

#include <flatbuffers/flatbuffers.h>

#include "client/qvfsx_client_mount_points_manager.h"
#include "client/qvfsx_client_ns_connector.h"
#include "common/qvfsx_client.h"
#include "fbs/qvfsx_connect_generated.h"

namespace {

constexpr int32_t kConnect2Nss = 1003;
constexpr int32_t kHeartbeat2Nss = 1004;
constexpr int32_t kConnect2Sts = 1001;
constexpr int32_t kHeartbeat2Sts = 1002;

using Bytes = std::shared_ptr<std::string>;

Bytes finish(flatbuffers::FlatBufferBuilder& fbb, flatbuffers::uoffset_t root) {
  fbb.Finish(flatbuffers::Offset<void>(root));
  return std::make_shared<std::string>(reinterpret_cast<const char*>(fbb.GetBufferPointer()), fbb.GetSize());
}

flatbuffers::Offset<flatbuffers::String> optString(flatbuffers::FlatBufferBuilder& fbb, const Bytes& s) {
  return s ? fbb.CreateString(*s) : flatbuffers::Offset<flatbuffers::String>();
}

template <typename Builder>
Bytes connectRequest(const std::shared_ptr<QvfsxClient>& client) {
  flatbuffers::FlatBufferBuilder fbb(1024);
  const auto clientData = optString(fbb, client ? client->toFbString() : nullptr);
  const auto header = optString(fbb, QvfsxClientCallBase::superUserHeaderData());
  Builder b(fbb);
  b.add_client(clientData);
  b.add_requestHeader(header);
  return finish(fbb, b.Finish().o);
}

int64_t mountVersion(const std::shared_ptr<QvfsxClientNsConnector>& connector) {
  const auto mounts = connector ? connector->getMountPointsManager() : nullptr;
  return mounts ? mounts->getCurrentVersion() : -1;
}

std::shared_ptr<QvfsxClientRequestBase> request(Bytes bytes) {
  auto r = QvfsxSimpleRequest::fromBytes(std::move(bytes));
  r->setHeader(QvfsxClientCallBase::superUserHeader());
  return r;
}

}  // namespace

QvfsxClientConnect2NssCall::QvfsxClientConnect2NssCall(const std::shared_ptr<QvfsxClientNsConnector>& connector,
                                                       const std::shared_ptr<QvfsxClient>& client)
    : QvfsxClientCallBase(connector, request(connectRequest<qvfsx::fb::QvfsxCltConnectRequestBuilder>(client))) {
  _methodId = kConnect2Nss;
}

QvfsxClientConnect2StsCall::QvfsxClientConnect2StsCall(const std::shared_ptr<QvfsxClientNsConnector>& connector,
                                                       const std::shared_ptr<QvfsxClient>& client)
    : QvfsxClientCallBase(connector, request(connectRequest<qvfsx::fb::QvfsxStsConnectRequestBuilder>(client))) {
  _methodId = kConnect2Sts;
}

namespace {

Bytes nssHeartbeat(const std::shared_ptr<QvfsxClientNsConnector>& connector, const std::string& report) {
  flatbuffers::FlatBufferBuilder fbb(1024);
  const auto metrics = fbb.CreateString(report);
  const auto header = optString(fbb, QvfsxClientCallBase::superUserHeaderData());
  qvfsx::fb::QvfsxCltHeartbeatRequestBuilder b(fbb);
  b.add_reportMetrics(metrics);
  b.add_clientId(1);
  b.add_mountPointsVersion(mountVersion(connector));
  b.add_requestHeader(header);
  return finish(fbb, b.Finish().o);
}

Bytes stsHeartbeat(const std::shared_ptr<QvfsxClientNsConnector>& connector, const std::string& report) {
  const auto client = connector ? connector->getClient() : nullptr;
  flatbuffers::FlatBufferBuilder fbb(1024);
  const auto metrics = fbb.CreateString(report);
  const auto header = optString(fbb, QvfsxClientCallBase::superUserHeaderData());
  qvfsx::fb::QvfsxStsHeartbeatRequestBuilder b(fbb);
  b.add_reportMetrics(metrics);
  b.add_mountPointsVersion(mountVersion(connector));
  b.add_clientId(client ? client->getClientId() : QvfsxClient::kUnassignedId);
  b.add_requestHeader(header);
  return finish(fbb, b.Finish().o);
}

}  // namespace

QvfsxClientHeartbeat2NssCall::QvfsxClientHeartbeat2NssCall(const std::shared_ptr<QvfsxClientNsConnector>& connector,
                                                           const std::string& report)
    : QvfsxClientCallBase(connector, request(nssHeartbeat(connector, report))) {
  _methodId = kHeartbeat2Nss;
}

QvfsxClientHeartbeat2StsCall::QvfsxClientHeartbeat2StsCall(const std::shared_ptr<QvfsxClientNsConnector>& connector,
                                                           const std::string& report)
    : QvfsxClientCallBase(connector, request(stsHeartbeat(connector, report))) {
  _methodId = kHeartbeat2Sts;
}
