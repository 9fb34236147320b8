/*
 * Serves sequential and positional reads of one stored file on top of a backend reader, keeping a
 * known file length and a read position. QvdcReader picks the backend from its options and
 * forwards each call to QvdcReaderImpl, which refreshes the length and clips single-range reads at
 * end of file. Call init before reading, since it hands the path and length to the backend. Errors
 * travel in the context, while end of file in read and pread shows as a byte count of -1.
 */
#include "core/io/qvdc_reader.h"

#include <algorithm>

#include "core/io/qvdc_appendable_reader.h"
#include "core/io/qvdc_common_reader.h"
#include "core/qvo_io_options.h"
#include "core/qvo_store_handle_ctx.h"

// ---- QvdcReaderImpl

QvdcReaderImpl::QvdcReaderImpl(std::shared_ptr<QvdcAbstractReader> reader) : _reader(std::move(reader)) {}

bool QvdcReaderImpl::init(const CtxPtr& ctx, std::shared_ptr<std::string> path, int64_t fileLength, bool columnar) {
  _fileLength = fileLength;
  _reader->init(ctx, std::move(path), fileLength, columnar);
  return ctx->isOk();
}

void QvdcReaderImpl::refreshLength(const CtxPtr& ctx, int64_t offset, int64_t length) {
  const int64_t latest = _reader->updateFileSizeIfNeed(ctx, offset, length);
  if (latest != _fileLength) _fileLength = latest;
}

void QvdcReaderImpl::doRead(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer, bool positional) {
  if (positional) {
    _reader->pread(ctx, offset, length, buffer);
  } else {
    _reader->read(ctx, offset, length, buffer);
  }
}

void QvdcReaderImpl::doPreadv(const CtxPtr& ctx, RangeList& ranges) { _reader->preadv(ctx, ranges); }

// Returns true only when there is something to fetch. Otherwise a bad argument sets 4120 and
// leaves bytesRead untouched, a zero length gives 0, and a start at or past the end gives -1. The
// zero test precedes the refresh, so an empty read does not reach the backend.
bool QvdcReaderImpl::startRead(const CtxPtr& ctx, int64_t offset, int64_t length, int64_t& bytesRead) {
  if (length < 0) {
    ctx->setError(4120, "invalid length");
    return false;
  }
  if (offset < 0) {
    ctx->setError(4120, "invalid offset");
    return false;
  }
  if (length == 0) {
    bytesRead = 0;
    return false;
  }
  refreshLength(ctx, offset, length);
  if (offset >= _fileLength) {
    bytesRead = -1;
    return false;
  }
  return true;
}

void QvdcReaderImpl::read(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer, int64_t& bytesRead) {
  if (!startRead(ctx, offset, length, bytesRead)) return;
  // With a file length of 100, a read of 20 at offset 90 is cut to 10 bytes and the position moves
  // to 100.
  const int64_t n = std::min(_fileLength - offset, length);
  doRead(ctx, offset, n, buffer, false);
  if (ctx->isOk()) {
    bytesRead = n;
    _position = offset + n;
  } else {
    bytesRead = -1;
  }
}

void QvdcReaderImpl::pread(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer, int64_t& bytesRead) {
  if (!startRead(ctx, offset, length, bytesRead)) return;
  // Clips at end of file as read does, but _position stays put, and a failed fetch leaves
  // bytesRead as the caller set it.
  if (offset + length >= _fileLength) length = _fileLength - offset;
  doRead(ctx, offset, length, buffer, true);
  if (ctx->isOk()) bytesRead = length;
}

void QvdcReaderImpl::preadv(const CtxPtr& ctx, RangeList& ranges, int64_t& bytesRead) {
  int64_t total = 0;
  for (const auto& range : ranges) total += range->getLength();
  doPreadv(ctx, ranges);
  if (ctx->isOk()) bytesRead = total;
}

void QvdcReaderImpl::readFully(const CtxPtr& ctx, int64_t length, char* buffer) {
  if (length < 0) {
    ctx->setError(4120, "invalid length");
    return;
  }
  int64_t n = 0;
  read(ctx, _position, length, buffer, n);
  // A short read is an error here: at position 90 of 100, asking for 20 yields 10 bytes and 4126,
  // with the position already at 100.
  if (ctx->isOk() && n != length) ctx->setError(4126, "read EOF");
}

void QvdcReaderImpl::seek(const CtxPtr& ctx, int64_t offset) {
  if (offset < 0) {
    ctx->setError(4120, "invalid offset");
    return;
  }
  refreshLength(ctx, offset, 0);
  // Seeking exactly to the end is allowed; a non-empty read there reports -1 unless the file has
  // grown.
  if (offset > _fileLength) {
    ctx->setError(4126, "seek EOF");
    return;
  }
  _position = offset;
}

void QvdcReaderImpl::close(const CtxPtr& ctx) { _reader->close(ctx); }

// ---- QvdcReader

namespace {

std::shared_ptr<QvdcAbstractReader> makeReader(const QvdcReader::Options& o) {
  if (o.isAppendable) {
    return std::make_shared<QvdcAppendableReader>(o.httpOptions, o.storeConfig, o.fileStatusInterval, o.uuid);
  }
  return std::make_shared<QvdcCommonReader>(o.httpOptions, o.storeConfig, o.uuid);
}

}  // namespace

QvdcReader::QvdcReader(Options options) : _options(std::move(options)) {
  // The parameter was moved into the member, so the backend must be built from _options and not
  // from the emptied parameter.
  _impl = std::make_shared<QvdcReaderImpl>(makeReader(_options));
}

QvdcReader::QvdcReader(Options options, std::shared_ptr<QvdcAbstractReader> reader) : _options(std::move(options)) {
  _impl = std::make_shared<QvdcReaderImpl>(std::move(reader));
}

QvdcReader::~QvdcReader() = default;

void QvdcReader::init(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  // The bool result is dropped, so the caller learns of a failed init from ctx.
  _impl->init(ctx, _options.path, _options.fileLength, _options.isColumnar);
}

void QvdcReader::pread(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t offset, int64_t length, char* buffer,
                       int64_t& bytesRead) {
  _impl->pread(ctx, offset, length, buffer, bytesRead);
}

void QvdcReader::preadv(std::shared_ptr<QvoStoreHandleCtx> ctx, std::vector<std::shared_ptr<QvoPreadRange>>& ranges,
                        int64_t& bytesRead) {
  _impl->preadv(ctx, ranges, bytesRead);
}

void QvdcReader::readFully(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t length, char* buffer) {
  _impl->readFully(ctx, length, buffer);
}

void QvdcReader::read(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t length, char* buffer, int64_t& bytesRead) {
  _impl->read(ctx, _impl->getPosition(), length, buffer, bytesRead);
}

void QvdcReader::seek(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t position) { _impl->seek(ctx, position); }

void QvdcReader::close(std::shared_ptr<QvoStoreHandleCtx> ctx) { _impl->close(ctx); }

int64_t QvdcReader::getFileLength(std::shared_ptr<QvoStoreHandleCtx>) { return _impl->getFileLength(); }

int64_t QvdcReader::tell(std::shared_ptr<QvoStoreHandleCtx>) { return _impl->tell(); }
