#include "corecall/qvfsx_client_random_download_call.h"

#include "core/qvcom_util.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_stream_rpc_client.h"
#include "qvfsx_transfer_support.h"

QvfsxClientRandomDownloadCall::QvfsxClientRandomDownloadCall(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                                             std::shared_ptr<QvfsxReadCacheContext> context,
                                                             Bytes blockletId, int64_t offset, int64_t length,
                                                             Bytes location, bool dataVerify)
    : QvfsxCacheCallBase(std::move(engine)),
      _context(std::move(context)),
      _blockletId(std::move(blockletId)),
      _offset(offset),
      _length(length),
      _dataVerify(dataVerify) {
  setCallId(thread_safe_rand_uint64());
  _rpcClient = qvfsxtransfer::clientOf(_engine, location, _partitionId);
}

QvfsxClientRandomDownloadCall::~QvfsxClientRandomDownloadCall() = default;

int32_t QvfsxClientRandomDownloadCall::getBuffer(char* data) {
  _received = std::make_shared<qvrt::net::IOBuf>();
  _placed = 0;
  _result = -1;
  auto self = std::static_pointer_cast<QvfsxClientRandomDownloadCall>(shared_from_this());
  _target = data;
  if (!qvfsxtransfer::sendCatching(_engine, "Failed to transmit due to RPC failure",
                                   "Failed to transmit due to unknown exception",
                                   [&](QvfsxStreamRpcClient& t) { t.randomDownload(self, _rpcClient); })) {
    _result = -1;
    _waiter.notify();
  }
  _waiter.wait_for(kWaitSeconds);
  _target = nullptr;
  // Data placed in `data` is whole only when it is every byte asked for.
  const bool whole = _placed > 0 ? _placed == static_cast<std::size_t>(_length)
                                 : qvfsxtransfer::copyRange(*_received, _length, data, _blockletId, _offset);
  if (_result != 0 || !whole) {
    LOG(WARNING) << "Failed to receive data from remote for blocklet " << QvoStrUtil::toPrint(_blockletId)
                 << ", offset " << _offset;
    return -1;
  }
  return 0;
}

QvfsxCacheCallBase::Bytes QvfsxClientRandomDownloadCall::prepareDownloadRequest() {
  return qvfsxtransfer::downloadRequest(_context, _blockletId, _offset, _length, _partitionId, _dataVerify);
}

void QvfsxClientRandomDownloadCall::processBlockletReply(qvrt::net::IOBuf& data) {
  VLOG(99) << "Successfully random download blocklet " << QvoStrUtil::toPrint(_blockletId) << ", call id "
           << getCallId();
  if (!_received) _received = std::make_shared<qvrt::net::IOBuf>();
  if (qvfsxtransfer::longerThanAsked(data.size(), _length, _blockletId, _offset)) {
    _result = -1;
  } else {
    _received->swap(data);
    _result = 0;
  }
  _waiter.notify();
}

void QvfsxClientRandomDownloadCall::processPlacedReply(std::size_t bytes) {
  VLOG(99) << "Successfully random download blocklet " << QvoStrUtil::toPrint(_blockletId) << " into place, call id "
           << getCallId();
  _placed = bytes;
  _result = 0;
  _waiter.notify();
}

void QvfsxClientRandomDownloadCall::processError(int32_t, Bytes message) {
  LOG(WARNING) << "Failed to random download blocklet " << QvoStrUtil::toPrint(_blockletId) << ", call id "
               << getCallId() << ", error " << QvoStrUtil::toPrint(message);
  _result = -1;
  _waiter.notify();
}
