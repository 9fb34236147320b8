#include "corecall/qvfsx_client_get_dht_status_call.h"

#include "client/qvfsx_cache_engine_clients.h"
#include "client/qvfsx_dist_cache_sts_rpc_client.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "fbproto/qvfsx_fs_proto.h"

namespace {

constexpr int32_t kDhtStatusId = 2016;
constexpr int32_t kDhtLinkStatusId = 2017;
constexpr int32_t kNoClient = 13008;
constexpr int32_t kParseFailed = 13006;

}  // namespace

QvfsxClientDhtStatusCallBase::QvfsxClientDhtStatusCallBase(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                                           int32_t methodId, Bytes request, Bytes address)
    : QvfsxCacheCallBase(std::move(engine)), _address(std::move(address)) {
  setMethodId(methodId);
  setRequest(std::move(request));
}

void QvfsxClientDhtStatusCallBase::execute() {
  const auto client = _engine && _address ? _engine->getStsRpcClient(_address) : nullptr;
  if (!client) {
    processError(kNoClient, std::make_shared<std::string>("Failed to get CacheStsQvClient"));
    return;
  }
  client->doCall(shared_from_this());
}

void QvfsxClientDhtStatusCallBase::processReply(Bytes bytes) {
  const auto reply = QvfsxNssFileletStatusReplyProto::fromData(bytes);
  if (!reply) {
    LOG(WARNING) << "Failed to parse filelet status reply from " << QvoStrUtil::toPrint(_address);
    processError(kParseFailed, std::make_shared<std::string>("Failed to parse filelet status reply"));
    return;
  }
  _dhtStatus = reply->getStatusData();
  QvfsxCacheCallBase::processReply(std::move(bytes));
}

QvfsxClientGetDHTStatusCall::QvfsxClientGetDHTStatusCall(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                                         const std::shared_ptr<QvfsxCltStatusRequestProto>& request,
                                                         Bytes address)
    : QvfsxClientDhtStatusCallBase(std::move(engine), kDhtStatusId, request ? request->encode() : nullptr,
                                   std::move(address)) {}

QvfsxClientGetDHTLinkStatusCall::QvfsxClientGetDHTLinkStatusCall(
    std::shared_ptr<QvfsxCacheEngineClients> engine, const std::shared_ptr<QvfsxCltLinkStatusRequestProto>& request,
    Bytes address)
    : QvfsxClientDhtStatusCallBase(std::move(engine), kDhtLinkStatusId, request ? request->encode() : nullptr,
                                   std::move(address)) {}
