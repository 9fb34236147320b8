/*
 * Asks the namespace for proxy node addresses, optionally naming a preferred one, and keeps the
 * returned addresses in the form in which the reply holds them. The constructor encodes the
 * request and execute() sends it through the namespace client.
 */
#include "corecall/qvfsx_cache_proxy_nodes_call.h"

#include "fbproto/qvfsx_request_header_proto.h"
#include "fbproto/qvfsx_transfer_calls_proto.h"
#include "qvfsx_cache_call_send.h"

namespace {

constexpr int32_t kProxyNodesRequestId = 2011;

}  // namespace

QvfsxCacheProxyNodesCall::QvfsxCacheProxyNodesCall(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                                   const std::shared_ptr<QvfsxRequestHeaderProto>& header,
                                                   Bytes preferredAddress)
    : QvfsxCacheCallBase(std::move(engine)) {
  setMethodId(kProxyNodesRequestId);
  QvfsxNssProxyNodesRequestProto request;
  request.setRequestHeaderData(header ? header->encode() : nullptr);
  request.setPreferredAddress(std::move(preferredAddress));
  setRequest(request.encode());
}

void QvfsxCacheProxyNodesCall::execute() { qvfsxSendToNss(shared_from_this()); }

void QvfsxCacheProxyNodesCall::processReply(Bytes bytes) {
  // A reply that does not parse is not an error here: the addresses stay as they were and the call
  // still completes through the base class, so getNodeAddresses() can be null after a success.
  if (const auto reply = QvfsxNssProxyNodesReplyProto::fromData(bytes)) _nodeAddresses = reply->getNodeAddresses();
  QvfsxCacheCallBase::processReply(std::move(bytes));
}

QvfsxCacheCallBase::Bytes QvfsxCacheProxyNodesCall::getNodeAddresses() const { return _nodeAddresses; }
