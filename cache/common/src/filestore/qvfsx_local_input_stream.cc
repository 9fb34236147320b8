#include <mutex>
#include <string>

#include "common/qvfsx_error_code_parser.h"
#include "core/qvo_handle_ctx.h"
#include "core/vev2_glog.h"
#include "filestore/qvfsx_local_file_util.h"
#include "filestore/qvfsx_local_streams.h"
#include "format/qvfsx_path.h"

namespace {

// The local URL a local file's path names: the store hands over the bare path, which is no URL of
// its own (parsed as one it is invalid, logged as such, and names nothing in the stream's lines).
std::shared_ptr<std::string> localUrlOf(const std::shared_ptr<std::string>& path) {
  if (!path || path->find("://") != std::string::npos) return path;
  return std::make_shared<std::string>("local://" + *path);
}

}  // namespace

class QvfsxLocalInputStream::Impl {
 public:
  Impl(const std::shared_ptr<std::string>& path, std::shared_ptr<QvfsxFileStore> store, int32_t fd)
      : _path(std::make_shared<QvfsxPath>(localUrlOf(path))),
        _pathText(_path->toString()),
        _fileStore(std::move(store)),
        _fd(fd) {}

  void init(QvfsxCtxRef ctx) {
    ctx->clear();
    LOG(INFO) << "Success init QvfsxLocalInputStream for " << pathText();
  }

  // Whole-count positional read; the caller's context becomes a fresh one holding the outcome.
  void readAt(QvfsxCtxRef ctx, int64_t offset, char* buffer, int64_t size) {
    int64_t n = size < 0 ? -1 : QvfsxLocalFileUtil::readFile(_fd, buffer, offset, static_cast<uint64_t>(size));
    ctx = std::make_shared<QvoHandleCtx>();
    if (n != size) {
      ctx->setError(QvfsxErrorCode::kLocalReadError, "Read Local Error with fd=" + std::to_string(_fd) +
                                                         " pos=" + std::to_string(offset) + " size=" +
                                                         std::to_string(size) + " actualSize=" + std::to_string(n));
      LOG(WARNING) << "Error read " << size << " bytes from file";
    }
  }

  void readNext(QvfsxCtxRef ctx, char* buffer, int64_t size) {
    std::lock_guard<std::mutex> lock(_mutex);
    readAt(ctx, _pos, buffer, size);
    if (ctx->isOk()) {
      _pos += size;
    }
    LOG(INFO) << "Read file from local with path " << pathText() << " and size=" << size;
  }

  void seek(int64_t offset) {
    std::lock_guard<std::mutex> lock(_mutex);
    _pos = offset;
  }

  void close(QvfsxCtxRef ctx) {
    _path = nullptr;
    _pathText.clear();
    _fileStore = nullptr;
    if (_fd >= 0) {
      QvfsxLocalFileUtil::closeFile(_fd);
    }
    _fd = -1;
    _pos = 0;
    ctx->clear();
    LOG(INFO) << "Close QvfsxLocalInputStream Successfully";
  }

 private:
  // Formed once: every sequential read logs it.
  const std::string& pathText() const { return _pathText; }

  std::shared_ptr<QvfsxPath> _path;
  std::string _pathText;
  std::shared_ptr<QvfsxFileStore> _fileStore;
  int32_t _fd;
  int64_t _pos = 0;
  std::mutex _mutex;
};

namespace {

void ensureCtx(QvfsxCtxRef ctx) {
  if (ctx == nullptr) {
    ctx = std::make_shared<QvoHandleCtx>();
  }
}

}  // namespace

QvfsxLocalInputStream::QvfsxLocalInputStream(const std::shared_ptr<std::string>& path,
                                             std::shared_ptr<QvfsxFileStore> store, int32_t fd)
    : _impl(std::make_shared<Impl>(path, std::move(store), fd)) {}

QvfsxLocalInputStream::~QvfsxLocalInputStream() = default;

void QvfsxLocalInputStream::init(QvfsxCtxRef ctx) {
  ensureCtx(ctx);
  _impl->init(ctx);
}

// The coroutine forms never suspend: the blocking forms do the same work directly, without a
// coroutine frame and a wait per read.
void QvfsxLocalInputStream::readFully(QvfsxCtxRef ctx, char* buffer, int64_t length) {
  _impl->readNext(ctx, buffer, length);
}

qvrt::coro::Lazy<void> QvfsxLocalInputStream::asyncReadFully(QvfsxCtxRef ctx, char* buffer, int64_t length) {
  auto impl = _impl;
  impl->readNext(ctx, buffer, length);
  co_return;
}

void QvfsxLocalInputStream::seek(QvfsxCtxRef, int64_t position) { _impl->seek(position); }

void QvfsxLocalInputStream::readFully(QvfsxCtxRef ctx, int64_t position, char* buffer, int64_t length) {
  _impl->readAt(ctx, position, buffer, length);
}

qvrt::coro::Lazy<void> QvfsxLocalInputStream::asyncReadFully(QvfsxCtxRef ctx, int64_t position, char* buffer,
                                                             int64_t length) {
  auto impl = _impl;
  impl->readAt(ctx, position, buffer, length);
  co_return;
}

void QvfsxLocalInputStream::close(QvfsxCtxRef ctx) {
  ensureCtx(ctx);
  _impl->close(ctx);
}
