/*
 * Resolves a blocklet location to a node client, encodes range requests and vets the bytes that
 * come back, reporting trouble as null or false rather than by exceptions from the send. The
 * functions keep no state between calls. longerThanAsked refuses only an excess and copyRange only
 * a shortage, so a caller that needs an exact length has to use both.
 */
#include "qvfsx_transfer_support.h"

#include <stdexcept>

#include "client/qvfsx_cache_engine_clients.h"
#include "common/qvfsx_read_cache_context.h"
#include "common/qvfsx_util.h"
#include "core/qvo_str_util.h"
#include "core/rpc/qvo_rpc_client.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_stream_rpc_client.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "fbproto/qvfsx_transfer_calls_proto.h"

namespace qvfsxtransfer {

namespace {

constexpr int32_t kReadLocationRemote = 1;

}  // namespace

std::shared_ptr<QvoRpcClient> clientOf(const std::shared_ptr<QvfsxCacheEngineClients>& engine, const Bytes& location,
                                       int32_t& partitionId) {
  Bytes address;
  // Parsed before the client lookup, so partitionId may already be changed when null is returned.
  QvfsxUtil::parseBlockletLocation(location, address, partitionId);
  const auto transfer = engine ? engine->getTransferClient() : nullptr;
  if (!transfer) return nullptr;
  return transfer->initClient(address);
}

Bytes downloadRequest(const std::shared_ptr<QvfsxReadCacheContext>& context, const Bytes& blockletId, int64_t offset,
                      int64_t length, int32_t partitionId, bool dataVerify) {
  QvfsxStsDownloadBlockletRequestProto request;
  request.setRequestHeaderData(context ? context->getHeaderData() : nullptr);
  request.setBlockletId(blockletId);
  request.setLength(length);
  request.setOffset(offset);
  request.setReadLocation(kReadLocationRemote);
  request.setPartitionId(partitionId);
  request.setDataVerify(dataVerify);
  return request.encode();
}

bool sendCatching(const std::shared_ptr<QvfsxCacheEngineClients>& engine, const char* rpcFailure,
                  const char* unknownFailure, const std::function<void(QvfsxStreamRpcClient&)>& send) {
  try {
    const auto transfer = engine ? engine->getTransferClient() : nullptr;
    if (!transfer) throw std::runtime_error("Failed to initialize client");
    send(*transfer);
    return true;
  } catch (const std::runtime_error&) {
    LOG(ERROR) << rpcFailure;
  } catch (...) {
    // Exceptions outside std::runtime_error, such as std::bad_alloc or std::invalid_argument, end
    // here.
    LOG(ERROR) << unknownFailure;
  }
  return false;
}

bool longerThanAsked(std::size_t size, int64_t asked, const Bytes& blockletId, int64_t offset) {
  // The sign is tested before the cast, since -1 would become the largest uint64_t and let any
  // size pass. With 4096 asked, 4096 bytes are accepted and 4097 are refused; a negative length is
  // refused at any size.
  if (asked >= 0 && size <= static_cast<uint64_t>(asked)) return false;
  LOG(WARNING) << "Received " << size << " bytes, longer than the " << asked << " asked for blocklet "
               << QvoStrUtil::toPrint(blockletId) << ", offset " << offset;
  return true;
}

bool copyRange(const qvrt::net::IOBuf& received, int64_t length, char* data, const Bytes& blockletId, int64_t offset) {
  if (length < 0 || received.size() < static_cast<uint64_t>(length)) {
    LOG(WARNING) << "Received " << received.size() << " bytes of " << length << " asked for blocklet "
                 << QvoStrUtil::toPrint(blockletId) << ", offset " << offset;
    return false;
  }
  // A zero length succeeds without touching data.
  if (length > 0) received.copy_to(data, static_cast<std::size_t>(length));
  return true;
}

}  // namespace qvfsxtransfer
