#include "auth/client/qvauth_client_call_base.h"

#include "auth/client/qvauth_client_server_connector.h"
#include "auth/client/qvauth_store_context.h"
#include "core/qvcom_util.h"
#include "core/vev2_glog.h"

bool QvauthSimpleRequest::handleErrorResult(int32_t code, const StrPtr& message) {
  errorCode = code;
  errorMessage = message;
  return true;
}

bool QvauthSimpleRequest::handleDataResult(const StrPtr& data) {
  errorCode = 0;
  replyData = data;
  return true;
}

QvauthClientCallBase::QvauthClientCallBase(const std::shared_ptr<QvauthStoreContext>& storeContext) {
  callId = thread_safe_rand_uint64();
  if (storeContext) connector = storeContext->getServerConnector();
}

QvauthClientCallBase::StrPtr QvauthClientCallBase::prepareRequest() {
  return request ? request->prepareRequest() : nullptr;
}

void QvauthClientCallBase::processReply(const StrPtr& data) {
  if (request) request->handleDataResult(data);
  waiter.notify();
}

void QvauthClientCallBase::processError(int32_t code, const StrPtr& message) {
  if (request) request->handleErrorResult(code, message);
  waiter.notify();
}

void QvauthClientCallBase::processError(const std::shared_ptr<QvauthClientCallBase>& other) {
  if (request && other && other->request) {
    request->handleErrorResult(other->request->getErrorCode(), other->request->getErrorMessage());
  }
  waiter.notify();
}

void QvauthClientCallBase::rpcCall2Server() {
  if (!connector) {
    static const char* kText = "TarvoAuth Server Connector is not initialized.";
    VLOG(99) << kText;
    processError(13008, std::make_shared<std::string>(kText));
    return;
  }
  auto client = connector->getRpcClient();
  if (!client) {
    static const char* kText = "TarvoAuth Server RPC client is not initialized.";
    VLOG(99) << kText;
    processError(13008, std::make_shared<std::string>(kText));
    return;
  }
  client->doCall(shared_from_this());
}
