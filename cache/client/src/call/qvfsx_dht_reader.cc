/*
 * Serves a stream over one inner reader, adding a stream position, status export and a file length
 * that may be unknown at opening. setReader supplies the inner reader, its name and its size, so
 * it has to run before the stream is used. Reads hold _positionMutex and go through doRead, which
 * passes _readerMutex on; close takes the two mutexes in that same order. A seek asks the inner
 * reader first and turns to getFileLength when the size was unknown at opening.
 */
#include "call/qvfsx_dht_reader.h"

#include <limits>

#include "call/qvfsx_reader_support.h"
#include "call/qvfsx_status_calls.h"
#include "common/qvfsx_error_code_parser.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "readwrite/qvfsx_read_context.h"
#include "readwrite/qvfsx_reader_impl.h"

using qvfsx_reader::text;

namespace {

// Exported code of a status question the cache could not answer (internal 11007).
constexpr int32_t kNotServed = QvfsxErrorCode::kNoCacheSet - QvfsxErrorCodeParser::kOffset;

}  // namespace

QvfsxDHTReader::QvfsxDHTReader(const std::shared_ptr<QvfsxContext>&) {}

QvfsxDHTReader::~QvfsxDHTReader() = default;

void QvfsxDHTReader::setStatus(const CtxPtr& ctx, int32_t code, const std::shared_ptr<std::string>& message) {
  qvfsx_reader::exportStatus(ctx, code, message);
}

// A negative size means unknown: with -1, _fileLength holds -1 and getFileLength will ask the
// cache, then perhaps the backend.
void QvfsxDHTReader::setReader(std::shared_ptr<QvfsxReaderImpl> reader) {
  const int64_t size = qvfsx_reader::sizeOf(reader);
  _fileLength.store(size);
  // Stays set after getFileLength learns the length, so later seeks keep their fallback.
  _sizeUnknown.store(size < 0);
  _fileName = qvfsx_reader::nameOf(reader);
  if (VLOG_IS_ON(99) && reader) VLOG(99) << "Current inner reader id " << qvfsx_reader::idOf(reader);
  // Size and name are taken above because the move empties `reader`. The atomic store pairs with
  // the atomic loads in seek, close and getFileLength.
  std::atomic_store(&_reader, std::move(reader));
}

// Callers hold _positionMutex, which makes a read and the position change after it one step for
// other reads. They take a negative return as failure, even when the status is ok.
int64_t QvfsxDHTReader::doRead(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer, bool positional,
                               bool fully) {
  return qvfsx_reader::runRead(ctx, _reader, _readerMutex, {offset, length, buffer, positional, fully, _fileName});
}

void QvfsxDHTReader::pread(CtxPtr ctx, int64_t offset, int64_t length, char* buffer, int64_t& count) {
  if (offset < 0) {
    setStatus(ctx, QvfsxErrorCode::kInvalidArgument, text("Invalid argument."));
    return;
  }
  if (qvfsx_reader::decidedWithoutReading(ctx, length, count)) return;
  VLOG(99) << "pread with offset=" << offset << ", length=" << length;
  std::lock_guard<std::mutex> lock(_positionMutex);
  const int64_t n = doRead(ctx, offset, length, buffer, true, false);
  if (!ctx->isOk() || n < 0) {
    count = -1;
    return;
  }
  count = n;
  _position.fetch_add(n);
}

void QvfsxDHTReader::read(CtxPtr ctx, int64_t length, char* buffer, int64_t& count) {
  if (qvfsx_reader::decidedWithoutReading(ctx, length, count)) return;
  std::lock_guard<std::mutex> lock(_positionMutex);
  // The position moves by the bytes returned, not by the length asked: at position 100, a request
  // for 50 that yields 20 sets count to 20 and the position to 120.
  const int64_t n = doRead(ctx, _position.load(), length, buffer, false, false);
  if (!ctx->isOk() || n < 0) {
    count = -1;
    return;
  }
  count = n;
  _position.fetch_add(n);
}

// There is no count to return, so the outcome shows only in ctx. A zero length succeeds without
// touching the reader, and a failed read leaves the position where it was.
void QvfsxDHTReader::readFully(CtxPtr ctx, int64_t length, char* buffer) {
  if (length < 0) {
    setStatus(ctx, QvfsxErrorCode::kInvalidArgument, text("Invalid argument."));
    return;
  }
  if (length == 0) return;
  VLOG(99) << "readFully with _pos=" << _position.load() << ", length=" << length;
  std::lock_guard<std::mutex> lock(_positionMutex);
  const int64_t n = doRead(ctx, _position.load(), length, buffer, false, true);
  if (ctx->isOk() && n >= 0) _position.fetch_add(n);
}

