/*
 * Asks the local storage node to serve a batch of blocklet reads by short circuit and keeps the
 * per-blocklet replies. The constructor encodes the batch and the verify flag, execute() sends
 * them, and processReply() refuses a reply that does not parse or holds no entries.
 */
#include "corecall/qvfsx_cache_short_circuit_read_call.h"

#include "fbproto/qvfsx_blocklet_calls_proto.h"
#include "qvfsx_cache_call_send.h"

namespace {

// The finalize call of the blocklet writer has the same number but goes to the namespace, not to a
// storage node.
constexpr int32_t kShortCircuitReadRequestId = 2010;
constexpr int32_t kParseFailed = 13006;
constexpr char kParseFailedText[] = "Failed to parse short circuit read reply";

}  // namespace

QvfsxCacheShortCircuitReadCall::QvfsxCacheShortCircuitReadCall(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                                               const std::shared_ptr<RequestList>& blockletRequests,
                                                               bool dataVerify,
                                                               const std::shared_ptr<QvfsxRequestHeaderProto>& header)
    : QvfsxCacheCallBase(std::move(engine)) {
  setMethodId(kShortCircuitReadRequestId);
  QvfsxStsShortCircuitReadRequestProto request;
  request.setRequestHeaderData(header ? header->encode() : nullptr);
  request.setDataVerify(dataVerify);
  request.setBlockletRequests(blockletRequests);
  setRequest(request.encode());
}

void QvfsxCacheShortCircuitReadCall::execute() { qvfsxSendToLocalSts(shared_from_this()); }

void QvfsxCacheShortCircuitReadCall::processReply(Bytes bytes) {
  const auto reply = QvfsxStsShortCircuitReadReplyProto::fromData(bytes);
  if (!reply) {
    processError(kParseFailed, std::make_shared<std::string>(kParseFailedText));
    return;
  }
  _replies = reply->getBlockletReplys();
  // An empty list fails with the same code as an unreadable reply, so a call that completes has at
  // least one entry.
  if (!_replies || _replies->empty()) {
    processError(kParseFailed, std::make_shared<std::string>(kParseFailedText));
    return;
  }
  // _replies is already set at this point, so it can be read once the base class completes the
  // call.
  QvfsxCacheCallBase::processReply(std::move(bytes));
}
