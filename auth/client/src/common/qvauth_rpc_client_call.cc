/*
 * Runs one request to one server as a template method: proceed has the subclass fill the request,
 * sends it and passes the status to handleReply, which ends in either processReply or
 * processError. The concrete subclass forwards these steps to the owning call, which supplies the
 * request and receives the outcome. replyData, errorCode and errorMessage carry the result between
 * the steps. errorCode is not reset here, so an object that has failed once would report failure
 * again; use one object for each attempt.
 */
#include "qvauth_rpc_client_call.h"

#include <zstd.h>

#include "auth/common/qvauth_common_client_base_call.h"
#include "core/qvcom_zstd.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/rpc/qvo_rpc_client.h"
#include "core/rpc/qvo_rpc_client_call.h"
#include "core/vev2_glog.h"

QvauthRpcClientCall::QvauthRpcClientCall(std::shared_ptr<QvoRpcClient> c, std::shared_ptr<QvoRpcClientCall> r,
                                         uint64_t maxReply)
    : client(std::move(c)), rpcCall(std::move(r)), maxReplySize(maxReply) {}

void QvauthRpcClientCall::setRequestAttachment(const StrPtr& data) {
  // With an empty request no attachment is set, and proceed still sends the call.
  if (QvoStrUtil::isEmpty(data)) return;
  // Sent from the encoded request itself, which the call keeps alive: nothing is copied.
  rpcCall->lendRequestAttachmentFront(data, *data);
}

void QvauthRpcClientCall::proceed() {
  makeRequest();
  handleReply(client->sendRequest(rpcCall));
}

void QvauthRpcClientCall::handleReply(const std::shared_ptr<QvoStatus>& status) {
  // A null status counts as a network error with the text "null", so processError gets a code and
  // a message in either case.
  if (!status || status->code() != 0) {
    errorCode = status ? status->code() : QvoStatusCode::NETWORK_ERROR;
    errorMessage = std::make_shared<std::string>(status ? status->toString() : std::string("null"));
    VLOG(99) << "RpcClientCall _cntl.Failed() errorCode: " << errorCode << ", errMsg: " << *errorMessage;
    processError();
    return;
  }
  const auto& attachment = rpcCall->getResponseAttachment();
  // An empty reply is no error: replyData stays null and processReply still runs, so the owner
  // must accept null.
  if (attachment && !attachment->empty()) {
    // The attempt's call ends with this reply: its bytes are taken, not copied.
    replyData = std::make_shared<std::string>(attachment->release());
    // The size must exceed the 13-byte marker, so a reply that is the marker alone stays plain
    // data. A marked reply of 113 bytes leaves a frame of k = 100.
    const bool compressed =
        replyData->size() > kQvauthZstdMarkerSize &&
        QvoStrUtil::binaryEndsWith(replyData->data(), replyData->size(), kQvauthZstdMarker, kQvauthZstdMarkerSize);
    VLOG(1) << "receive rpc response_attachment len: " << replyData->size()
            << ", decompress: " << (compressed ? "true" : "false");
    if (compressed) {
      const size_t k = replyData->size() - kQvauthZstdMarkerSize;
      const uint64_t size = QvcomZstdCompressor::getDecompressedSize(replyData->data(), k);
      bool ok = false;
      // A frame without a recorded size, or one claiming more than a reply may hold, is refused
      // before any buffer is sized from it.
      if (size != ZSTD_CONTENTSIZE_UNKNOWN && size != ZSTD_CONTENTSIZE_ERROR && size <= maxReplySize) {
        std::string out(size, '\0');
        // The compressed bytes are the source here, so replyData is replaced only after
        // decompression has succeeded.
        if (QvcomZstdCompressor::decompress(out.data(), out.size(), replyData->data(), k) == 0) {
          replyData = std::make_shared<std::string>(std::move(out));
          ok = true;
        }
      }
      if (!ok) {
        errorCode = -1;
        errorMessage = std::make_shared<std::string>("Failed to decompress rpc attachment data.");
      }
    }
  }
  if (errorCode != 0) {
    processError();
  } else {
    processReply();
  }
}

QvauthClientRpcClientCall::QvauthClientRpcClientCall(std::shared_ptr<QvoRpcClient> c,
                                                     std::shared_ptr<QvoRpcClientCall> r,
                                                     std::shared_ptr<QvauthCommonClientBaseCall> owner,
                                                     uint64_t maxReply)
    : QvauthRpcClientCall(std::move(c), std::move(r), maxReply), call(std::move(owner)) {}

void QvauthClientRpcClientCall::makeRequest() { setRequestAttachment(call->getRequest()); }
void QvauthClientRpcClientCall::processReply() { call->processReply(replyData); }
void QvauthClientRpcClientCall::processError() { call->processError(errorCode, errorMessage); }
