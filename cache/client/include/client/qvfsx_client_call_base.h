// Service calls of the cache client: the root of every call (operation code, call id, request
// bytes, reply and error hand-over), the request objects that hold the request bytes and later the
// reply or the error, and the base of the runtime's calls with its waiter and its sending to the
// namespace or storage service of a namespace connector.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/qvcom_sync_waiter.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "runtime/coro/lazy.h"

class QvfsxClientMain;
class QvfsxClientNsConnector;
class QvfsxStoreConfig;
class QvfsxFileStoreOpContext;
class QvfsxPath;
class QvfsxCacheSetInfo;

class QvfsxCommonClientBaseCall {
 public:
  using Bytes = std::shared_ptr<std::string>;

  QvfsxCommonClientBaseCall() : _start(std::chrono::steady_clock::now()) {}
  virtual ~QvfsxCommonClientBaseCall() = default;

  virtual Bytes getRequest() = 0;
  // `bytes` may be null: a reply without attachment.
  virtual void processReply(Bytes bytes) = 0;
  virtual void processError(int32_t code, Bytes message) = 0;

  uint64_t getCallId() const { return _callId; }
  int32_t getMethodId() const { return _methodId; }
  // Milliseconds since the call was made.
  int64_t elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - _start).count();
  }

 protected:
  std::chrono::steady_clock::time_point _start;
  uint64_t _callId = 0;
  int32_t _methodId = 0;
};

class QvfsxClientRequestBase {
 public:
  using Bytes = std::shared_ptr<std::string>;

  virtual Bytes prepareRequest() = 0;
  virtual int64_t getWriteBuffer(char** out) = 0;
  virtual int64_t getReadBuffer(char** out) = 0;
  virtual void notifyReadSuccess(uint64_t) {}
  virtual bool handleErrorResult(int32_t code, Bytes message) = 0;
  virtual bool handleDataResult(Bytes bytes) = 0;

  const Bytes& getReplyBytes() const { return _replyBytes; }
  int32_t getErrorCode() const { return _errorCode; }
  const Bytes& getErrorMessage() const { return _errorMessage; }
  const std::shared_ptr<QvfsxRequestHeaderProto>& getHeader() const { return _header; }
  void setHeader(std::shared_ptr<QvfsxRequestHeaderProto> h) { _header = std::move(h); }

 protected:
  // Owned only through shared pointers made for the concrete class.
  ~QvfsxClientRequestBase() = default;

  Bytes _replyBytes;
  int32_t _errorCode = 0;
  Bytes _errorMessage;
  std::shared_ptr<QvfsxRequestHeaderProto> _header;
};

class QvfsxSimpleRequest : public QvfsxClientRequestBase {
 public:
  QvfsxSimpleRequest() = default;
  // Request bytes = the wrapper's encoding; header = its decoded request header.
  template <typename Wrapper>
  explicit QvfsxSimpleRequest(const std::shared_ptr<Wrapper>& wrapper) {
    if (!wrapper) return;
    _requestBytes = wrapper->encode();
    _header = wrapper->getRequestHeader();
  }
  explicit QvfsxSimpleRequest(const std::shared_ptr<QvfsxClientRequestBase>& other) {
    if (!other) return;
    _requestBytes = other->prepareRequest();
    _header = other->getHeader();
  }
  // Request bytes given as they are (no header).
  static std::shared_ptr<QvfsxSimpleRequest> fromBytes(Bytes bytes) {
    auto r = std::make_shared<QvfsxSimpleRequest>();
    r->_requestBytes = std::move(bytes);
    return r;
  }

  Bytes prepareRequest() override { return _requestBytes; }
  // The data of a write, or the destination of a read; the issuer keeps it alive until the
  // call has completed.
  void setBuffer(char* data, int64_t length) {
    _data = data;
    _dataLength = length;
  }
  int64_t getWriteBuffer(char** out) override {
    if (out) *out = _data;
    return _dataLength;
  }
  int64_t getReadBuffer(char** out) override { return getWriteBuffer(out); }
  bool handleErrorResult(int32_t code, Bytes message) override {
    _errorCode = code;
    _errorMessage = std::move(message);
    return true;
  }
  bool handleDataResult(Bytes bytes) override {
    _errorCode = 0;
    _replyBytes = std::move(bytes);
    return true;
  }

