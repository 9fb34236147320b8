/*
 * Reads a Wyke file through an SDK I/O context that has already been opened. The public stream
 * only forwards to a shared Impl, which builds the SDK options, performs the call on a fresh
 * handle context and passes a failure on to the caller's ctx. init has to come before reads and
 * seeks, and once close has set the closed flag all three are refused. The blocking and the
 * asynchronous reads run the same coroutines.
 */
#include <atomic>
#include <string>
#include <utility>

#include "core/vev2_glog.h"
#include "filestore/qvfsx_wyke_stream_common.h"
#include "filestore/qvfsx_wyke_streams.h"
#include "runtime/coro/sync_await.h"

namespace {

constexpr const char* kClosed = "Wyke input stream has been closed!";

}  // namespace

struct QvfsxWykeInputStream::Impl : qvfsx_wyke::StreamBase {
  using StreamBase::StreamBase;

  // True (13005 in ctx, an ERROR line) after close.
  bool refusedClosed(QvfsxCtxRef ctx) const {
    if (!closed.load()) return false;
    LOG(ERROR) << kClosed;
    if (ctx == nullptr) ctx = std::make_shared<QvoHandleCtx>();
    ctx->setError(QvfsxErrorCode::kIoError, kClosed);
    return true;
  }

  void init(QvfsxCtxRef ctx) {
    // A closed stream cannot be revived by a second init, since nothing sets closed back to false.
    if (refusedClosed(ctx)) return;
    if (ctx == nullptr) ctx = std::make_shared<QvoHandleCtx>();
    ctx->clear();
    if (!takeOperation(ctx)) return;
    LOG(INFO) << "Success init wyke input stream for " << text();
  }

  qvrt::coro::Lazy<void> readFullyInternal(QvfsxCtxRef ctx, char* buffer, int64_t length) {
    if (refusedClosed(ctx) || !ready(ctx)) co_return;
    auto svc = createContext();
    auto o = ioOperation->readOptions(svc);
    o->setBuf(buffer);
    o->setLength(length);
    // Leaves filling the whole buffer to the SDK, so no byte count is compared here, unlike in the
    // positioned read.
    o->setReadFully(true);
    store->perform(svc, ioOperation->readCall(svc, o));
    if (svc->isOk()) {
      LOG(INFO) << "read from wyke " << text() << " size " << length;
    } else {
      toHandleCtx(ctx, svc);
    }
    co_return;
  }

  qvrt::coro::Lazy<void> readFullyInternal(QvfsxCtxRef ctx, int64_t position, char* buffer, int64_t length) {
    if (refusedClosed(ctx) || !ready(ctx)) co_return;
    auto svc = createContext();
    auto o = ioOperation->preadOptions(svc);
    o->setBuf(buffer);
    o->setLength(length);
    o->setPosition(position);
    auto call = ioOperation->preadCall(svc, o);
    store->perform(svc, call);
    if (!svc->isOk()) {
      toHandleCtx(ctx, svc);
      co_return;
    }
    const int64_t got = call != nullptr ? call->getResult() : 0;
    // No full-read flag is set on this request, so the count is checked here: 60 bytes for a
    // length of 100 is an error even though the SDK reported success.
    if (got == length) {
      LOG(INFO) << "read from wyke " << text() << " pos " << position << " size " << length;
      co_return;
    }
    if (ctx == nullptr) ctx = std::make_shared<QvoHandleCtx>();
    ctx->setError(QvfsxErrorCode::kIoError, "actual read size not equals to read size.");
    LOG(ERROR) << "read from wyke " << text() << " pos " << position << " size " << length << " actual size "
               << got;
    co_return;
  }

  qvrt::coro::Lazy<void> readFully(QvfsxCtxRef ctx, char* buffer, int64_t length) {
    co_await readFullyInternal(ctx, buffer, length);
  }

  qvrt::coro::Lazy<void> readFully(QvfsxCtxRef ctx, int64_t position, char* buffer, int64_t length) {
    co_await readFullyInternal(ctx, position, buffer, length);
  }

  void seek(QvfsxCtxRef ctx, int64_t position) {
    if (refusedClosed(ctx) || !ready(ctx)) return;
    auto svc = createContext();
    auto o = ioOperation->seekOptions(svc);
    o->setPosition(position);
    store->perform(svc, ioOperation->seekCall(svc, o));
    toHandleCtx(ctx, svc);
  }

  void close(QvfsxCtxRef ctx) {
    if (ready(ctx)) {
      auto svc = createContext();
      store->perform(svc, ioOperation->closeCall(svc, nullptr));
      toHandleCtx(ctx, svc);
    }
    // Set whatever the SDK close gave, even when ready refused and no close was sent, so later
    // reads and seeks are turned away.
    closed.store(true);
    LOG(INFO) << "close wyke input stream.";
  }

  std::atomic<bool> closed{false};
};

QvfsxWykeInputStream::QvfsxWykeInputStream(const QvfsxPathPtr& path, std::shared_ptr<QvoStore> store,
                                           std::shared_ptr<QvoIOContext> ioContext)
    : _impl(std::make_shared<Impl>(path, std::move(store), std::move(ioContext))) {}

QvfsxWykeInputStream::~QvfsxWykeInputStream() = default;

void QvfsxWykeInputStream::init(QvfsxCtxRef ctx) { _impl->init(ctx); }

void QvfsxWykeInputStream::readFully(QvfsxCtxRef ctx, char* buffer, int64_t length) {
  // Blocks the calling thread until the coroutine has finished, so buffer is needed only for the
  // length of this call.
  qvrt::coro::syncAwait(_impl->readFully(ctx, buffer, length));
}

qvrt::coro::Lazy<void> QvfsxWykeInputStream::asyncReadFully(QvfsxCtxRef ctx, char* buffer, int64_t length) {
  // The local copy shares ownership of Impl, so a running coroutine keeps it alive even if the
  // stream object is destroyed meanwhile. buffer is a raw pointer and must stay valid until the
  // coroutine has finished.
  auto impl = _impl;
  co_await impl->readFully(ctx, buffer, length);
}

void QvfsxWykeInputStream::seek(QvfsxCtxRef ctx, int64_t position) { _impl->seek(ctx, position); }

void QvfsxWykeInputStream::readFully(QvfsxCtxRef ctx, int64_t position, char* buffer, int64_t length) {
  qvrt::coro::syncAwait(_impl->readFully(ctx, position, buffer, length));
}

qvrt::coro::Lazy<void> QvfsxWykeInputStream::asyncReadFully(QvfsxCtxRef ctx, int64_t position, char* buffer,
                                                            int64_t length) {
  // Holds Impl for the running coroutine, as in the sequential variant.
  auto impl = _impl;
  co_await impl->readFully(ctx, position, buffer, length);
}

void QvfsxWykeInputStream::close(QvfsxCtxRef ctx) { _impl->close(ctx); }
