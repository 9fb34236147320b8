// The transfer calls as the transfer-service client sees them: each builds its request and takes
// its reply or error. The calls themselves (their requests, replies and waiting) derive from these.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "client/qvfsx_cache_call_base.h"
#include "runtime/net/iobuf.h"

// Sends blocklet parts as transmit frames, then closes the transmit.
class QvfsxCacheTransmitCall : public QvfsxCacheCallBase {
 public:
  using QvfsxCacheCallBase::QvfsxCacheCallBase;
  // Appends one transmit frame for the part being sent (left empty when the data is missing).
  virtual void prepareTransmitRequest(qvrt::net::IOBuf& out) = 0;
  virtual Bytes prepareCloseRequest() = 0;
};

// Downloads a blocklet range (aligned or not), then closes the download.
class QvfsxClientDownloadCall : public QvfsxCommonClientBaseCall {
 public:
  Bytes getRequest() override { return prepareDownloadRequest(); }
  virtual Bytes prepareDownloadRequest() = 0;
  // Takes the received bytes over (swap).
  virtual void processBlockletReply(qvrt::net::IOBuf& data) = 0;
};

class QvfsxClientRandomDownloadCall : public QvfsxClientDownloadCall {};

// Fetches one slicelet: the request bytes set by its reader, the reply buffer, the error.
class QvfsxClientGetSliceletCall : public QvfsxCommonClientBaseCall {
 public:
  explicit QvfsxClientGetSliceletCall(Bytes request = nullptr) : _request(std::move(request)) {}
  // A call of the engine's slicelet connector: a random call id of its own, no request yet.
  explicit QvfsxClientGetSliceletCall(std::shared_ptr<QvfsxDistCacheEngine> engine);
  Bytes getRequest() override { return _request; }
  void setRequest(Bytes request) { _request = std::move(request); }
  // Swaps the received bytes into the reply buffer and wakes the waiter.
  virtual void processReply(qvrt::net::IOBuf& data);
  void processReply(Bytes bytes) override;
  void processError(int32_t code, Bytes message) override;

  qvrt::net::IOBuf& getReply() { return _reply; }
  int32_t getErrCode() const { return _errCode; }
  const Bytes& getErrMsg() const { return _errMsg; }
  void waitFinish() { _waiter.wait(); }
  bool waitFinish(int64_t seconds) { return _waiter.wait_for(seconds); }

 private:
  Bytes _request;
  qvrt::net::IOBuf _reply;
  int32_t _errCode = 0;
  Bytes _errMsg;
  QvcomSyncWaiter<bool> _waiter;
  std::shared_ptr<QvfsxDistCacheEngine> _engine;
};
