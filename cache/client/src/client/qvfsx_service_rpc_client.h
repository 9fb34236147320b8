// What the namespace and storage clients share: the channel options filled from the store
// settings, one RPC client taken from the process-wide repository, and the blocking call through
// the service's envelope.
#pragma once

#include <memory>
#include <string>

#include "rpc/qvfsx_rpc_wire.h"
#include "runtime/coro/lazy.h"

namespace google::protobuf {
class Service;
}  // namespace google::protobuf

class QvoRpcClient;
class QvfsxStoreConfig;
class QvfsxCommonClientBaseCall;
class QvfsxRpcBaseClientOptions;

// Calls a service may receive twice without harm: status, listing, heartbeat and read calls.
bool qvfsxIsIdempotentMethod(QvfsxRpcService service, int methodId);
// The service's generated stub, with no channel: it only names the service and its method.
std::unique_ptr<google::protobuf::Service> qvfsxNewRpcStub(QvfsxRpcService s);

struct QvfsxServiceRpcKind {
  QvfsxRpcService service;
  const char* missingClientMessage;  // "Failed to get NamespaceQvClient" and the like
};

class QvfsxServiceRpcClientCore {
 public:
  QvfsxServiceRpcClientCore(QvfsxServiceRpcKind kind, std::shared_ptr<QvfsxRpcBaseClientOptions> options);
  ~QvfsxServiceRpcClientCore();

  void doCall(const std::shared_ptr<QvfsxCommonClientBaseCall>& call);

  const std::shared_ptr<QvoRpcClient>& getRpcClient() const { return _client; }

 private:
  QvfsxServiceRpcKind _kind;
  std::unique_ptr<google::protobuf::Service> _stub;
  std::shared_ptr<QvoRpcClient> _client;
  uint64_t _maxBodySize;
};

// Sends through `core`; a null core (a client stopped or never started) gives the call 13008
// with the kind's message.
void qvfsxDoCall(const std::shared_ptr<QvfsxServiceRpcClientCore>& core, const QvfsxServiceRpcKind& kind,
                 const std::shared_ptr<QvfsxCommonClientBaseCall>& call);

// Holds the core until the call has ended; sends nothing until awaited.
qvrt::coro::Lazy<void> qvfsxDoCallHeld(std::shared_ptr<QvfsxServiceRpcClientCore> core,
                                       std::shared_ptr<QvfsxCommonClientBaseCall> call);

// Options shared by the namespace and storage clients: body size, time-out, unwritten bytes and
// the RDMA details from the settings; `useRdma` is the caller's switch.
std::shared_ptr<QvfsxRpcBaseClientOptions> qvfsxServiceRpcOptions(const std::shared_ptr<QvfsxStoreConfig>& config,
                                                                  const std::shared_ptr<std::string>& address,
                                                                  bool useRdma);
