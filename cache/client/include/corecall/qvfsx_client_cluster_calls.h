// The connect and heartbeat calls of the cache client towards the namespace service (1003, 1004)
// and a storage service (1001, 1002), sent as the super user. execute() returns once the call has
// completed; the reply bytes or the error are then in the call's request object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/qvfsx_client_call_base.h"

class QvfsxClient;

class QvfsxClientConnect2NssCall : public QvfsxClientCallBase {
 public:
  QvfsxClientConnect2NssCall(const std::shared_ptr<QvfsxClientNsConnector>& connector,
                             const std::shared_ptr<QvfsxClient>& client);
  void execute() override { rpcCall2Nss(); }
};

class QvfsxClientConnect2StsCall : public QvfsxClientCallBase {
 public:
  QvfsxClientConnect2StsCall(const std::shared_ptr<QvfsxClientNsConnector>& connector,
                             const std::shared_ptr<QvfsxClient>& client);
  void execute() override { rpcCall2Sts(); }
};

// Carries client id 1, the mount table's version at construction and the metrics report.
class QvfsxClientHeartbeat2NssCall : public QvfsxClientCallBase {
 public:
  QvfsxClientHeartbeat2NssCall(const std::shared_ptr<QvfsxClientNsConnector>& connector, const std::string& report);
  void execute() override { rpcCall2Nss(); }
};

// Carries the client record's id, the mount table's version at construction and the report.
class QvfsxClientHeartbeat2StsCall : public QvfsxClientCallBase {
 public:
  QvfsxClientHeartbeat2StsCall(const std::shared_ptr<QvfsxClientNsConnector>& connector, const std::string& report);
  void execute() override { rpcCall2Sts(); }
};
