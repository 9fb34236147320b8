#include "auth/client/qvauth_client_server_connector.h"

#include <algorithm>
#include <utility>

#include "auth/client/qvauth_client_call_base.h"
#include "auth/client/qvauth_store_config.h"
#include "auth/common/qvauth_common_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/rpc/qvo_rpc_client.h"
#include "core/rpc/qvo_rpc_client_call.h"
#include "core/rpc/qvo_rpc_client_options.h"
#include "core/vev2_glog.h"
#include "proto/tarvoauth_rpc_service.pb.h"
#include "qvauth_rpc_client_call.h"
#include "runtime/net/channel.h"

namespace {

constexpr const char* kMethod = "tarvoAuthRpcCall";

std::mutex gDefaultDrawMutex;
QvauthClientServerRpcClient::RangeDraw gDefaultDraw;

QvauthClientServerRpcClient::RangeDraw defaultDraw() {
  std::lock_guard<std::mutex> lock(gDefaultDrawMutex);
  if (gDefaultDraw) return gDefaultDraw;
  return &QvauthCommonUtil::thread_safe_rand_range_int32;
}

}  // namespace

struct QvauthClientServerRpcClient::Impl {
  std::shared_ptr<QvauthStoreConfig> config;
  // Supplies the method descriptor only; it has no channel.
  tarvoauthrpc::TarvoAuthService_Stub stub{nullptr};
  const google::protobuf::MethodDescriptor* method = stub.GetDescriptor()->FindMethodByName(kMethod);
  std::shared_ptr<std::vector<std::shared_ptr<QvoRpcClient>>> clients =
      std::make_shared<std::vector<std::shared_ptr<QvoRpcClient>>>();
  std::shared_ptr<std::string> serverAddresses;
  std::atomic<int32_t> index{0};
  RangeDraw draw = defaultDraw();

  virtual ~Impl() = default;
};

QvauthClientServerRpcClient::QvauthClientServerRpcClient(std::shared_ptr<QvauthStoreConfig> config)
    : _impl(std::make_shared<Impl>()) {
  _impl->serverAddresses = config ? config->getServerAddresses() : std::make_shared<std::string>();
  _impl->config = std::move(config);
}

QvauthClientServerRpcClient::~QvauthClientServerRpcClient() = default;

void QvauthClientServerRpcClient::setRangeDraw(RangeDraw draw) { _impl->draw = std::move(draw); }

void QvauthClientServerRpcClient::setDefaultRangeDraw(RangeDraw draw) {
  std::lock_guard<std::mutex> lock(gDefaultDrawMutex);
  gDefaultDraw = std::move(draw);
}

std::vector<std::string> QvauthClientServerRpcClient::getClientAddresses() const {
  std::vector<std::string> out;
  for (const auto& c : *_impl->clients) out.push_back(QvoStrUtil::toStrAllowingEmtpy(c->getRpcAddress()));
  return out;
}

int32_t QvauthClientServerRpcClient::getIndex() const { return _impl->index.load(); }

void QvauthClientServerRpcClient::start(const std::shared_ptr<QvoHandleCtx>& ctx) {
  const auto& config = _impl->config;
  auto options = std::make_shared<QvoRpcClientOptions>();
  options->setMaxBodySize(config->getBrpcBodySize());
  options->setSocketMaxUnwrittenBytes(config->getMaxUnwrittenSize());
  options->setChannelType(QVO_RPC_CHANNEL_SINGLE);
  options->setProtocol("baidu_std");
  options->setTimeout(config->getBrpcTimeOut());
  options->setMaxRpcRetry(config->getBrpcRetry());
  const std::string list = QvoStrUtil::toStrAllowingEmtpy(_impl->serverAddresses);
  VLOG(99) << "Client rpc address " << list;

  QvoStrings addresses;
  QvoStrUtil::splitString(list, ",", addresses);
  const int32_t n = static_cast<int32_t>(addresses.size());
  if (n >= 2) {
    int32_t m = _impl->draw ? _impl->draw(0, n - 1) : 0;
    if (m < 0 || m >= n) m = 0;
    if (m != 0) std::swap(addresses[0], addresses[m]);
  }
  VLOG(99) << "Start to init rpc client with address " << list;
  for (const auto& address : addresses) {
    options->setRpcAddress(std::make_shared<std::string>(QvoStrUtil::toStrAllowingEmtpy(address)));
    auto client = std::make_shared<QvoRpcClient>();
    auto clientCtx = std::make_shared<QvoHandleCtx>();
    client->init(clientCtx, options);
    if (clientCtx->isOk()) {
      _impl->clients->push_back(std::move(client));
    } else {
      const std::string text = "Failed to initialize rpc client with address " + QvoStrUtil::toStrAllowingEmtpy(address);
      ctx->setError(11001, text);
      LOG(WARNING) << text;
    }
  }
  VLOG(99) << "Init rpc client successfully.";
}

