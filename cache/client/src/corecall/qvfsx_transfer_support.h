// What the transfer calls share: the node's RPC client from a location, the download request of
// a range, the send through the transfer client with its exceptions turned into log lines, and
// the checks and copy of a received range that refuse a longer or a short one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/net/iobuf.h"

class QvoRpcClient;
class QvfsxCacheEngineClients;
class QvfsxReadCacheContext;
class QvfsxStreamRpcClient;

namespace qvfsxtransfer {

using Bytes = std::shared_ptr<std::string>;

// The transfer client's RPC client of the location's address (null without engine, transfer
// client or a usable address); `partitionId` gets the number after "#", or stays as it was.
std::shared_ptr<QvoRpcClient> clientOf(const std::shared_ptr<QvfsxCacheEngineClients>& engine, const Bytes& location,
                                       int32_t& partitionId);

// The serialized download request: the context's request header, the range, read location 1.
Bytes downloadRequest(const std::shared_ptr<QvfsxReadCacheContext>& context, const Bytes& blockletId, int64_t offset,
                      int64_t length, int32_t partitionId, bool dataVerify);

// Runs `send` with the engine's transfer client (none: as a missing RPC client). A runtime error
// logs ERROR `rpcFailure`, anything else ERROR `unknownFailure`; both return false.
bool sendCatching(const std::shared_ptr<QvfsxCacheEngineClients>& engine, const char* rpcFailure,
                  const char* unknownFailure, const std::function<void(QvfsxStreamRpcClient&)>& send);

// True (WARNING naming the blocklet and offset) when a reply of `size` bytes is longer than the
// `asked` bytes of its request.
bool longerThanAsked(std::size_t size, int64_t asked, const Bytes& blockletId, int64_t offset);

// Copies the first `length` bytes of `received` to `data`; false (WARNING naming the blocklet
// and offset) when it holds fewer, or when `length` is negative.
bool copyRange(const qvrt::net::IOBuf& received, int64_t length, char* data, const Bytes& blockletId, int64_t offset);

}  // namespace qvfsxtransfer
