// Base of the cache engine's calls: the request bytes, the reply bytes or the error, and a waiter
// the issuing thread waits on. A cache call carries call id 0 unless its own constructor sets one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "client/qvfsx_client_call_base.h"

class QvfsxCacheEngineClients;

class QvfsxCacheCallBase : public QvfsxCommonClientBaseCall, public std::enable_shared_from_this<QvfsxCacheCallBase> {
 public:
  explicit QvfsxCacheCallBase(std::shared_ptr<QvfsxCacheEngineClients> engine) : _engine(std::move(engine)) {}
  ~QvfsxCacheCallBase() override = default;

  void setRequest(Bytes request);
  Bytes getRequest() override;
  // Each outcome replaces the other: a reply clears the error, an error drops the reply. Both
  // signal the waiter.
  void processReply(Bytes bytes) override;
  void processError(int32_t code, Bytes message) override;
  // Sends the call through the engine's client it needs; nothing in the base.
  virtual void execute() {}
  // Null when no reply came.
  virtual Bytes getResponse();

  void waitFinish() { _waiter.wait(); }
  // True when the wait gave up after `seconds`.
  bool waitFinish(int64_t seconds) { return _waiter.wait_for(seconds); }
  bool waitFinishMillis(int64_t millis) { return _waiter.wait_for_ms(millis); }
  bool isSuccess() const;
  int32_t getErrCode() const;
  Bytes getErrMsg() const;

  void setMethodId(int32_t id) { _methodId = id; }
  void setCallId(uint64_t id) { _callId = id; }
  const std::shared_ptr<QvfsxCacheEngineClients>& getEngine() const { return _engine; }

 protected:
  // Keeps the reply and signals the waiter; the error code and message stay as they are.
  void keepReply(Bytes bytes);

  std::shared_ptr<QvfsxCacheEngineClients> _engine;
  QvcomSyncWaiter<bool> _waiter;

 private:
  mutable std::mutex _mutex;
  Bytes _request;
  Bytes _reply;
  int32_t _errCode = 0;
  Bytes _errMsg;
};
