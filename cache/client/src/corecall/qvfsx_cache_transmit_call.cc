/*
 * Sends parts of blocklets to one storage node over a stream and closes that stream.
 * transmitBlocklet() and close() set _state, then hand the call to the engine's stream client;
 * prepareTransmitRequest() and prepareCloseRequest() build what goes out. _writeRequest, _pieces
 * and _partOwner describe the current part and are dropped when transmitBlocklet() ends, while the
 * context, address and call id stay for the next one. _state decides what replies and errors log.
 */
#include "corecall/qvfsx_cache_transmit_call.h"

#include <limits>

#include "common/qvfsx_cache_write_request.h"
#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_write_cache_context.h"
#include "core/qvcom_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_stream_rpc_client.h"
#include "fbproto/qvfsx_transfer_calls_proto.h"
#include "fbproto/qvfsx_transmit_proto.h"
#include "qvfsx_transfer_support.h"
#include "rpc/qvfsx_brpc_util.h"

namespace {

constexpr int32_t kTransmitFailed = 13006;
constexpr char kRpcFailure[] = "Failed to transmit due to RPC failure";
constexpr char kCloseRpcFailure[] = "Failed to close transmit due to RPC failure";
constexpr char kPageFailure[] = "Failed to transmit due to IOBuffer page failure";
constexpr char kTooWide[] = "Failed to transmit: offset or length exceeds 32 bits";

// Accepts 0 to 2147483647. The footer's offset and length are 32-bit, so 2147483648 is refused
// before it can be narrowed to a negative number.
bool fits32(int64_t v) { return v >= 0 && v <= std::numeric_limits<int32_t>::max(); }

QvfsxCacheCallBase::Bytes text(const char* s) { return std::make_shared<std::string>(s); }

}  // namespace

QvfsxCacheTransmitCall::QvfsxCacheTransmitCall(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                               std::shared_ptr<QvfsxWriteCacheContext> context, Bytes address)
    : QvfsxCacheCallBase(std::move(engine)), _address(std::move(address)), _context(std::move(context)) {
  // Drawn once per object and not per part, so the footers of successive parts carry the same id.
  setCallId(thread_safe_rand_uint64());
  _fileletStatus = _context ? _context->getFileletStatus() : nullptr;
  // Only fills the third parameter of clientOf(); its value is not read afterwards.
  int32_t unused = -1;
  _rpcClient = qvfsxtransfer::clientOf(_engine, _address, unused);
}

QvfsxCacheTransmitCall::~QvfsxCacheTransmitCall() = default;

// Fills pieces with views of the part's bytes and returns the owner that keeps those bytes alive.
// Null means that processError() has already been called, so callers must not report again.
std::shared_ptr<const void> QvfsxCacheTransmitCall::partData(std::vector<std::string_view>& pieces) {
  pieces.clear();
  const auto& r = _writeRequest;
  // A null request takes this exit too and is logged with offset 0 and length 0.
  if (!r || !fits32(r->offset) || !fits32(r->length)) {
    LOG(ERROR) << kTooWide << ", blocklet " << QvoStrUtil::toPrint(r ? r->blockletId : nullptr) << ", offset "
               << (r ? r->offset : 0) << ", length " << (r ? r->length : 0);
    processError(kTransmitFailed, text(kTooWide));
    return nullptr;
  }
  if (!r->pieces.empty()) {
    uint64_t held = 0;
    for (const auto piece : r->pieces) held += piece.size();
    // Pieces must add up exactly: 4096 and 1000 bytes serve a length of 5096 and no other. They
    // also need an owner, since the views alone keep nothing alive.
    if (!r->piecesOwner || held != static_cast<uint64_t>(r->length)) {
      LOG(ERROR) << kPageFailure << ", pieces hold " << held << " bytes, the part " << r->length;
      processError(kTransmitFailed, text(kPageFailure));
      return nullptr;
    }
    pieces = r->pieces;
    return r->piecesOwner;
  }
  auto ctx = std::make_shared<QvoHandleCtx>();
  Bytes page = r->buffer ? r->buffer->getPageData(ctx) : nullptr;
  // A missing buffer is recorded in the context so that it shares the error exit below with a page
  // that failed to load.
  if (!r->buffer) ctx->setError(1000, std::make_shared<std::string>("page is null when get buffer"));
  // Unlike pieces, a page may be longer than the part: 8192 bytes serve a length of 5000, and only
  // the first 5000 are sent. A shorter page is refused, as the view would run past its end.
  if (ctx->isOk() && (!page || page->size() < static_cast<uint64_t>(r->length))) {
    ctx->setError(1000, std::make_shared<std::string>("page holds " + std::to_string(page ? page->size() : 0) +
                                                      " bytes, the part " + std::to_string(r->length)));
  }
  if (!ctx->isOk()) {
    LOG(ERROR) << kPageFailure << ", " << QvoStrUtil::toPrint(ctx->getErrMsg());
    processError(kTransmitFailed, text(kPageFailure));
    return nullptr;
  }
  pieces.emplace_back(page->data(), static_cast<std::size_t>(r->length));
  return page;
}

