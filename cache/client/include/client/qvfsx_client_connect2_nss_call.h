// Announces the client to the namespace service (1003) as the super user and fetches the
// cluster's view: storage nodes, mount points, cache sets. The request carries the client record
// as it was at construction; the reply bytes land in the request object.
#pragma once

#include <memory>

#include "client/qvfsx_client_call_base.h"

class QvfsxClient;

class QvfsxClientConnect2NssCall : public QvfsxClientCallBase {
 public:
  QvfsxClientConnect2NssCall(const std::shared_ptr<QvfsxClientNsConnector>& connector,
                             std::shared_ptr<QvfsxClient> client);
  // Returns once the call has completed.
  void execute() override { rpcCall2Nss(); }

 private:
  std::shared_ptr<QvfsxClient> _client;
};
