/*
 * Writes a local file through a descriptor that was opened elsewhere, and keeps its own notion of
 * the current position. Sequential and positional writes both go through writeAt, which takes an
 * explicit offset, so the tracked position and not the descriptor's decides where the next
 * sequential write lands. Failures are reported through the caller's context. Nothing locks the
 * shared position, so calls on one stream must not overlap.
 */
#include <string>

#include "common/qvfsx_error_code_parser.h"
#include "core/qvo_handle_ctx.h"
#include "core/vev2_glog.h"
#include "filestore/qvfsx_local_file_util.h"
#include "filestore/qvfsx_local_streams.h"
#include "format/qvfsx_path.h"

class QvfsxLocalOutputStream::Impl {
 public:
  Impl(const std::shared_ptr<QvfsxPath>& path, int32_t fd, int64_t start) : _path(path), _fd(fd), _pos(start) {}

  std::string pathText() const { return _path ? _path->toString() : std::string(); }

  // Writes the whole count at offset; a failed or short write reports 14115. Gives the count
  // written (0 when the call failed outright).
  int64_t writeAt(QvfsxCtxRef ctx, int64_t offset, const char* data, int64_t length) {
    int64_t n = length < 0 ? -1 : QvfsxLocalFileUtil::writeFile(_fd, data, offset, static_cast<uint64_t>(length));
    if (n != length) {
      ctx->setError(QvfsxErrorCode::kLocalWriteFailed, "write local file failed");
    }
    return n < 0 ? 0 : n;
  }

  // The path serves the log lines only; reads and writes of data go by the descriptor.
  std::shared_ptr<QvfsxPath> _path;
  // A value below 0 means closed; flush and seek then report an error without calling the file
  // utility.
  int32_t _fd;
  int64_t _pos;
};

namespace {

void ensureOutCtx(QvfsxCtxRef ctx) {
  if (ctx == nullptr) {
    ctx = std::make_shared<QvoHandleCtx>();
  }
}

}  // namespace

QvfsxLocalOutputStream::QvfsxLocalOutputStream(const std::shared_ptr<QvfsxPath>& path, int32_t fd, int64_t start)
    : _impl(std::make_shared<Impl>(path, fd, start)) {}

QvfsxLocalOutputStream::~QvfsxLocalOutputStream() = default;

void QvfsxLocalOutputStream::init(QvfsxCtxRef ctx) {
  ensureOutCtx(ctx);
  ctx->clear();
  LOG(INFO) << "Success init QvfsxLocalOutputStream for " << _impl->pathText();
}

void QvfsxLocalOutputStream::flush(QvfsxCtxRef ctx) {
  ensureOutCtx(ctx);
  int rc = _impl->_fd >= 0 ? QvfsxLocalFileUtil::syncFile(_impl->_fd) : -1;
  if (rc < 0) {
    ctx->setError(QvfsxErrorCode::kLocalWriteFailed, "flush file failed and got " + std::to_string(rc));
  }
}

int64_t QvfsxLocalOutputStream::tell(QvfsxCtxRef) { return _impl->_pos; }

void QvfsxLocalOutputStream::write(QvfsxCtxRef ctx, const char* data, int64_t length) {
  ensureOutCtx(ctx);
  int64_t n = _impl->writeAt(ctx, _impl->_pos, data, length);
  // A short write still advances by what reached the file: at position 100, writing 30 of 50 bytes
  // leaves 130 and an error in the context.
  _impl->_pos += n;
  if (n == length) {
    VLOG(99) << "write local path " << _impl->pathText() << " with _fd=" << _impl->_fd << ", _pos=" << _impl->_pos
             << ", length=" << length;
  }
}

void QvfsxLocalOutputStream::seek(QvfsxCtxRef ctx, int64_t position) {
  ensureOutCtx(ctx);
  int64_t rc = _impl->_fd >= 0 ? QvfsxLocalFileUtil::seekFile(_impl->_fd, position) : -1;
  if (rc < 0) {
    ctx->setError(QvfsxErrorCode::kLocalWriteFailed, "seek file failed and got " + std::to_string(rc));
  }
  _impl->_pos = position;
}

void QvfsxLocalOutputStream::write(QvfsxCtxRef ctx, int64_t position, const char* data, int64_t length) {
  ensureOutCtx(ctx);
  int64_t n = _impl->writeAt(ctx, position, data, length);
  // The position follows a positional write to its end, so 50 bytes at 200 leave 250. A write that
  // stored nothing leaves it alone, while an empty one moves it to the given position.
  if (n > 0 || length == 0) {
    _impl->_pos = position + n;
  }
}

void QvfsxLocalOutputStream::close(QvfsxCtxRef ctx) {
  int rc = 0;
  if (_impl->_fd >= 0) {
    rc = QvfsxLocalFileUtil::closeFile(_impl->_fd);
  }
  // Dropping the descriptor makes a second close skip closeFile and report success.
  _impl->_fd = -1;
  ctx = std::make_shared<QvoHandleCtx>();
  if (rc < 0) {
    ctx->setError(QvfsxErrorCode::kLocalWriteFailed, "close file failed and got " + std::to_string(rc));
    return;
  }
  LOG(INFO) << "close QvfsxLocalOutputStream successfully";
}
