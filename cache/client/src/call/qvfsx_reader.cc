/*
 * Serves a stream over an inner reader of a file that may still grow. _fileLength is the length of
 * the current inner reader and bounds reads and seeks. Unless the session is read-only, a request
 * past that length makes checkEOF open a second reader and keep it if it is longer;
 * checkIdleOrHeavy replaces a reader that is idle or asks to be flipped. Both swap under
 * _readerMutex, and code that needs both mutexes takes _positionMutex first.
 */
#include "call/qvfsx_reader.h"

#include <algorithm>

#include "call/qvfsx_call_common.h"
#include "call/qvfsx_reader_factory.h"
#include "call/qvfsx_reader_support.h"
#include "client/qvfsx_client_main.h"
#include "client/qvfsx_store_config.h"
#include "client/qvfsx_stream_resource_manager.h"
#include "common/qvfsx_error_code_parser.h"
#include "context/qvfsx_context.h"
#include "context/qvfsx_io_context.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "readwrite/qvfsx_read_context.h"
#include "readwrite/qvfsx_reader_impl.h"

using qvfsx_reader::endOf;
using qvfsx_reader::text;

QvfsxReader::QvfsxReader(const std::shared_ptr<QvfsxContext>& context) {
  auto runtime = context ? context->getClientMain() : nullptr;
  auto conf = runtime ? runtime->getClientSessionConfig() : nullptr;
  // If the context, the runtime or the configuration is missing, the stream counts as not
  // read-only and keeps checking for growth.
  _readOnly = conf && conf->isReadOnly();
}

QvfsxReader::~QvfsxReader() = default;

void QvfsxReader::setStatus(const CtxPtr& ctx, int32_t code, const std::shared_ptr<std::string>& message) {
  qvfsx_reader::exportStatus(ctx, code, message);
}

// Sets the error itself, so callers just return. A null ctx is accepted and still gets the answer.
bool QvfsxReader::refusedAsClosed(const CtxPtr& ctx) const {
  if (!_closed.load()) return false;
  if (ctx) ctx->setError(1000, "Stream is closed.");
  return true;
}

// The swapping methods call this with _readerMutex held, so it must not lock that mutex itself.
void QvfsxReader::setReader(std::shared_ptr<QvfsxReaderImpl> reader) {
  _fileLength.store(qvfsx_reader::sizeOf(reader));
  if (VLOG_IS_ON(99) && reader) VLOG(99) << "Current inner reader id " << qvfsx_reader::idOf(reader);
  std::atomic_store(&_reader, std::move(reader));
}

void QvfsxReader::doRead(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer, bool positional) {
  // Passing the address of _closed lets the shared read code see a close that came after the
  // caller's own check.
  qvfsx_reader::runRead(ctx, _reader, _readerMutex, {offset, length, buffer, positional, false, nullptr, &_closed});
}

// With a known length of 100, an end of 100 returns at once and an end of 120 opens a second
// reader. If that one reports 150 it replaces the current reader; if it reports 100 it is closed
// again.
void QvfsxReader::checkEOF(const CtxPtr& ctx, int64_t end, int64_t knownLength) {
  if (end <= knownLength) return;
  auto handle = std::dynamic_pointer_cast<QvfsxStoreHandleCtx>(ctx);
  if (!handle) return;
  VLOG(99) << "Read reach current EOF, try to get new inner reader.";
  auto header = qvfsx_reader::freshHeader(handle);
  std::shared_ptr<QvfsxReaderImpl> fresh;
  {
    std::lock_guard<std::mutex> lock(_readerMutex);
    VLOG(99) << "Open new reader path " << QvoStrUtil::toPrint(handle->getPath());
    auto io = handle->getQvfsxIOContext();
    qvfsx_reader::StrPtr path = io ? io->getPath() : nullptr;
    if (!path) path = qvfsx_reader::backendPathOf(std::atomic_load(&_reader));
    fresh = QvfsxReaderFactory::create(handle, path, header, false);
  }
  // No swap takes place, and the caller goes on with the length it already had.
  if (!fresh) {
    LOG(INFO) << "Failed to create a new reader to check EOF";
    return;
  }
  const int64_t length = qvfsx_reader::sizeOf(fresh);
  {
    std::lock_guard<std::mutex> lock(_readerMutex);
    // Another read may have swapped in a reader of this length meanwhile: that one stays.
    if (length > knownLength && length > _fileLength.load()) {
      qvfsx_reader::closeStream(ctx, std::atomic_load(&_reader));
      setReader(fresh);
      VLOG(99) << "Find new inner reader has larger length " << length << " gt " << knownLength
               << " replace old inner reader.";
      return;
    }
  }
  qvfsx_reader::closeStream(ctx, fresh);
  VLOG(99) << "Find new inner reader has lesser length than old inner reader. " << length << " le " << knownLength;
}