void QvfsxCacheTransmitCall::transmitBlocklet(std::shared_ptr<QvfsxCacheWriteRequest> request) {
  _writeRequest = std::move(request);
  // Set before partData(), whose failure is logged by processError() according to this state.
  _state = kTransmit;
  _partOwner = partData(_pieces);
  // Needs the call to be owned by a shared pointer; shared_from_this() throws otherwise.
  auto self = std::static_pointer_cast<QvfsxCacheTransmitCall>(shared_from_this());
  // A null owner skips the send and the error below with it, because partData() has already
  // reported the failure. Only a send that returns false is reported here.
  if (_partOwner && !qvfsxtransfer::sendCatching(_engine, kRpcFailure, "Failed to transmit due to unknown exception",
                                                 [&](QvfsxStreamRpcClient& t) { t.transmit(self, _rpcClient); })) {
    processError(kTransmitFailed, text(kRpcFailure));
  }
  // The part is sent or failed: its bytes go back.
  _partOwner.reset();
  // The views are dropped along with the owner, since they may point to freed memory once it is
  // gone. A frame already built keeps its own reference in lent.owner.
  _pieces.clear();
  _writeRequest.reset();
}

// Writes the frame with the footer into out and hands the part's bytes over through lent, without
// copying them. When the part or the footer fails, lent is left as it was passed in.
void QvfsxCacheTransmitCall::prepareTransmitRequest(qvrt::net::IOBuf& out, LentData& lent) {
  auto footer = std::make_shared<QvfsxStsTransmitBlockletRequestProto>();
  footer->setRequestHeaderData(_context ? _context->getHeaderData() : nullptr);
  footer->setCallId(getCallId());
  footer->setFullPath(_fileletStatus ? _fileletStatus->getName() : nullptr);
  const auto& r = _writeRequest;
  // A copy, so that moving the views into lent leaves _pieces intact if the frame has to be built
  // again for the same part.
  std::vector<std::string_view> pieces = _pieces;
  // Reuses the part that transmitBlocklet() has checked, and checks afresh when there is none. A
  // non-null owner also means that _writeRequest is set, which the reads through r below rely on.
  std::shared_ptr<const void> owner = _partOwner ? _partOwner : partData(pieces);
  if (!owner) return;
  footer->setBlockletId(r->blockletId);
  // The casts lose nothing because partData() has let through only values that fit 32 bits.
  footer->setOffset(static_cast<int32_t>(r->offset));
  footer->setLength(static_cast<int32_t>(r->length));
  footer->setLocalReplicaPolicy(_context ? _context->getLocalReplicaPolicy() : 0);
  footer->setEndOfBlocklet(r->endOfBlocklet);
  footer->setUseRamCache(_context && _context->useRamCache());
  // The frame is the part's bytes followed by the footer: the bytes go out from where they lie.
  if (QvfsxBrpcUtil::generateTransmitBuf(footer, std::string_view(), out, _context && _context->getEnableRdma()) != 0) {
    processError(kTransmitFailed, text("Failed to transmit: the footer cannot be encoded"));
    return;
  }
  // The owner goes along with the views, so the bytes stay valid for as long as the receiver holds
  // lent, even after transmitBlocklet() has reset its members.
  lent.owner = std::move(owner);
  lent.pieces = std::move(pieces);
}

void QvfsxCacheTransmitCall::close() {
  VLOG(99) << "Close transmit stream for " << QvoStrUtil::toPrint(_fileletStatus ? _fileletStatus->getName() : nullptr)
           << ", call id " << getCallId();
  // Set before sending, so that a failure is logged as a failed close and not as a failed part.
  _state = kClose;
  auto self = std::static_pointer_cast<QvfsxCacheTransmitCall>(shared_from_this());
  if (!qvfsxtransfer::sendCatching(_engine, kCloseRpcFailure, "Failed to close transmit due to unknown exception",
                                   [&](QvfsxStreamRpcClient& t) { t.close(self, _rpcClient); })) {
    processError(kTransmitFailed, text(kCloseRpcFailure));
  }
}

// Carries only the request header; neither the call id nor a blocklet is named in it.
QvfsxCacheCallBase::Bytes QvfsxCacheTransmitCall::prepareCloseRequest() {
  QvfsxStsCloseTransmitRequestProto request;
  request.setRequestHeaderData(_context ? _context->getHeaderData() : nullptr);
  return request.encode();
}

void QvfsxCacheTransmitCall::processReply(Bytes bytes) {
  if (_state == kTransmit) {
    VLOG(99) << "Successfully transmit blocklet "
             << QvoStrUtil::toPrint(_writeRequest ? _writeRequest->blockletId : nullptr) << ", call id " << getCallId();
  } else if (_state == kClose) {
    VLOG(99) << "Successfully close transmit stream, call id " << getCallId();
  }
  // Parsed for transmit and close alike, and each reply replaces the infos of the one before. The
  // parse result is not checked, so getParitionInfos() can return null after a success.
  _partitionInfos = QvfsxBlockletPartitionInfosProto::fromData(bytes);
  keepReply(std::move(bytes));
}

// The state only selects the log line; the error is passed to the base class in any case. The
// blocklet id is guarded because transmitBlocklet() clears _writeRequest when it ends.
void QvfsxCacheTransmitCall::processError(int32_t code, Bytes message) {
  if (_state == kTransmit) {
    LOG(WARNING) << "Failed to transmit blocklet "
                 << QvoStrUtil::toPrint(_writeRequest ? _writeRequest->blockletId : nullptr) << ", call id "
                 << getCallId() << ", error " << QvoStrUtil::toPrint(message);
  } else if (_state == kClose) {
    LOG(WARNING) << "Failed to close transmit stream, call id " << getCallId() << ", error "
                 << QvoStrUtil::toPrint(message);
  }
  QvfsxCacheCallBase::processError(code, std::move(message));
}

std::shared_ptr<QvfsxBlockletPartitionInfosProto> QvfsxCacheTransmitCall::getParitionInfos() const {
  return _partitionInfos;
}
