#include "corecall/qvfsx_stream_rpc_client.h"

#include <google/protobuf/message.h>
#include <google/protobuf/service.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "client/qvfsx_cache_engine.h"
#include "client/qvfsx_lru_cache.h"
#include "client/qvfsx_service_rpc_client.h"
#include "client/qvfsx_store_config.h"
#include "common/qvfsx_host_port.h"
#include "core/qvfsx_rpc_base_client.h"
#include "core/qvo_handle_ctx.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_transfer_calls.h"
#include "rpc/qvfsx_rpc_client_call.h"
#include "runtime/net/channel.h"

namespace {

constexpr int kTransmit = 3;
constexpr int kCloseTransmit = 4;
constexpr int kDownload = 5;
constexpr int kCloseDownload = 6;
constexpr int kRandomDownload = 7;
constexpr int kGetSlicelet = 8;
constexpr int64_t kConnectionTimeoutMs = 2000;

// One transfer RPC: the attachment the operation makes, and where its outcome goes. Data
// operations hand the response attachment over as it came.
class TransferClientCall : public QvfsxRpcClientCall {
 public:
  using Attach = std::function<void(TransferClientCall&)>;
  using OnReply = std::function<void(const Bytes&)>;
  // The response attachment, or nothing in it and the size of what went to the target.
  using OnData = std::function<void(qvrt::net::IOBuf&, std::size_t placed)>;
  using OnError = std::function<void(int32_t, const Bytes&)>;

  TransferClientCall(std::shared_ptr<QvoRpcClient> client, std::shared_ptr<QvoRpcClientCall> call, int methodId,
                     uint64_t maxBodySize, Attach attach, OnReply onReply, OnData onData, OnError onError)
      : QvfsxRpcClientCall(std::move(client), std::move(call), QvfsxRpcService::kTransfer, methodId, maxBodySize),
        _attach(std::move(attach)),
        _onReply(std::move(onReply)),
        _onData(std::move(onData)),
        _onError(std::move(onError)) {}

  void makeRequest() override {
    if (_attach) _attach(*this);
  }
  void processReply() override { _onReply(_replyBytes); }
  void processError() override { _onError(_errorCode, _errorMessage); }

  void handleReply(const std::shared_ptr<QvoStatus>& status) override {
    if (!_onData) {
      QvfsxRpcClientCall::handleReply(status);
      return;
    }
    const int32_t code = status ? status->code() : -1;
    if (code == 0) {
      qvrt::net::IOBuf empty;
      const std::size_t placed = _call->getResponsePlaced();
      auto& attachment = _call->getResponseAttachment();
      _onData(attachment && placed == 0 ? *attachment : empty, placed);
      return;
    }
    _errorCode = code;
    _errorMessage = std::make_shared<std::string>(status && status->getErrMsg() ? *status->getErrMsg() : "null");
    LOG(INFO) << "RpcClientCall _cntl.Failed() errorCode: " << _errorCode << ", errMsg: " << *_errorMessage;
    processError();
  }

  // The frame's lent bytes go out uncopied in front of `frame`'s.
  void attachFrame(std::shared_ptr<qvrt::net::IOBuf> frame, QvfsxCacheTransmitCall::LentData lent) {
    attachFrame(std::move(frame));
    if (lent.owner && !lent.pieces.empty()) {
      _call->lendRequestAttachmentFront(std::move(lent.owner), std::move(lent.pieces));
    }
  }
  void attachFrame(std::shared_ptr<qvrt::net::IOBuf> frame) { _call->setRequestAttachment(std::move(frame)); }
  // A large reply attachment of exactly `size` bytes goes straight to `data` (a call on the
  // caller's thread).
  void receiveInto(char* data, std::size_t size) { _call->setResponseTarget(data, size); }
  // A reply attachment longer than `asked` bytes fails the call before it is received whole (a
  // negative length asks for nothing the node serves: the call itself refuses any reply).
  void limitReply(int64_t asked) {
    if (asked >= 0) _call->setResponseAttachmentLimit(static_cast<std::size_t>(asked));
  }

 private:
  Attach _attach;
  OnReply _onReply;
  OnData _onData;
  OnError _onError;
};

}  // namespace

