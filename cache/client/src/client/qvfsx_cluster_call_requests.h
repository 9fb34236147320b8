// The request objects of the connect and heartbeat calls, built from their request wrappers as
// the super user.
#pragma once

#include <cstdint>
#include <memory>

#include "client/qvfsx_client_call_base.h"
#include "common/qvfsx_client.h"

// A connect request: the super user's header and the client record as it is now (absent when
// there is none).
template <typename Wrapper>
std::shared_ptr<QvfsxClientRequestBase> qvfsxConnectRequest(const std::shared_ptr<QvfsxClient>& client) {
  auto wrapper = std::make_shared<Wrapper>();
  wrapper->setRequestHeaderData(QvfsxClientCallBase::superUserHeaderData());
  wrapper->setClientData(client ? client->toFbString() : nullptr);
  return std::make_shared<QvfsxSimpleRequest>(wrapper);
}

// A heartbeat request: the super user's header, the client id, the mount-points version and the
// report (present even when empty).
template <typename Wrapper>
std::shared_ptr<QvfsxClientRequestBase> qvfsxHeartbeatRequest(int32_t clientId, int64_t mountPointsVersion,
                                                              const QvfsxCommonClientBaseCall::Bytes& report) {
  auto wrapper = std::make_shared<Wrapper>();
  wrapper->setRequestHeaderData(QvfsxClientCallBase::superUserHeaderData());
  wrapper->setClientId(clientId);
  wrapper->setMountPointsVersion(mountPointsVersion);
  wrapper->setReportMetrics(report ? report : std::make_shared<std::string>());
  return std::make_shared<QvfsxSimpleRequest>(wrapper);
}
