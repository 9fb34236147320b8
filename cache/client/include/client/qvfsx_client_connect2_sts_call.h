// Announces the client to the storage service of its own node (1001) as the super user and
// fetches the node record, the client id it gives, its start time, the storage nodes and the
// cache sets. The request carries the client record as it was at construction.
#pragma once

#include <memory>

#include "client/qvfsx_client_call_base.h"

class QvfsxClient;

class QvfsxClientConnect2StsCall : public QvfsxClientCallBase {
 public:
  QvfsxClientConnect2StsCall(const std::shared_ptr<QvfsxClientNsConnector>& connector,
                             std::shared_ptr<QvfsxClient> client);
  // Returns once the call has completed.
  void execute() override { rpcCall2Sts(); }

 private:
  std::shared_ptr<QvfsxClient> _client;
};
