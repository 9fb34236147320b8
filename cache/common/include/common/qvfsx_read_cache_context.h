// What the location fetchers and cache readers of one open file share: the file's inode, the
// header of the requests sent for it, whether cache reads check the data, the read buffer size,
// the client's identity record and whether local replicas may be read straight from their
// containers. Set at construction, never changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvfsxInodeInfo;
class QvfsxRequestHeaderProto;
class QvfsxClient;

class QvfsxReadCacheContext {
 public:
  QvfsxReadCacheContext(std::shared_ptr<QvfsxInodeInfo> fileletStatus, std::shared_ptr<QvfsxRequestHeaderProto> header,
                        bool dataVerify, int32_t bufferSize, std::shared_ptr<QvfsxClient> client, bool shortCircuit);

  const std::shared_ptr<QvfsxInodeInfo>& getFileletStatus() const { return _fileletStatus; }
  // Shared: encode it on one thread at a time. Requests carry getHeaderData().
  const std::shared_ptr<QvfsxRequestHeaderProto>& getHeader() const { return _header; }
  // The header's encoding, made once at construction (null without a header).
  const std::shared_ptr<std::string>& getHeaderData() const { return _headerData; }
  bool getDataVerify() const { return _dataVerify; }
  int32_t getBufferSize() const { return _bufferSize; }
  const std::shared_ptr<QvfsxClient>& getClient() const { return _client; }
  bool getShortCircuit() const { return _shortCircuit; }

 private:
  std::shared_ptr<QvfsxInodeInfo> _fileletStatus;
  std::shared_ptr<QvfsxRequestHeaderProto> _header;
  std::shared_ptr<std::string> _headerData;
  bool _dataVerify;
  int32_t _bufferSize;
  std::shared_ptr<QvfsxClient> _client;
  bool _shortCircuit;
};
