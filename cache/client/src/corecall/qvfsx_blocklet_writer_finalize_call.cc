/*
 * Finalizes a filelet by one call to the namespace and logs how long it took. execute() goes
 * through executeDefault() to rpcCall2Nss(), prepareRequest() supplies the encoded request, and
 * the reply and error overrides add the elapsed time before handing over to the base class.
 */
#include "corecall/qvfsx_blocklet_writer_finalize_call.h"

#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "fbproto/qvfsx_transfer_calls_proto.h"

namespace {

// The short-circuit read call has the same number, but that one is sent to the local storage node
// and this one to the namespace.
constexpr int32_t kFinalizeFileletRequestId = 2010;

}  // namespace

QvfsxBlockletWriterFinalizeCall::QvfsxBlockletWriterFinalizeCall(const std::shared_ptr<QvfsxClientMain>& runtime,
                                                                 std::shared_ptr<QvfsxClientRequestBase> request)
    : QvfsxBlockletWriterFileletCall(runtime, std::move(request), kFinalizeFileletRequestId) {}

void QvfsxBlockletWriterFinalizeCall::execute() { executeDefault(); }

void QvfsxBlockletWriterFinalizeCall::executeDefault() {
  LOG(INFO) << "Received finalize default filelet request " << QvoStrUtil::toPrint(_path) << " inode "
            << QvoStrUtil::toPrint(_inodeId) << ", size = " << _size;
  rpcCall2Nss();
}

QvfsxClientCallBase::Bytes QvfsxBlockletWriterFinalizeCall::prepareRequest() {
  return encodeFilelet<QvfsxNssFileletFinalizeRequestProto>();
}

void QvfsxBlockletWriterFinalizeCall::processReply(Bytes bytes) {
  VLOG(99) << "Successfully finalized path, time taken " << _timer.elapsed2();
  // The bytes are only passed on; nothing in the reply is parsed at this level.
  QvfsxBlockletWriterFileletCall::processReply(std::move(bytes));
}

void QvfsxBlockletWriterFinalizeCall::processError(int32_t code, Bytes message) {
  LOG(WARNING) << "Failed to finalize path, time taken " << _timer.elapsed2();
  QvfsxBlockletWriterFileletCall::processError(code, std::move(message));
}

// Both overloads are defined because declaring just one would hide the other in this class. This
// one adds no log line of its own.
void QvfsxBlockletWriterFinalizeCall::processError(const std::shared_ptr<QvfsxClientCallBase>& other) {
  QvfsxBlockletWriterFileletCall::processError(other);
}
