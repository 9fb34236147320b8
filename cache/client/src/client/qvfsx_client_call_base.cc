#include "client/qvfsx_client_call_base.h"

#include "client/qvfsx_client_main.h"
#include "client/qvfsx_client_ns_connector.h"
#include "client/qvfsx_client_ns_rpc_client.h"
#include "client/qvfsx_client_sts_rpc_client.h"
#include "client/qvfsx_store_config.h"
#include "core/qvcom_util.h"
#include "core/vev2_glog.h"
#include "runtime/coro/sync_await.h"

namespace {

constexpr int32_t kNotConnected = 13008;
constexpr char kNoConnector[] = "Namespace Connector is not initialized.";

}  // namespace

QvfsxClientCallBase::QvfsxClientCallBase(const std::shared_ptr<QvfsxClientMain>& runtime,
                                         std::shared_ptr<QvfsxClientRequestBase> request)
    : QvfsxClientCallBase(runtime ? runtime->getNsConnector() : nullptr, std::move(request)) {
  _runtime = runtime;
}

QvfsxClientCallBase::QvfsxClientCallBase(std::shared_ptr<QvfsxClientNsConnector> connector,
                                         std::shared_ptr<QvfsxClientRequestBase> request)
    : _request(std::move(request)), _connector(std::move(connector)) {
  _callId = thread_safe_rand_uint64();
}

QvfsxClientCallBase::Bytes QvfsxClientCallBase::prepareRequest() {
  return _request ? _request->prepareRequest() : nullptr;
}

void QvfsxClientCallBase::processReply(Bytes bytes) {
  if (_request) _request->handleDataResult(std::move(bytes));
  _waiter.notify();
}

void QvfsxClientCallBase::processError(int32_t code, Bytes message) {
  if (_request) _request->handleErrorResult(code, std::move(message));
  _waiter.notify();
}

void QvfsxClientCallBase::processError(const std::shared_ptr<QvfsxClientCallBase>& other) {
  const auto& from = other ? other->getRequestObject() : nullptr;
  if (_request && from) _request->handleErrorResult(from->getErrorCode(), from->getErrorMessage());
  _waiter.notify();
}

namespace {

// Sends the call through the connector's client; without connector or client the call gets 13008.
template <typename Client>
qvrt::coro::Lazy<void> sendThrough(std::shared_ptr<QvfsxClientCallBase> self, bool hasConnector,
                                   std::shared_ptr<Client> client, const char* noClient) {
  const char* missing = !hasConnector ? kNoConnector : (!client ? noClient : nullptr);
  if (missing) {
    VLOG(99) << missing;
    self->processError(kNotConnected, std::make_shared<std::string>(missing));
    co_return;
  }
  co_await client->doCallAsync(self);
}

}  // namespace

qvrt::coro::Lazy<void> QvfsxClientCallBase::rpcCall2NssAsync() {
  return sendThrough(shared_from_this(), _connector != nullptr,
                     _connector ? _connector->getNamespaceRpcClient() : nullptr,
                     "Namespace RPC client is not initialized for this namespace");
}

qvrt::coro::Lazy<void> QvfsxClientCallBase::rpcCall2StsAsync() {
  return sendThrough(shared_from_this(), _connector != nullptr,
                     _connector ? _connector->getClientStsRpcClient() : nullptr,
                     "Storage RPC client is not initialized for this namespace");
}

void QvfsxClientCallBase::rpcCall2Nss() { qvrt::coro::syncAwait(rpcCall2NssAsync()); }

void QvfsxClientCallBase::rpcCall2Sts() { qvrt::coro::syncAwait(rpcCall2StsAsync()); }

std::shared_ptr<QvfsxStoreConfig> QvfsxClientCallBase::getClientSessionConfig() const {
  if (_runtime) return _runtime->getClientSessionConfig();
  return _connector ? _connector->getConfig() : nullptr;
}

std::shared_ptr<QvfsxRequestHeaderProto> QvfsxClientCallBase::make_request_header(const std::string& userName) {
  auto header = std::make_shared<QvfsxRequestHeaderProto>();
  header->setUsername(std::make_shared<std::string>(userName));
  return header;
}

QvfsxClientCallBase::Bytes QvfsxClientCallBase::make_request_header_data(const std::string& userName) {
  return make_request_header(userName)->encode();
}

// Never destroyed: the heartbeats of a store the host leaves open build requests from them until
// the process ends, also while the exit destroys the statics.
const std::shared_ptr<QvfsxRequestHeaderProto>& QvfsxClientCallBase::superUserHeader() {
  static const auto* header = new std::shared_ptr<QvfsxRequestHeaderProto>(make_request_header("hadoop"));
  return *header;
}

const QvfsxClientCallBase::Bytes& QvfsxClientCallBase::superUserHeaderData() {
  static const auto* data = new Bytes(make_request_header_data("hadoop"));
  return *data;
}
