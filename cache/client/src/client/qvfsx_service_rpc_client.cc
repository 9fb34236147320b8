#include "qvfsx_service_rpc_client.h"

#include <google/protobuf/message.h>
#include <google/protobuf/service.h>

#include "client/qvfsx_client_call_base.h"
#include "client/qvfsx_store_config.h"
#include "core/qvfsx_rpc_base_client.h"
#include "core/qvo_rpc_client_service.h"
#include "core/qvo_status.h"
#include "core/qvo_store_core.h"
#include "core/vev2_glog.h"
#include "proto/vozedevo_rpc_client.pb.h"
#include "proto/vozedevo_rpc_namespace.pb.h"
#include "proto/vozedevo_rpc_storage.pb.h"
#include "proto/vozedevo_transfer_file.pb.h"
#include "rpc/qvfsx_rpc_client_call.h"

namespace {

constexpr int32_t kNoRpcClient = 13008;

std::unique_ptr<google::protobuf::Service> newStub(QvfsxRpcService s) {
  switch (s) {
    case QvfsxRpcService::kNamespace:
      return std::make_unique<tarvofsxrpc::NamespaceService_Stub>(nullptr);
    case QvfsxRpcService::kStorage:
      return std::make_unique<tarvofsxrpc::StorageService_Stub>(nullptr);
    case QvfsxRpcService::kClient:
      return std::make_unique<tarvofsxrpc::ClientService_Stub>(nullptr);
    case QvfsxRpcService::kTransfer:
      return std::make_unique<tarvofsxrpc::TransferService_Stub>(nullptr);
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<google::protobuf::Service> qvfsxNewRpcStub(QvfsxRpcService s) { return newStub(s); }

namespace {

// One RPC carrying one service call: request bytes out, outcome back to the call.
class ServiceRpcClientCall : public QvfsxRpcClientCall {
 public:
  ServiceRpcClientCall(std::shared_ptr<QvoRpcClient> client, std::shared_ptr<QvoRpcClientCall> call,
                       QvfsxRpcService service, uint64_t maxBodySize,
                       std::shared_ptr<QvfsxCommonClientBaseCall> serviceCall)
      : QvfsxRpcClientCall(std::move(client), std::move(call), service, serviceCall->getMethodId(), maxBodySize),
        _serviceCall(std::move(serviceCall)) {}

  void makeRequest() override { setRequestAttachment(_serviceCall->getRequest()); }
  void processReply() override { _serviceCall->processReply(_replyBytes); }
  void processError() override { _serviceCall->processError(_errorCode, _errorMessage); }

 private:
  std::shared_ptr<QvfsxCommonClientBaseCall> _serviceCall;
};

}  // namespace

bool qvfsxIsIdempotentMethod(QvfsxRpcService service, int methodId) {
  switch (service) {
    case QvfsxRpcService::kNamespace:
      switch (methodId) {
        case 1002:  // heartbeats
        case 1004:
        case 1009:
        case 3007:  // content summary
        case 3008:  // permission check
        case 3009:  // status
        case 3010:  // listing
        case 3011:  // block locations
        case 3018:  // progress
        case 3020:  // checksums
        case 3021:
        case 3031:  // backend path
        case 3035:  // mount points
        case 3045:  // link status
        case 3046:  // inode id lookup
        case 4301:  // cache-set listing and lookup
        case 4302:
        case 5000:  // echo
          return true;
        default:
          return false;
      }
    case QvfsxRpcService::kStorage:
      switch (methodId) {
        case 1002:  // heartbeat
        case 2003:  // blocklet locations
        case 2007:  // blocklet status
        case 2010:  // short-circuit read
        case 2013:  // container status
        case 2016:  // status lookups
        case 2017:
          return true;
        default:
          return false;
      }
    case QvfsxRpcService::kClient:
      return methodId == 1001;  // a peer's blocklet read
    case QvfsxRpcService::kTransfer:
      switch (methodId) {
        case 5:  // downloads and slicelets
        case 7:
        case 8:
          return true;
        default:
          return false;
      }
  }
  return false;
}

std::shared_ptr<QvfsxRpcBaseClientOptions> qvfsxServiceRpcOptions(const std::shared_ptr<QvfsxStoreConfig>& config,
                                                                  const std::shared_ptr<std::string>& address,
                                                                  bool useRdma) {
  auto options = std::make_shared<QvfsxRpcBaseClientOptions>();
  options->setRpcAddress(address);
  options->setProtocol("baidu_std");
  options->setUseRdma(useRdma);
  if (config) {
    options->setMaxBodySize(config->getBrpcBodySize());
    options->setTimeout(config->getBrpcTimeOut());
    options->setSocketMaxUnwrittenBytes(config->getMaxUnwrittenSize());
    options->setRdmaRecvBlockType(config->getRdmaRecvBlockType());
    options->setRdmaPreparedQpCnt(config->getRdmaPreparedQpCnt());
    options->setRdmaDevice(config->getRdmaDevice());
    options->setRdmaMemPoolInitialSizeMb(config->getRdmaMemPoolInitialSizeMb());
    options->setRdmaMemPoolIncreaseSizeMb(config->getRdmaMemPoolIncreaseSizeMb());
    options->setRdmaMemPoolMaxRegions(config->getRdmaMemPoolMaxRegions());
  } else {
    options->setTimeout(30000);
  }
  return options;
}

QvfsxServiceRpcClientCore::QvfsxServiceRpcClientCore(QvfsxServiceRpcKind kind,
                                                     std::shared_ptr<QvfsxRpcBaseClientOptions> options)
    : _kind(kind), _stub(newStub(kind.service)) {
  _maxBodySize = options && options->getMaxBodySize() > 0 ? static_cast<uint64_t>(options->getMaxBodySize())
                                                          : kQvfsxDefaultRpcBodySize;
  auto ctx = std::make_shared<QvoHandleCtx>();
  _client = QvoStoreCore::getInstance().getRpcClientService()->getRpcClient(ctx, options);
  if (!ctx->isOk()) LOG(WARNING) << "Failed to initialize client";
}

QvfsxServiceRpcClientCore::~QvfsxServiceRpcClientCore() = default;

void qvfsxDoCall(const std::shared_ptr<QvfsxServiceRpcClientCore>& core, const QvfsxServiceRpcKind& kind,
                 const std::shared_ptr<QvfsxCommonClientBaseCall>& call) {
  if (!call) return;
  if (!core) {
    call->processError(kNoRpcClient, std::make_shared<std::string>(kind.missingClientMessage));
    return;
  }
  core->doCall(call);
}

void QvfsxServiceRpcClientCore::doCall(const std::shared_ptr<QvfsxCommonClientBaseCall>& call) {
  if (!call) return;
  if (!_client) {
    call->processError(kNoRpcClient, std::make_shared<std::string>(_kind.missingClientMessage));
    return;
  }
  auto request = qvfsxNewRpcRequest(_kind.service, call->getMethodId(), call->getCallId());
  if (!request) {
    call->processError(QvoStatusCode::INVALID_ARGUMENT,
                       std::make_shared<std::string>("unknown method id " + std::to_string(call->getMethodId())));
    return;
  }
  auto reply = qvfsxNewRpcReply(_kind.service);
  auto rpc = std::make_shared<QvfsxRpcBaseClientCall>(_stub.get(), qvfsxRpcMethodName(_kind.service), request.get(),
                                                      reply.get(),
                                                      qvfsxIsIdempotentMethod(_kind.service, call->getMethodId()));
  ServiceRpcClientCall(_client, rpc, _kind.service, _maxBodySize, call).proceed();
}

qvrt::coro::Lazy<void> qvfsxDoCallHeld(std::shared_ptr<QvfsxServiceRpcClientCore> core,
                                       std::shared_ptr<QvfsxCommonClientBaseCall> call) {
  if (call) core->doCall(call);
  co_return;
}
