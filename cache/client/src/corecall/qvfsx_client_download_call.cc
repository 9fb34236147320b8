#include "corecall/qvfsx_client_download_call.h"

#include "common/qvfsx_read_cache_context.h"
#include "core/qvcom_util.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_stream_rpc_client.h"
#include "qvfsx_transfer_support.h"

namespace {

constexpr char kRpcFailure[] = "Failed to transmit due to RPC failure";
constexpr char kUnknownFailure[] = "Failed to transmit due to unknown exception";

}  // namespace

QvfsxClientDownloadCall::QvfsxClientDownloadCall(std::shared_ptr<QvfsxCacheEngineClients> engine, Bytes location,
                                                 std::shared_ptr<QvfsxReadCacheContext> context)
    : QvfsxCacheCallBase(std::move(engine)), _context(std::move(context)) {
  setCallId(thread_safe_rand_uint64());
  _dataVerify = _context ? _context->getDataVerify() : true;
  _rpcClient = qvfsxtransfer::clientOf(_engine, location, _partitionId);
}

QvfsxClientDownloadCall::~QvfsxClientDownloadCall() = default;

void QvfsxClientDownloadCall::signal() {
  _pending = true;
  _waiter.notify();
}

void QvfsxClientDownloadCall::consumeSignal(int64_t seconds) {
  // Every step raises the signal before it returns (the sends are synchronous); a step that
  // never ran has nothing to wait for.
  if (!_pending) return;
  if (seconds < 0) {
    _waiter.wait();
  } else {
    _waiter.wait_for(seconds);
  }
  _pending = false;
}

void QvfsxClientDownloadCall::doDownload(int32_t blockletIndex, const Bytes& blockletId, int64_t offset,
                                         int64_t length) {
  _step = Step::kDownload;
  _heldIndex = blockletIndex;
  _heldId = blockletId;
  _heldOffset = offset;
  _heldLength = length;
  if (!_received) _received = std::make_shared<qvrt::net::IOBuf>();
  _result = -1;
  auto self = std::static_pointer_cast<QvfsxClientDownloadCall>(shared_from_this());
  if (!qvfsxtransfer::sendCatching(_engine, kRpcFailure, kUnknownFailure,
                                   [&](QvfsxStreamRpcClient& t) { t.download(self, _rpcClient); })) {
    _result = -1;
    signal();
  }
}

int32_t QvfsxClientDownloadCall::getBuffer(int32_t blockletIndex, const Bytes& blockletId, int64_t offset,
                                           int64_t length, char* data) {
  if (_heldIndex != -1 && _heldIndex == blockletIndex && _heldOffset == offset) {
    VLOG(99) << "Hit prefetch buffer for blocklet " << QvoStrUtil::toPrint(blockletId) << ", offset " << offset;
  } else {
    if (_heldIndex != -1) {
      VLOG(99) << "Prefetch data [blocklet " << _heldIndex << ", offset " << _heldOffset
               << "] does not match [blocklet " << blockletIndex << ", offset " << offset
               << "], will try to read the request data";
      consumeSignal(-1);
    }
    doDownload(blockletIndex, blockletId, offset, length);
  }
  consumeSignal(kWaitSeconds);
  if (_result != 0 || !_received || !qvfsxtransfer::copyRange(*_received, length, data, blockletId, offset)) {
    LOG(WARNING) << "Failed to receive data from remote for blocklet " << QvoStrUtil::toPrint(blockletId) << ", offset "
                 << offset;
    return -1;
  }
  _heldIndex = -1;
  return 0;
}

void QvfsxClientDownloadCall::preRead(int32_t blockletIndex, const Bytes& blockletId, int64_t offset, int64_t length) {
  CommonTimer timer;
  doDownload(blockletIndex, blockletId, offset, length);
  VLOG(99) << "Pre-read blocklet " << QvoStrUtil::toPrint(blockletId) << ", offset " << offset << ", length " << length
           << ", time taken = " << timer.elapsed2();
}

void QvfsxClientDownloadCall::close() {
  _step = Step::kClose;
  // A pending download signal is not this step's.
  _pending = false;
  auto self = std::static_pointer_cast<QvfsxClientDownloadCall>(shared_from_this());
  if (!qvfsxtransfer::sendCatching(_engine, kRpcFailure, kUnknownFailure,
                                   [&](QvfsxStreamRpcClient& t) { t.close(self, _rpcClient); })) {
    _result = -1;
    return;
  }
  consumeSignal(kCloseWaitSeconds);
}

QvfsxCacheCallBase::Bytes QvfsxClientDownloadCall::prepareDownloadRequest() {
  return qvfsxtransfer::downloadRequest(_context, _heldId, _heldOffset, _heldLength, _partitionId, _dataVerify);
}

void QvfsxClientDownloadCall::processBlockletReply(qvrt::net::IOBuf& data) {
  VLOG(99) << "Successfully download blocklet " << QvoStrUtil::toPrint(_heldId) << ", offset " << _heldOffset
           << ", length " << _heldLength << ", call id " << getCallId();
  if (!_received) {
    LOG(WARNING) << "Buffer has been released for download call, call id " << getCallId();
    _result = -1;
  } else if (qvfsxtransfer::longerThanAsked(data.size(), _heldLength, _heldId, _heldOffset)) {
    _received->clear();
    _result = -1;
  } else {
    _received->swap(data);
    _result = 0;
  }
  signal();
}

void QvfsxClientDownloadCall::processReply(Bytes) {
  VLOG(99) << "Successfully close download stream, call id " << getCallId();
  _result = 0;
  signal();
}

void QvfsxClientDownloadCall::processError(int32_t, Bytes message) {
  if (_step == Step::kDownload) {
    LOG(WARNING) << "Failed to download blocklet " << QvoStrUtil::toPrint(_heldId) << ", offset " << _heldOffset
                 << ", length " << _heldLength << ", call id " << getCallId() << ", error "
                 << QvoStrUtil::toPrint(message);
  } else {
    LOG(WARNING) << "Failed to close download stream, call id " << getCallId() << ", error "
                 << QvoStrUtil::toPrint(message);
  }
  _result = -1;
  signal();
}