// The new reader is not compared by length, so _fileLength may change either way. Callers
// therefore load the length again after this call.
void QvfsxReader::checkIdleOrHeavy(const CtxPtr& ctx) {
  auto handle = std::dynamic_pointer_cast<QvfsxStoreHandleCtx>(ctx);
  auto registry = qvfsx_reader::registryOf(ctx);
  std::lock_guard<std::mutex> lock(_readerMutex);
  auto current = std::atomic_load(&_reader);
  if (!handle || !current) return;
  // Without a registry the stream never counts as idle, and shouldFlip alone decides.
  const bool idle = registry && registry->checkStreamIdle(current->getStreamId());
  if (!idle && !current->shouldFlip()) return;
  auto fresh = QvfsxReaderFactory::create(handle, qvfsx_reader::backendPathOf(current),
                                          qvfsx_reader::freshHeader(handle), false);
  if (!fresh) return;
  qvfsx_reader::closeStream(ctx, current);
  setReader(fresh);
}

// count starts at -1, so an offset at or past the end returns -1 with no error set by this method.
// The stream position is neither used nor moved.
void QvfsxReader::pread(CtxPtr ctx, int64_t offset, int64_t length, char* buffer, int64_t& count) {
  count = -1;
  if (refusedAsClosed(ctx)) return;
  if (offset < 0) {
    setStatus(ctx, QvfsxErrorCode::kInvalidArgument, text("Invalid argument."));
    return;
  }
  if (qvfsx_reader::decidedWithoutReading(ctx, length, count)) return;
  const int64_t end = endOf(offset, length);
  VLOG(99) << "pread with <offset+length>:" << end << " <fileSize>:" << _fileLength.load()
           << " isReadOnly:" << (_readOnly ? 1 : 0);
  if (!_readOnly) checkEOF(ctx, end, _fileLength.load());
  checkIdleOrHeavy(ctx);
  const int64_t known = _fileLength.load();
  if (offset >= known) return;
  // Cuts the request at the known end: with length 100, a request for 20 at offset 90 reads 10.
  const int64_t n = std::min(length, known - offset);
  doRead(ctx, offset, n, buffer, true);
  if (ctx->isOk()) count = n;
}

void QvfsxReader::preadv(CtxPtr ctx, std::vector<std::shared_ptr<QvoPreadRange>>&, int64_t& count) {
  count = -1;
  setStatus(ctx, QvfsxErrorCode::kNotSupported, text("qvfsx not support preadv yet."));
}

