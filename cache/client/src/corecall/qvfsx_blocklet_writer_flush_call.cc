/*
 * Asks the namespace to flush a filelet: execute() sends at once, prepareRequest() supplies the
 * encoded request, and replies and errors are left to the base class.
 */
#include "corecall/qvfsx_blocklet_writer_flush_call.h"

#include "fbproto/qvfsx_transfer_calls_proto.h"

namespace {

// Passed to the base constructor, which stores it as the method id.
constexpr int32_t kFlushFileletRequestId = 2036;

}  // namespace

QvfsxBlockletWriterFlushCall::QvfsxBlockletWriterFlushCall(const std::shared_ptr<QvfsxClientMain>& runtime,
                                                           std::shared_ptr<QvfsxClientRequestBase> request)
    : QvfsxBlockletWriterFileletCall(runtime, std::move(request), kFlushFileletRequestId) {}

void QvfsxBlockletWriterFlushCall::execute() { rpcCall2Nss(); }

QvfsxClientCallBase::Bytes QvfsxBlockletWriterFlushCall::prepareRequest() {
  return encodeFilelet<QvfsxNssFileletFlushRequestProto>();
}
