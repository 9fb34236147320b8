// The calls the transfer-service client carries: transmit, download, random download and the
// slicelet fetch, which builds its request from bytes its reader sets and takes its reply or error.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "client/qvfsx_cache_call_base.h"
#include "corecall/qvfsx_cache_transmit_call.h"
#include "corecall/qvfsx_client_download_call.h"
#include "corecall/qvfsx_client_random_download_call.h"
#include "runtime/net/iobuf.h"

// Fetches one slicelet: the request bytes set by its reader, the reply buffer, the error.
class QvfsxClientGetSliceletCall : public QvfsxCommonClientBaseCall {
 public:
  explicit QvfsxClientGetSliceletCall(Bytes request = nullptr) : _request(std::move(request)) {}
  // A call of the engine's slicelet connector: a random call id of its own, no request yet.
  explicit QvfsxClientGetSliceletCall(std::shared_ptr<QvfsxCacheEngineClients> engine);
  Bytes getRequest() override { return _request; }
  void setRequest(Bytes request) { _request = std::move(request); }
  // Swaps the received bytes into the reply buffer and wakes the waiter.
  virtual void processReply(qvrt::net::IOBuf& data);
  void processReply(Bytes bytes) override;
  void processError(int32_t code, Bytes message) override;

  // The most reply bytes the call takes: a longer reply fails the call before it is received
  // whole. Negative (the default): as many as the channel takes.
  void setReplyLimit(int64_t bytes) { _replyLimit = bytes; }
  int64_t getReplyLimit() const { return _replyLimit; }

  qvrt::net::IOBuf& getReply() { return _reply; }
  int32_t getErrCode() const { return _errCode; }
  const Bytes& getErrMsg() const { return _errMsg; }
  void waitFinish() { _waiter.wait(); }
  bool waitFinish(int64_t seconds) { return _waiter.wait_for(seconds); }

 private:
  Bytes _request;
  int64_t _replyLimit = -1;
  qvrt::net::IOBuf _reply;
  int32_t _errCode = 0;
  Bytes _errMsg;
  QvcomSyncWaiter<bool> _waiter;
  std::shared_ptr<QvfsxCacheEngineClients> _engine;
};
