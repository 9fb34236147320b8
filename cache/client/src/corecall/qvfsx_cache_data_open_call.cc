/*
 * Opens a filelet for data caching at the namespace, sending the inode's name and its encoded
 * status, and keeps the inode information that comes back. The request is encoded in the
 * constructor, execute() sends it, and processReply() converts the returned status before
 * completing the call.
 */
#include "corecall/qvfsx_cache_data_open_call.h"

#include "common/qvfsx_inode_info.h"
#include "core/vev2_glog.h"
#include "fbproto/qvfsx_cache_commands_proto.h"
#include "qvfsx_cache_call_send.h"

namespace {

constexpr int32_t kDataCacheOpenId = 3019;
constexpr int32_t kParseFailed = 13006;

}  // namespace

QvfsxCacheDataOpenCall::QvfsxCacheDataOpenCall(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                               const std::shared_ptr<QvfsxInodeInfo>& inode,
                                               const std::shared_ptr<QvfsxRequestHeaderProto>& header)
    : QvfsxCacheCallBase(std::move(engine)) {
  setMethodId(kDataCacheOpenId);
  QvfsxNssDataCacheFileletOpenRequestProto request;
  request.setRequestHeaderData(header ? header->encode() : nullptr);
  // The path is the inode's own name. A null inode leaves both path and status null, and the
  // request is still sent.
  request.setPath(inode ? inode->getName() : nullptr);
  request.setStatusData(inode ? inode->encodeForRpc() : nullptr);
  setRequest(request.encode());
}

void QvfsxCacheDataOpenCall::execute() { qvfsxSendToNss(shared_from_this()); }

void QvfsxCacheDataOpenCall::processReply(Bytes bytes) {
  const auto reply = QvfsxNssDataCacheFileletOpenReplyProto::fromData(bytes);
  const auto status = reply ? reply->getStatus() : nullptr;
  auto info = status ? QvfsxInodeInfo::convertFrom(status) : nullptr;
  // One test covers three failures: a reply that does not parse, a reply without a status, and a
  // status that does not convert.
  if (!info) {
    LOG(WARNING) << "Failed to parse data cache open reply: " << (bytes ? bytes->size() : 0) << " bytes";
    processError(kParseFailed, std::make_shared<std::string>("Failed to parse data cache open reply"));
    return;
  }
  // Only a converted inode is stored, so a failed open does not replace _info.
  _info = std::move(info);
  QvfsxCacheCallBase::processReply(std::move(bytes));
}
