// One authorization call as the transport runs it: the request object it carries (the encoded
// request, and later the reply or the failure), the connector it reaches the servers through and
// a waiter signalled once the call has its result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "auth/common/qvauth_common_client_base_call.h"
#include "auth/common/qvauth_request_protos.h"
#include "core/qvcom_sync_waiter.h"

class QvauthStoreContext;
class QvauthClientServerConnector;

class QvauthClientRequestBase {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  virtual StrPtr prepareRequest() = 0;
  virtual uint64_t getWriteBuffer(char*& buffer) = 0;
  virtual uint64_t getReadBuffer(char*& buffer) = 0;
  virtual void notifyReadSuccess(uint64_t) {}
  virtual bool handleErrorResult(int32_t code, const StrPtr& message) = 0;
  virtual bool handleDataResult(const StrPtr& data) = 0;

  const StrPtr& getReplyData() const { return replyData; }
  int32_t getErrorCode() const { return errorCode; }
  const StrPtr& getErrorMessage() const { return errorMessage; }
  // The header the request carries, parsed back from its bytes on first use.
  const std::shared_ptr<QvauthRequestHeaderProto>& getRequestHeader() const {
    if (!requestHeader && requestHeaderData) requestHeader = QvauthRequestHeaderProto::fromData(requestHeaderData);
    return requestHeader;
  }

 protected:
  // Request objects are created as shared objects of their concrete class and destroyed as such.
  ~QvauthClientRequestBase() = default;

  StrPtr replyData;
  int32_t errorCode = 0;
  StrPtr errorMessage;
  StrPtr requestHeaderData;
  mutable std::shared_ptr<QvauthRequestHeaderProto> requestHeader;
};

class QvauthSimpleRequest final : public QvauthClientRequestBase {
 public:
  // Encodes the envelope at once; its header is parsed back only when asked for (null when it
  // does not verify).
  template <typename Envelope>
  explicit QvauthSimpleRequest(const std::shared_ptr<Envelope>& envelope)
      : requestData(envelope->encode()) {
    requestHeaderData = envelope->getRequestHeaderData();
  }

  StrPtr prepareRequest() override { return requestData; }
  uint64_t getWriteBuffer(char*& buffer) override {
    buffer = nullptr;
    return 0;
  }
  uint64_t getReadBuffer(char*& buffer) override {
    buffer = nullptr;
    return 0;
  }
  bool handleErrorResult(int32_t code, const StrPtr& message) override;
  bool handleDataResult(const StrPtr& data) override;

 private:
  StrPtr requestData;
};

class QvauthClientCallBase : public QvauthCommonClientBaseCall,
                             public std::enable_shared_from_this<QvauthClientCallBase> {
 public:
  // Draws the call id; takes the connector from the store context (null context: none).
  explicit QvauthClientCallBase(const std::shared_ptr<QvauthStoreContext>& storeContext);
  ~QvauthClientCallBase() override = default;

  StrPtr getRequest() override { return prepareRequest(); }
  void processReply(const StrPtr& data) override;
  void processError(int32_t code, const StrPtr& message) override;
  virtual void execute() = 0;
  virtual StrPtr prepareRequest();
  // Takes the failure of another call's request object.
  virtual void processError(const std::shared_ptr<QvauthClientCallBase>& other);

  // Runs the call through the connector's RPC client; 13008 without connector or RPC client.
  void rpcCall2Server();
  void waitFinish() { waiter.wait(); }
  bool isSuccess() const { return request && request->getErrorCode() == 0; }

  void setRequest(std::shared_ptr<QvauthClientRequestBase> r) { request = std::move(r); }
  const std::shared_ptr<QvauthClientRequestBase>& getRequestObject() const { return request; }

 protected:
  std::shared_ptr<QvauthClientRequestBase> request;
  std::shared_ptr<QvauthClientServerConnector> connector;
  QvcomSyncWaiter<bool> waiter;
};