void QvfsxReader::readFully(CtxPtr ctx, int64_t length, char* buffer) {
  if (refusedAsClosed(ctx)) return;
  if (length < 0) {
    setStatus(ctx, QvfsxErrorCode::kInvalidArgument, text("Invalid argument."));
    return;
  }
  if (length == 0) return;
  // Computed without the lock and used just to decide whether to look for growth. The position is
  // loaded again under _positionMutex, since another read may move it meanwhile.
  const int64_t end = endOf(_position.load(), length);
  VLOG(99) << "readFully with <_pos+length>:" << end << " <fileSize>:" << _fileLength.load()
           << " isReadOnly:" << (_readOnly ? 1 : 0);
  if (!_readOnly) checkEOF(ctx, end, _fileLength.load());
  checkIdleOrHeavy(ctx);
  std::lock_guard<std::mutex> lock(_positionMutex);
  const int64_t position = _position.load();
  const int64_t known = _fileLength.load();
  // All or nothing: at position 90 of 100, a request for 20 fails with kEndOfFile and reads no
  // bytes.
  if (position >= known || endOf(position, length) > known) {
    setStatus(ctx, QvfsxErrorCode::kEndOfFile, text("Reach EOF"));
    return;
  }
  doRead(ctx, position, length, buffer, false);
  if (ctx->isOk()) _position.store(position + length);
}

void QvfsxReader::read(CtxPtr ctx, int64_t length, char* buffer, int64_t& count) {
  if (refusedAsClosed(ctx)) {
    count = -1;
    return;
  }
  if (qvfsx_reader::decidedWithoutReading(ctx, length, count)) return;
  // Growth is looked for only at the exact end. At 90 of 100, a request for 20 returns 10, and the
  // next read, now at 100, checks for a longer file.
  if (_position.load() == _fileLength.load()) {
    const int64_t position = _position.load();
    VLOG(99) << "read with <_pos+length>:" << endOf(position, length) << " <fileSize>:" << _fileLength.load()
             << " isReadOnly:" << (_readOnly ? 1 : 0);
    if (!_readOnly) checkEOF(ctx, endOf(position, length), _fileLength.load());
    if (_position.load() == _fileLength.load()) {
      count = -1;
      return;
    }
  }
  checkIdleOrHeavy(ctx);
  std::lock_guard<std::mutex> lock(_positionMutex);
  const int64_t position = _position.load();
  const int64_t known = _fileLength.load();
  if (known < position) {
    setStatus(ctx, QvfsxErrorCode::kEndOfFile, text("Reach EOF"));
    return;
  }
  const int64_t n = std::min(length, known - position);
  // Another read may have reached the end between the check above and the lock.
  if (n == 0) {
    count = -1;
    return;
  }
  doRead(ctx, position, n, buffer, false);
  if (!ctx->isOk()) {
    count = -1;
    return;
  }
  count = n;
  _position.store(position + n);
}

void QvfsxReader::seek(CtxPtr ctx, int64_t position) {
  if (refusedAsClosed(ctx)) return;
  if (position < 0) {
    setStatus(ctx, QvfsxErrorCode::kInvalidArgument, text("Seek offset less than 0."));
    return;
  }
  VLOG(99) << "seek with <offset>:" << position << " <fileSize>:" << _fileLength.load()
           << " isReadOnly:" << (_readOnly ? 1 : 0);
  if (!_readOnly) checkEOF(ctx, position, _fileLength.load());
  // Seeking to the end itself is allowed; a position beyond it fails and leaves the old one in
  // place.
  if (position > _fileLength.load()) {
    setStatus(ctx, QvfsxErrorCode::kEndOfFile, text("Reach EOF"));
    return;
  }
  std::lock_guard<std::mutex> lock(_positionMutex);
  _position.store(position);
}

void QvfsxReader::close(CtxPtr ctx) {
  std::lock_guard<std::mutex> lock(_positionMutex);
  // Tested under the lock, so of two concurrent closes one closes the inner reader and the other
  // gets the "Stream is closed." error.
  if (refusedAsClosed(ctx)) return;
  _closed.store(true);
  // Reads hand their requests to the inner reader under _readerMutex: none overlaps its close.
  std::lock_guard<std::mutex> readers(_readerMutex);
  qvfsx_reader::closeUnlessStopped(ctx, std::atomic_load(&_reader));
}

// Returns the last stored length without looking for growth, and still answers after close, unlike
// tell.
int64_t QvfsxReader::getFileLength(CtxPtr) { return _fileLength.load(); }

int64_t QvfsxReader::tell(CtxPtr ctx) { return refusedAsClosed(ctx) ? -1 : _position.load(); }