 private:
  Bytes _requestBytes;
  char* _data = nullptr;
  int64_t _dataLength = 0;
};

class QvfsxClientCallBase : public QvfsxCommonClientBaseCall,
                            public std::enable_shared_from_this<QvfsxClientCallBase> {
 public:
  // Each gives the call a fresh random call id. With a runtime the connector is the runtime's.
  QvfsxClientCallBase(const std::shared_ptr<QvfsxClientMain>& runtime,
                      std::shared_ptr<QvfsxClientRequestBase> request = nullptr);
  QvfsxClientCallBase(std::shared_ptr<QvfsxClientNsConnector> connector,
                      std::shared_ptr<QvfsxClientRequestBase> request = nullptr);
  ~QvfsxClientCallBase() override = default;

  Bytes getRequest() override { return prepareRequest(); }
  void processReply(Bytes bytes) override;
  void processError(int32_t code, Bytes message) override;
  virtual void execute() = 0;
  virtual Bytes prepareRequest();
  // Takes over the other call's error code and message.
  virtual void processError(const std::shared_ptr<QvfsxClientCallBase>& other);

  // Send to the connector's namespace (storage) service; the synchronous forms return after the
  // reply or error has been delivered. No connector or no client: 13008, nothing sent.
  qvrt::coro::Lazy<void> rpcCall2NssAsync();
  void rpcCall2Nss();
  qvrt::coro::Lazy<void> rpcCall2StsAsync();
  void rpcCall2Sts();

  void waitFinish() { _waiter.wait(); }
  // True when the wait gave up after `seconds`.
  bool waitFinish(int64_t seconds) { return _waiter.wait_for(seconds); }
  bool isSuccess() const { return _request && _request->getErrorCode() == 0; }
  std::shared_ptr<QvfsxRequestHeaderProto> getRequestHeader() const {
    return _request ? _request->getHeader() : nullptr;
  }
  std::shared_ptr<QvfsxStoreConfig> getClientSessionConfig() const;
  const std::shared_ptr<QvfsxClientRequestBase>& getRequestObject() const { return _request; }
  // Null for a call made with a connector alone.
  const std::shared_ptr<QvfsxClientMain>& getRuntime() const { return _runtime; }
  void setRequestObject(std::shared_ptr<QvfsxClientRequestBase> r) { _request = std::move(r); }
  // What the caller gives a file-system call before execute: the backend file-store context, the
  // parsed path of the operation and the cache set that governs it.
  const std::shared_ptr<QvfsxFileStoreOpContext>& getFileStoreOpContext() const { return _opContext; }
  void setFileStoreOpContext(std::shared_ptr<QvfsxFileStoreOpContext> c) { _opContext = std::move(c); }
  const std::shared_ptr<QvfsxPath>& getPath() const { return _path; }
  void setPath(std::shared_ptr<QvfsxPath> p) { _path = std::move(p); }
  const std::shared_ptr<QvfsxCacheSetInfo>& getCacheSet() const { return _cacheSet; }
  void setCacheSet(std::shared_ptr<QvfsxCacheSetInfo> s) { _cacheSet = std::move(s); }

  static std::shared_ptr<QvfsxRequestHeaderProto> make_request_header(const std::string& userName);
  static Bytes make_request_header_data(const std::string& userName);
  // The header of the super user "hadoop" and its encoding (connect and heartbeat calls).
  static const std::shared_ptr<QvfsxRequestHeaderProto>& superUserHeader();
  static const Bytes& superUserHeaderData();

 protected:
  std::shared_ptr<QvfsxClientRequestBase> _request;
  std::shared_ptr<QvfsxClientMain> _runtime;
  std::shared_ptr<QvfsxClientNsConnector> _connector;
  QvcomSyncWaiter<bool> _waiter;
  std::shared_ptr<QvfsxFileStoreOpContext> _opContext;
  std::shared_ptr<QvfsxPath> _path;
  std::shared_ptr<QvfsxCacheSetInfo> _cacheSet;
};
