/*
 * Carries out one RPC described by a service, method, request and response, and turns the outcome
 * into a store status. QvoRpcClient::sendRequest may run the same call object several times, so
 * the request attachment is put back after each try and the count of placed response bytes starts
 * again at 0. The request and response objects must therefore stay valid until the last try ends.
 */
#include "core/rpc/qvo_rpc_client_call.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/service.h>

#include <cerrno>

#include "runtime/net/controller.h"
#include "runtime/net/errno.h"

QvoRpcClientCall::QvoRpcClientCall(google::protobuf::Service* service, std::string method,
                                   const google::protobuf::Message* request, google::protobuf::Message* response)
    : _service(service),
      _method(std::move(method)),
      _request(request),
      _response(response),
      _requestAttachment(std::make_shared<qvrt::net::IOBuf>()),
      _responseAttachment(std::make_shared<qvrt::net::IOBuf>()) {}

// The order matters: EHOSTDOWN is itself below 4000 and would otherwise become NETWORK_ERROR,
// which is retried without a new channel. Codes 5 and 27050 give NETWORK_ERROR, while 5000 comes
// back unchanged.
int32_t qvoRpcErrorToStatusCode(int code) {
  if (code == EHOSTDOWN) return QvoStatusCode::HTTP_TRANSFER_FAILED;
  if (code == qvrt::net::ERPCTIMEDOUT) return QvoStatusCode::HTTP_TIMEOUT;
  if ((code >= 27000 && code <= 27099) || code < 4000) return QvoStatusCode::NETWORK_ERROR;
  return code;
}

// The pointer is cleared after the delete, so the controller is not left with a dangling one and a
// second call does nothing.
void freeControllerAuthContext(qvrt::net::Controller* cntl) {
  if (cntl == nullptr || cntl->auth_context() == nullptr) return;
  delete cntl->auth_context();
  cntl->set_auth_context(nullptr);
}

std::shared_ptr<QvoStatus> QvoRpcClientCall::sendRequest(const std::shared_ptr<google::protobuf::RpcChannel>& channel) {
  const google::protobuf::MethodDescriptor* method = _methodDescriptor;
  if (_service == nullptr) {
    // Without a service even a preset descriptor is not used, and the call ends with
    // NOT_SUPPORTED.
    method = nullptr;
  } else if (method == nullptr) {
    method = _service->GetDescriptor()->FindMethodByName(_method);
  }
  if (method == nullptr) {
    return std::make_shared<QvoStatus>(QvoStatusCode::NOT_SUPPORTED, "failed to find method " + _method);
  }
  if (!channel) {
    return std::make_shared<QvoStatus>(QvoStatusCode::HTTP_TRANSFER_FAILED, std::string("no RPC channel"));
  }
  // A fresh controller: the channel's time-outs apply.
  qvrt::net::Controller cntl;
  if (_lent.owner()) cntl.lend_request_attachment_front(_lent);
  // The attachment is lent to the controller for the call, not copied: a retry sends it again.
  if (_requestAttachment) cntl.request_attachment().swap(*_requestAttachment);
  cntl.set_response_attachment_target(_responseTarget, _responseTargetSize);
  cntl.set_response_attachment_limit(_responseLimit);
  _responsePlaced = 0;
  // The null closure makes the call synchronous, so the controller's results can be read right
  // after it.
  channel->CallMethod(method, &cntl, _request, _response, nullptr);
  // Swapping back comes before the failure check, so the attachment returns on either outcome;
  // otherwise a retry would send an empty one.
  if (_requestAttachment) cntl.request_attachment().swap(*_requestAttachment);
  if (cntl.Failed()) {
    freeControllerAuthContext(&cntl);
    const int code = cntl.ErrorCode();
    return std::make_shared<QvoStatus>(qvoRpcErrorToStatusCode(code),
                                       cntl.ErrorText() + " [ErrorCode]: " + std::to_string(code));
  }
  _responsePlaced = cntl.response_attachment_placed();
  if (!cntl.response_attachment().empty()) {
    // A new buffer is used so that a holder of an earlier response attachment keeps its bytes.
    auto attachment = std::make_shared<qvrt::net::IOBuf>();
    attachment->swap(cntl.response_attachment());
    _responseAttachment = std::move(attachment);
  }
  freeControllerAuthContext(&cntl);
  return std::make_shared<QvoStatus>();
}