class QvfsxStreamRpcClient::Impl {
 public:
  Impl(std::shared_ptr<QvfsxCacheConnectorOptions> options, uint64_t capacity)
      : _channels(capacity), _stub(qvfsxNewRpcStub(QvfsxRpcService::kTransfer)), _options(std::move(options)) {
    const auto config = _options ? _options->getClientOptions() : nullptr;
    _template = qvfsxServiceRpcOptions(config, nullptr, config && config->isStorageUseRdma());
    _template->setChannelType(QVO_RPC_CHANNEL_SINGLE);
    _template->setConnectionTimeout(kConnectionTimeoutMs);
    _template->setGroup(QVFSX_RPC_GROUP_WORKER);
    if (config) {
      _template->setCallerThreadConnections(std::max(0, config->getStorageNodeConnections()));
      _template->setCallerThreadIdleTimeout(config->getStorageConnectionIdleTime());
    }
    _maxBodySize = _template->getMaxBodySize() > 0 ? static_cast<uint64_t>(_template->getMaxBodySize())
                                                   : kQvfsxDefaultRpcBodySize;
  }
  virtual ~Impl() = default;

  std::shared_ptr<QvoRpcClient> initClient(const std::shared_ptr<std::string>& address) {
    if (!address) {
      LOG(WARNING) << "Failed to initialize client";
      return nullptr;
    }
    if (auto hit = _channels.get2(*address)) return *hit;
    if (!qvfsxIsHostPort(*address)) {
      LOG(WARNING) << "Failed to initialize client";
      return nullptr;
    }
    auto options = std::make_shared<QvfsxRpcBaseClientOptions>(*_template);
    options->setRpcAddress(address);
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto client = std::make_shared<QvfsxRpcBaseClient>();
    client->init(ctx, options);
    if (!ctx->isOk()) {
      LOG(WARNING) << "Failed to initialize client";
      return nullptr;
    }
    VLOG(99) << "Create a new rpc channel for address " << *address;
    _channels.put(*address, client);
    return client;
  }

  void run(int methodId, uint64_t callId, const std::shared_ptr<QvoRpcClient>& client, TransferClientCall::Attach attach,
           TransferClientCall::OnReply onReply, TransferClientCall::OnData onData, TransferClientCall::OnError onError) {
    if (!client) throw std::runtime_error("Failed to initialize client");
    auto request = qvfsxNewRpcRequest(QvfsxRpcService::kTransfer, methodId, callId);
    auto reply = qvfsxNewRpcReply(QvfsxRpcService::kTransfer);
    auto rpc = std::make_shared<QvfsxRpcBaseClientCall>(_stub.get(), qvfsxRpcMethodName(QvfsxRpcService::kTransfer),
                                                        request.get(), reply.get(),
                                                        qvfsxIsIdempotentMethod(QvfsxRpcService::kTransfer, methodId));
    TransferClientCall(client, rpc, methodId, _maxBodySize, std::move(attach), std::move(onReply), std::move(onData),
                       std::move(onError))
        .proceed();
  }

 private:
  QvfsxLruCache<std::string, std::shared_ptr<QvoRpcClient>> _channels;
  std::unique_ptr<google::protobuf::Service> _stub;
  std::shared_ptr<QvfsxCacheConnectorOptions> _options;
  std::shared_ptr<QvfsxRpcBaseClientOptions> _template;
  uint64_t _maxBodySize = kQvfsxDefaultRpcBodySize;
};

QvfsxStreamRpcClient::QvfsxStreamRpcClient(std::shared_ptr<QvfsxCacheConnectorOptions> options) {
  const auto config = options ? options->getClientOptions() : nullptr;
  const int32_t capacity = config ? config->getMaxStorageConnection() : 100;
  _impl = std::make_shared<Impl>(std::move(options), capacity < 1 ? 1 : static_cast<uint64_t>(capacity));
}

QvfsxStreamRpcClient::~QvfsxStreamRpcClient() = default;

void QvfsxStreamRpcClient::stop() { VLOG(99) << "stop QvfsxStreamRpcClient"; }

std::shared_ptr<QvoRpcClient> QvfsxStreamRpcClient::initClient(const std::shared_ptr<std::string>& address) {
  return _impl->initClient(address);
}

