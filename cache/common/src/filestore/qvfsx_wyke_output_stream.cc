/*
 * Writes a Wyke file through an SDK I/O context that has already been opened. The public stream
 * forwards to Impl, whose methods check ready, perform their SDK calls on a fresh handle context
 * and hand the outcome to the caller's ctx. init comes first, as it takes the I/O operation the
 * others use. The helpers ending in On work on a context given to them, which lets a positioned
 * write chain several calls.
 */
#include <string>
#include <utility>

#include "core/vev2_glog.h"
#include "filestore/qvfsx_wyke_stream_common.h"
#include "filestore/qvfsx_wyke_streams.h"

struct QvfsxWykeOutputStream::Impl : qvfsx_wyke::StreamBase {
  using StreamBase::StreamBase;

  void init(QvfsxCtxRef ctx) {
    if (ctx == nullptr) ctx = std::make_shared<QvoHandleCtx>();
    ctx->clear();
    if (!takeOperation(ctx)) return;
    LOG(INFO) << "Success init wyke output stream for " << text();
  }

  void flush(QvfsxCtxRef ctx) {
    if (!ready(ctx)) return;
    VLOG(99) << "QvfsxWykeOutputStream flush";
    auto svc = createContext();
    store->perform(svc, ioOperation->flushCall(svc, nullptr));
    toHandleCtx(ctx, svc);
  }

  // Leaves the outcome in svc for the caller to report. A missing call gives -1, since 0 is a
  // valid position.
  int64_t tellOn(const std::shared_ptr<QvoStoreHandleCtx>& svc) {
    auto call = ioOperation->tellCall(svc, nullptr);
    store->perform(svc, call);
    return call != nullptr ? call->getResult() : -1;
  }

  int64_t tell(QvfsxCtxRef ctx) {
    // The same -1 is returned when the stream is not ready, so a caller should consult ctx as
    // well.
    if (!ready(ctx)) return -1;
    VLOG(99) << "QvfsxWykeOutputStream tell";
    auto svc = createContext();
    const int64_t position = tellOn(svc);
    toHandleCtx(ctx, svc);
    return position;
  }

  void writeOn(const std::shared_ptr<QvoStoreHandleCtx>& svc, const char* data, int64_t length) {
    auto o = ioOperation->writeOptions(svc);
    o->setBuf(data);
    o->setLength(length);
    store->perform(svc, ioOperation->writeCall(svc, o));
  }

  void seekOn(const std::shared_ptr<QvoStoreHandleCtx>& svc, int64_t position) {
    auto o = ioOperation->seekOptions(svc);
    o->setPosition(position);
    store->perform(svc, ioOperation->seekCall(svc, o));
  }

  void write(QvfsxCtxRef ctx, const char* data, int64_t length) {
    if (!ready(ctx)) return;
    VLOG(99) << "QvfsxWykeOutputStream sequential write size " << length;
    auto svc = createContext();
    writeOn(svc, data, length);
    toHandleCtx(ctx, svc);
  }

  void write(QvfsxCtxRef ctx, int64_t position, const char* data, int64_t length) {
    if (!ready(ctx)) return;
    VLOG(99) << "QvfsxWykeOutputStream random write pos " << position << " size " << length;
    auto svc = createContext();
    const int64_t current = tellOn(svc);
    // Seeks only when needed: at position 4096 a write to 4096 goes straight through, while a
    // write to 0 seeks first. The -1 of a missing tell call differs from any valid position and so
    // leads to a seek.
    if (current != position) {
      seekOn(svc, position);
      // Writing after a failed seek could put the data at the wrong position, so the write is
      // skipped.
      if (!svc->isOk()) {
        toHandleCtx(ctx, svc);
        return;
      }
    }
    writeOn(svc, data, length);
    toHandleCtx(ctx, svc);
  }

  void seek(QvfsxCtxRef ctx, int64_t position) {
    if (!ready(ctx)) return;
    VLOG(99) << "QvfsxWykeOutputStream seek " << position;
    auto svc = createContext();
    seekOn(svc, position);
    toHandleCtx(ctx, svc);
  }

  void close(QvfsxCtxRef ctx) {
    if (!ready(ctx)) return;
    auto svc = createContext();
    // Only the close request is sent; flush is not called from here.
    store->perform(svc, ioOperation->closeCall(svc, nullptr));
    toHandleCtx(ctx, svc);
    LOG(INFO) << "close wyke output stream.";
  }
};

QvfsxWykeOutputStream::QvfsxWykeOutputStream(const QvfsxPathPtr& path, std::shared_ptr<QvoStore> store,
                                             std::shared_ptr<QvoIOContext> ioContext)
    : _impl(std::make_shared<Impl>(path, std::move(store), std::move(ioContext))) {}

QvfsxWykeOutputStream::~QvfsxWykeOutputStream() = default;

void QvfsxWykeOutputStream::init(QvfsxCtxRef ctx) { _impl->init(ctx); }
void QvfsxWykeOutputStream::flush(QvfsxCtxRef ctx) { _impl->flush(ctx); }
int64_t QvfsxWykeOutputStream::tell(QvfsxCtxRef ctx) { return _impl->tell(ctx); }
void QvfsxWykeOutputStream::write(QvfsxCtxRef ctx, const char* data, int64_t length) {
  _impl->write(ctx, data, length);
}
void QvfsxWykeOutputStream::seek(QvfsxCtxRef ctx, int64_t position) { _impl->seek(ctx, position); }
void QvfsxWykeOutputStream::write(QvfsxCtxRef ctx, int64_t position, const char* data, int64_t length) {
  _impl->write(ctx, position, data, length);
}
void QvfsxWykeOutputStream::close(QvfsxCtxRef ctx) { _impl->close(ctx); }
