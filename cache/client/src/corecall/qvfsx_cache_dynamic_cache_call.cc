/*
 * Sends a dynamic cache request for a blob's blocklets to the storage node at a given address. The
 * constructor encodes the whole request; the address is not part of it and only selects the client
 * in execute(). The shared send helpers are not used because they reach the engine's fixed
 * clients, not one chosen by address.
 */
#include "corecall/qvfsx_cache_dynamic_cache_call.h"

#include "client/qvfsx_cache_engine_clients.h"
#include "client/qvfsx_dist_cache_sts_rpc_client.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "fbproto/qvfsx_transfer_calls_proto.h"

namespace {

constexpr int32_t kDynamicCacheRequestId = 2015;
// The same code and text that the shared helper gives for a missing local storage client.
constexpr int32_t kNoClient = 13008;

}  // namespace

QvfsxCacheDynamicCacheCall::QvfsxCacheDynamicCacheCall(std::shared_ptr<QvfsxCacheEngineClients> engine, Bytes path,
                                                       Bytes blobId,
                                                       const std::shared_ptr<QvfsxRequestHeaderProto>& header,
                                                       std::shared_ptr<BlockletList> blocklets, bool useRamCache,
                                                       Bytes address)
    : QvfsxCacheCallBase(std::move(engine)), _address(std::move(address)) {
  setMethodId(kDynamicCacheRequestId);
  QvfsxStsDynamicCacheRequestProto request;
  request.setRequestHeaderData(header ? header->encode() : nullptr);
  request.setPath(std::move(path));
  request.setBlobId(std::move(blobId));
  request.setBlocklets(std::move(blocklets));
  request.setUseRamCache(useRamCache);
  setRequest(request.encode());
}

void QvfsxCacheDynamicCacheCall::execute() {
  std::shared_ptr<QvfsxDistCacheStsRpcClient> client;
  // Without an engine or an address there is nothing to look up, and the null client leads to the
  // error below.
  if (_engine && _address) {
    // Only a positive timeout is passed on: 500 selects the two-argument lookup, while 0 or a
    // negative value leaves the choice to the lookup by address alone.
    client = _timeoutMillis > 0 ? _engine->getStsRpcClient(_address, _timeoutMillis) : _engine->getStsRpcClient(_address);
  }
  if (!client) {
    processError(kNoClient, std::make_shared<std::string>("Failed to get CacheStsQvClient"));
    return;
  }
  client->doCall(shared_from_this());
}
