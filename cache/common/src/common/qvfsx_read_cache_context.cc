#include "common/qvfsx_read_cache_context.h"

#include "fbproto/qvfsx_request_header_proto.h"

QvfsxReadCacheContext::QvfsxReadCacheContext(std::shared_ptr<QvfsxInodeInfo> fileletStatus,
                                             std::shared_ptr<QvfsxRequestHeaderProto> header, bool dataVerify,
                                             int32_t bufferSize, std::shared_ptr<QvfsxClient> client, bool shortCircuit)
    : _fileletStatus(std::move(fileletStatus)),
      _header(std::move(header)),
      _dataVerify(dataVerify),
      _bufferSize(bufferSize),
      _client(std::move(client)),
      _shortCircuit(shortCircuit) {
  if (_header) _headerData = _header->encode();
}
