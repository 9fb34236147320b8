/*
 * Stores the outcome of one slicelet fetch and wakes the waiter; both reply forms end in the same
 * buffer swap, and the outcome fields are written before notify so a woken thread finds them set.
 */
#include "corecall/qvfsx_transfer_calls.h"

#include "core/qvcom_util.h"

void QvfsxClientGetSliceletCall::processReply(qvrt::net::IOBuf& data) {
  _reply.swap(data);
  _errCode = 0;
  _errMsg.reset();
  _waiter.notify();
}

void QvfsxClientGetSliceletCall::processReply(Bytes bytes) {
  qvrt::net::IOBuf data(bytes ? std::move(*bytes) : std::string());
  processReply(data);
}

void QvfsxClientGetSliceletCall::processError(int32_t code, Bytes message) {
  _errCode = code;
  _errMsg = std::move(message);
  _waiter.notify();
}

QvfsxClientGetSliceletCall::QvfsxClientGetSliceletCall(std::shared_ptr<QvfsxCacheEngineClients> engine)
    : _engine(std::move(engine)) {
  _callId = thread_safe_rand_uint64();
}
