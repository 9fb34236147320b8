// One protobuf method call with its attachments, sent synchronously through an RPC channel. The
// caller keeps the service, the request and the response alive until sendRequest returns; a call
// may be sent again (its request attachment is left as it was).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/qvo_status.h"
#include "runtime/net/iobuf.h"
#include "runtime/net/lent_bytes.h"

namespace google::protobuf {
class Message;
class MethodDescriptor;
class RpcChannel;
class Service;
}  // namespace google::protobuf

class QvoRpcClientCall {
 public:
  using IOBufPtr = std::shared_ptr<qvrt::net::IOBuf>;

  QvoRpcClientCall(google::protobuf::Service* service, std::string method, const google::protobuf::Message* request,
                   google::protobuf::Message* response);
  virtual ~QvoRpcClientCall() = default;

  // Sends the call and returns when it has ended: success (0, no message), 4001 "failed to find
  // method <name>" without touching the channel, or the transport's failure mapped to a status
  // (see qvoRpcErrorToStatusCode) whose message ends with " [ErrorCode]: " and the transport's code.
  virtual std::shared_ptr<QvoStatus> sendRequest(const std::shared_ptr<google::protobuf::RpcChannel>& channel);

  google::protobuf::Service* getService() const { return _service; }
  void setService(google::protobuf::Service* v) { _service = v; }
  std::string getMethod() const { return _method; }
  void setMethod(std::string v) {
    _method = std::move(v);
    _methodDescriptor = nullptr;
  }
  // The method of the service named by getMethod(), looked up once by the caller: the send does
  // not look it up by name again.
  void setMethodDescriptor(const google::protobuf::MethodDescriptor* v) { _methodDescriptor = v; }
  const google::protobuf::Message* getRequest() const { return _request; }
  void setRequest(const google::protobuf::Message* v) { _request = v; }
  google::protobuf::Message* getResponse() const { return _response; }
  void setResponse(google::protobuf::Message* v) { _response = v; }
  const IOBufPtr& getRequestAttachment() const { return _requestAttachment; }
  void setRequestAttachment(IOBufPtr v) { _requestAttachment = std::move(v); }
  // Bytes sent uncopied in front of the request attachment (baidu_std channels only), the pieces
  // in order; `owner` keeps them alive and unchanged while the call runs.
  void lendRequestAttachmentFront(std::shared_ptr<const void> owner, std::string_view bytes) {
    _lent = qvrt::net::LentBytes(std::move(owner), bytes);
  }
  void lendRequestAttachmentFront(std::shared_ptr<const void> owner, const std::vector<std::string_view>& pieces) {
    _lent = qvrt::net::LentBytes(std::move(owner), pieces);
  }
  // After a successful call with a non-empty response attachment: a new buffer holding it; an
  // empty response attachment leaves the pointer as it was.
  const IOBufPtr& getResponseAttachment() const { return _responseAttachment; }
  void setResponseAttachment(IOBufPtr v) { _responseAttachment = std::move(v); }
  // A large response attachment of exactly `size` bytes is received straight into `data` when the
  // call runs on the caller's thread (see qvrt::net::Controller); getResponsePlaced() gives its
  // size after a successful call (0: it is in the response attachment as usual).
  void setResponseTarget(char* data, std::size_t size) {
    _responseTarget = data;
    _responseTargetSize = size;
  }
  std::size_t getResponsePlaced() const { return _responsePlaced; }
  // The most response attachment bytes the call takes: a longer reply fails it as soon as the
  // reply's head shows it (baidu_std channels; see qvrt::net::Controller).
  void setResponseAttachmentLimit(std::size_t bytes) { _responseLimit = bytes; }

 private:
  google::protobuf::Service* _service;
  std::string _method;
  const google::protobuf::MethodDescriptor* _methodDescriptor = nullptr;
  const google::protobuf::Message* _request;
  google::protobuf::Message* _response;
  qvrt::net::LentBytes _lent;
  IOBufPtr _requestAttachment;
  IOBufPtr _responseAttachment;
  char* _responseTarget = nullptr;
  std::size_t _responseTargetSize = 0;
  std::size_t _responsePlaced = 0;
  std::size_t _responseLimit = static_cast<std::size_t>(-1);
};

namespace qvrt::net {
class Controller;
}  // namespace qvrt::net

// Deletes the authentication context a controller carries, if any (not the shared credential,
// which the controller releases itself).
void freeControllerAuthContext(qvrt::net::Controller* cntl);

// Status code of a failed transport call with error code `code`: EHOSTDOWN gives 2001,
// ERPCTIMEDOUT (1008) 2002, codes below 4000 and from 27000 to 27099 give 2000; any other code
// (a service's own) is passed through.
int32_t qvoRpcErrorToStatusCode(int code);