void QvauthClientServerRpcClient::doCall(const std::shared_ptr<QvauthClientCallBase>& call) {
  const auto& clients = *_impl->clients;
  if (clients.empty()) {
    call->processError(13008, std::make_shared<std::string>("Failed to get rpc client."));
    return;
  }
  const int32_t n = static_cast<int32_t>(clients.size());
  int32_t current = _impl->index.load();
  if (current < 0 || current >= n) current = 0;
  const uint64_t maxReply = static_cast<uint64_t>(std::max<int32_t>(_impl->config->getBrpcBodySize(), 0));
  for (int32_t i = 0; i < n;) {
    const auto& client = clients[current];
    tarvoauthrpc::TarvoAuthServiceRequest request;
    request.set_method(static_cast<tarvoauthrpc::TarvoAuthMethod>(call->getMethod()));
    request.set_callid(call->getCallId());
    tarvoauthrpc::TarvoAuthServiceReply reply;
    auto rpcCall = std::make_shared<QvoRpcClientCall>(&_impl->stub, kMethod, &request, &reply);
    rpcCall->setMethodDescriptor(_impl->method);
    QvauthClientRpcClientCall attempt(client, rpcCall, call, maxReply);
    {
      // The caller waits for the reply anyway: it runs the exchange itself.
      qvrt::net::BlockingCallScope blocking;
      attempt.proceed();
    }
    const int32_t code = call->getRequestObject() ? call->getRequestObject()->getErrorCode() : 0;
    if (code != QvoStatusCode::NETWORK_ERROR && code != QvoStatusCode::HTTP_TRANSFER_FAILED &&
        code != QvoStatusCode::HTTP_TIMEOUT) {
      break;
    }
    LOG(WARNING) << "Failed to connect tarvoauth server with index " << current << ", retry " << i;
    ++i;
    current = current + 1 == n ? 0 : current + 1;
  }
  if (_impl->index.load() != current) _impl->index.store(current);
}

QvauthClientServerConnector::Impl::~Impl() { VLOG(99) << "Deconstruct QvauthClientConnector::Impl"; }

QvauthClientServerConnector::QvauthClientServerConnector(std::shared_ptr<QvauthStoreConfig> config)
    : _impl(std::make_shared<Impl>()) {
  _impl->serverRpcAddress = config ? config->getServerAddresses() : nullptr;
  _impl->rpcClient = std::make_shared<QvauthClientServerRpcClient>(config);
  _impl->config = std::move(config);
}

void QvauthClientServerConnector::start(const std::shared_ptr<QvoHandleCtx>& ctx) {
  const std::string list = QvoStrUtil::toStrAllowingEmtpy(_impl->serverRpcAddress);
  bool started;
  {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    started = _impl->started;
  }
  if (!started) {
    VLOG(99) << "Start to connector to " << list;
    std::lock_guard<std::mutex> lock(_impl->mutex);
    if (!_impl->started) {
      if (!_impl->rpcClient) {
        LOG(FATAL) << "_rpcClient == nullptr";
        return;
      }
      _impl->rpcClient->start(ctx);
      if (!ctx->isOk()) return;
      _impl->started = true;
    }
  }
  VLOG(99) << "TarvoAuth client connector to " << list << " started.";
}

void QvauthClientServerConnector::stop() {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  if (_impl->started && _impl->rpcClient) {
    _impl->rpcClient->stop();
    _impl->rpcClient.reset();
  }
}

std::shared_ptr<std::string> QvauthClientServerConnector::getServerRpcAddress() const {
  return _impl->serverRpcAddress;
}

std::shared_ptr<QvauthClientServerRpcClient> QvauthClientServerConnector::getRpcClient() const {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  return _impl->rpcClient;
}

bool QvauthClientServerConnector::equals(const std::shared_ptr<QvauthClientServerConnector>& other) const {
  return other && QvoStrUtil::equals(_impl->serverRpcAddress, other->_impl->serverRpcAddress);
}
