/*
 * Asks the namespace for the blocklets of one blob in an index range and accepts the reply only if
 * it holds as many entries as were asked for. The request is encoded in the constructor, execute()
 * sends it through the engine's namespace client, and processReply() stores the list before
 * completing the call. An unreadable reply and one of the wrong length fail with the same code and
 * text and differ only in the log.
 */
#include "corecall/qvfsx_cache_ask_blocklets_call.h"

#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "fbproto/qvfsx_blocklet_calls_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "qvfsx_cache_call_send.h"

namespace {

constexpr int32_t kAskBlockletsRequestId = 1005;
// Covers both an unreadable reply and a count mismatch, so the code alone does not tell them
// apart.
constexpr int32_t kParseFailed = 13006;
constexpr char kParseFailedText[] = "Failed to parse blocklet reply";

}  // namespace

QvfsxCacheAskBlockletsCall::QvfsxCacheAskBlockletsCall(std::shared_ptr<QvfsxCacheEngineClients> engine, Bytes blobId,
                                                       int32_t startIndex, int32_t endIndex,
                                                       const std::shared_ptr<QvfsxRequestHeaderProto>& header)
    : QvfsxCacheCallBase(std::move(engine)), _blobId(std::move(blobId)), _startIndex(startIndex), _endIndex(endIndex) {
  setMethodId(kAskBlockletsRequestId);
  QvfsxNssGetBlockletRequestProto request;
  // A null header is sent as null bytes and does not stop the request from being built.
  request.setRequestHeaderData(header ? header->encode() : nullptr);
  request.setBlobId(_blobId);
  request.setStartIndex(_startIndex);
  request.setEndIndex(_endIndex);
  // The request is frozen here. The members stay behind because processReply() needs the indexes
  // for its count check and the blob id for its logs.
  setRequest(request.encode());
}

void QvfsxCacheAskBlockletsCall::execute() { qvfsxSendToNss(shared_from_this()); }

void QvfsxCacheAskBlockletsCall::processReply(Bytes bytes) {
  const auto reply = QvfsxNssGetBlockletReplyProto::fromData(bytes);
  const auto list = reply ? reply->getBlocklets() : nullptr;
  if (!list) {
    LOG(WARNING) << "Failed to parse blocklet reply from namespace for inode " << QvoStrUtil::toPrint(_blobId)
                 << ", will mock VOS locations";
    processError(kParseFailed, std::make_shared<std::string>(kParseFailedText));
    return;
  }
  const auto& entries = list->getBlocklets();
  // A 32-bit difference: a range whose end lies before its start matches no reply.
  const int64_t asked = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(_endIndex) -
                                                                  static_cast<uint32_t>(_startIndex)));
  // The end index is exclusive: a range from 4 to 7 asks for 3 blocklets and needs exactly 3
  // entries. A range from 7 to 4 gives -3, which no size equals, and an empty range accepts only
  // an empty list.
  if (!entries || static_cast<int64_t>(entries->size()) != asked) {
    LOG(WARNING) << "Blocklet reply from namespace for inode " << QvoStrUtil::toPrint(_blobId)
                 << " does not match request number, will mock VOS locations";
    // Clears any list kept earlier, so getBlocklets() returns null after a mismatch.
    _blocklets.reset();
    processError(kParseFailed, std::make_shared<std::string>(kParseFailedText));
    return;
  }
  // Set before the base class completes the call, so that the list is there for whoever reads it
  // on completion.
  _blocklets = entries;
  QvfsxCacheCallBase::processReply(std::move(bytes));
}

std::shared_ptr<QvfsxCacheAskBlockletsCall::BlockletList> QvfsxCacheAskBlockletsCall::getBlocklets() const {
  return _blocklets;
}