void QvfsxDHTReader::preadv(CtxPtr ctx, std::vector<std::shared_ptr<QvoPreadRange>>&, int64_t& count) {
  count = -1;
  setStatus(ctx, QvfsxErrorCode::kNotSupported, text("qvfsx not support preadv yet."));
}

void QvfsxDHTReader::seek(CtxPtr ctx, int64_t position) {
  if (position < 0) {
    setStatus(ctx, QvfsxErrorCode::kInvalidArgument, text("Seek offset less than 0."));
    return;
  }
  VLOG(99) << "seek with offset=" << position;
  auto reader = std::atomic_load(&_reader);
  // The reader takes 32-bit positions: a larger one lies past any file it serves.
  const bool fits = position <= std::numeric_limits<int32_t>::max();
  // The order of the tests matters: 2147483648 does not fit in 32 bits, so it is refused before
  // the cast could change its value.
  bool accepted = reader && fits && reader->doSeek(static_cast<int32_t>(position)) == 0;
  if (!accepted && reader && fits && _sizeUnknown.load()) {
    // The slicelet reader knows no length before its first fetch: a stream opened on a made-up
    // status would refuse every seek until it read. The stream's length decides instead, learned
    // here or kept from an earlier seek or length call.
    const int64_t length = getFileLength(ctx);
    // The end itself is a valid target: with length 500, this accepts 500 and refuses 501. A
    // length that is still negative refuses the seek.
    accepted = length >= 0 && position <= length;
  }
  if (!accepted) {
    setStatus(ctx, QvfsxErrorCode::kEndOfFile, text("Reach EOF"));
    return;
  }
  // Waits for a running read to finish its own advance; otherwise that advance would be added to
  // the new position.
  std::lock_guard<std::mutex> lock(_positionMutex);
  _position.store(position);
}

void QvfsxDHTReader::close(CtxPtr ctx) {
  std::lock_guard<std::mutex> lock(_positionMutex);
  // Reads hand their requests to the inner reader under _readerMutex: none overlaps its close.
  std::lock_guard<std::mutex> readers(_readerMutex);
  qvfsx_reader::closeUnlessStopped(ctx, std::atomic_load(&_reader));
}

// A known length, zero included, is answered from _fileLength without a call. A negative return
// means the length is still unknown.
int64_t QvfsxDHTReader::getFileLength(CtxPtr ctx) {
  if (_fileLength.load() >= 0) return _fileLength.load();
  auto handle = std::dynamic_pointer_cast<QvfsxStoreHandleCtx>(ctx);
  if (!handle) return _fileLength.load();
  QvfsxGetFileLengthCall call;
  call.setPath(_fileName);
  call.execute(handle);
  if (handle->isOk()) {
    _fileLength.store(call.getFileLength());
    VLOG(99) << "Successfully getFileLength " << QvoStrUtil::toPrint(_fileName);
    return _fileLength.load();
  }
  // The context holds exported codes, hence the comparison with the shifted constant.
  if (handle->getErrCode() == kNotServed) {
    // The cache keeps no record of the file: the backend the stream reads from knows its length.
    auto reader = std::atomic_load(&_reader);
    auto context = reader ? reader->getReadContext() : nullptr;
    int64_t length = -1;
    auto outcome = context
                       ? context->getBackendLength(length)
                       : std::make_shared<QvoHandleCtx>(QvfsxErrorCode::kNotInitialized, "The stream has no reader");
    // `handle` and ctx are the same object, so the backend's outcome set here is what the isOk
    // check below sees.
    setStatus(ctx, outcome->getErrCode(), outcome->getErrMsg());
    if (outcome->isOk()) _fileLength.store(length);
  }
  if (!handle->isOk()) {
    VLOG(99) << "Failed to getFileLength " << QvoStrUtil::toPrint(_fileName) << ", errorCode: " << handle->getErrCode()
             << ", errorMessage: " << QvoStrUtil::toPrint(handle->getErrMsg());
  }
  return _fileLength.load();
}

int64_t QvfsxDHTReader::tell(CtxPtr) { return _position.load(); }
