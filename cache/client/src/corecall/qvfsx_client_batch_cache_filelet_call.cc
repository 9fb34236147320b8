#include "corecall/qvfsx_client_batch_cache_filelet_call.h"

#include "client/qvfsx_cache_engine_clients.h"
#include "client/qvfsx_dist_cache_sts_rpc_client.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

constexpr int32_t kBatchCacheFileletId = 2014;
constexpr int32_t kNoClient = 13008;

}  // namespace

QvfsxClientBatchCacheFileletCall::QvfsxClientBatchCacheFileletCall(std::shared_ptr<QvfsxCacheEngineClients> engine)
    : QvfsxCacheCallBase(std::move(engine)) {
  setMethodId(kBatchCacheFileletId);
}

void QvfsxClientBatchCacheFileletCall::execute() {
  const auto client = _engine && _address ? _engine->getStsRpcClient(_address) : nullptr;
  if (!client) {
    processError(kNoClient, std::make_shared<std::string>("Failed to get CacheStsQvClient"));
    return;
  }
  VLOG(99) << "Get rpc client to sts " << QvoStrUtil::toPrint(_address) << ": " << static_cast<const void*>(client.get());
  client->doCall(shared_from_this());
}

void QvfsxClientBatchCacheFileletCall::processReply(Bytes bytes) {
  QvfsxCacheCallBase::processReply(std::move(bytes));
  VLOG(99) << "Received batch cache reply";
}

void QvfsxClientBatchCacheFileletCall::processError(int32_t code, Bytes message) {
  const std::string text = message ? *message : std::string();
  QvfsxCacheCallBase::processError(code, std::move(message));
  LOG(WARNING) << "Received batch cache reply with error " << text;
}