namespace {

template <typename Call>
TransferClientCall::OnReply replyTo(const std::shared_ptr<Call>& call) {
  return [call](const std::shared_ptr<std::string>& bytes) { call->processReply(bytes); };
}

template <typename Call>
TransferClientCall::OnError errorTo(const std::shared_ptr<Call>& call) {
  return [call](int32_t code, const std::shared_ptr<std::string>& message) { call->processError(code, message); };
}

TransferClientCall::Attach attachBytes(std::shared_ptr<std::string> bytes) {
  return [bytes = std::move(bytes)](TransferClientCall& c) { c.setRequestAttachment(bytes); };
}

}  // namespace

void QvfsxStreamRpcClient::transmit(const std::shared_ptr<QvfsxCacheTransmitCall>& call,
                                    const std::shared_ptr<QvoRpcClient>& client) {
  // The part goes out on this thread, over a connection this thread holds for the call: parts
  // sent at once from several threads take connections of their own, not the I/O thread's one.
  qvrt::net::BlockingCallScope onThisThread;
  _impl->run(
      kTransmit, call->getCallId(), client,
      [call](TransferClientCall& c) {
        auto frame = std::make_shared<qvrt::net::IOBuf>();
        QvfsxCacheTransmitCall::LentData lent;
        call->prepareTransmitRequest(*frame, lent);
        c.attachFrame(std::move(frame), std::move(lent));
      },
      replyTo(call), nullptr, errorTo(call));
}

void QvfsxStreamRpcClient::close(const std::shared_ptr<QvfsxCacheTransmitCall>& call,
                                 const std::shared_ptr<QvoRpcClient>& client) {
  _impl->run(kCloseTransmit, call->getCallId(), client, attachBytes(call->prepareCloseRequest()), replyTo(call), nullptr,
             errorTo(call));
}

void QvfsxStreamRpcClient::download(const std::shared_ptr<QvfsxClientDownloadCall>& call,
                                    const std::shared_ptr<QvoRpcClient>& client) {
  _impl->run(
      kDownload, call->getCallId(), client,
      [call, request = call->prepareDownloadRequest()](TransferClientCall& c) {
        c.setRequestAttachment(request);
        c.limitReply(call->getAskedLength());
      },
      replyTo(call), [call](qvrt::net::IOBuf& data, std::size_t) { call->processBlockletReply(data); },
      errorTo(call));
}

void QvfsxStreamRpcClient::randomDownload(const std::shared_ptr<QvfsxClientRandomDownloadCall>& call,
                                          const std::shared_ptr<QvoRpcClient>& client) {
  // The exchange runs on this thread, the range arriving in the caller's buffer: no hand-over to
  // the I/O thread and back, no copy out of a reply buffer.
  qvrt::net::BlockingCallScope onThisThread;
  _impl->run(
      kRandomDownload, call->getCallId(), client,
      [call, request = call->prepareDownloadRequest()](TransferClientCall& c) {
        c.setRequestAttachment(request);
        c.receiveInto(call->getTarget(), call->getTargetSize());
        c.limitReply(call->getAskedLength());
      },
      replyTo(call),
      [call](qvrt::net::IOBuf& data, std::size_t placed) {
        if (placed > 0) {
          call->processPlacedReply(placed);
        } else {
          call->processBlockletReply(data);
        }
      },
      errorTo(call));
}

void QvfsxStreamRpcClient::close(const std::shared_ptr<QvfsxClientDownloadCall>& call,
                                 const std::shared_ptr<QvoRpcClient>& client) {
  _impl->run(kCloseDownload, call->getCallId(), client, nullptr, replyTo(call), nullptr, errorTo(call));
}

void QvfsxStreamRpcClient::getSlicelet(const std::shared_ptr<QvfsxClientGetSliceletCall>& call,
                                       const std::shared_ptr<QvoRpcClient>& client) {
  _impl->run(
      kGetSlicelet, call->getCallId(), client,
      [call](TransferClientCall& c) {
        c.setRequestAttachment(call->getRequest());
        c.limitReply(call->getReplyLimit());
      },
      replyTo(call), [call](qvrt::net::IOBuf& data, std::size_t) { call->processReply(data); }, errorTo(call));
}
