/*
 * Opens a volume file through the object store behind the volume's storage location and serves
 * reads from that store's reader. Open turns the volume path into an object path, opens it there
 * and returns a MarskVolumeIOContext with the store, its stream and the reader. The later calls
 * find that context in their handle context through streamOf, run the reader under a handle
 * context of the object store and copy its failure back into their own. Close sets the context's
 * closed flag, which data calls check when they run and asynchronous stream calls already when
 * they are submitted.
 */
#include "ccapi/marsk/marsk_volume_io_operation.h"

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/marsk/marsk_volume_io_context.h"
#include "ccapi/marsk/marsk_volume_path.h"
#include "ccapi/marsk/marsk_volume_store_context.h"
#include "ccapi/marsk/marsk_volume_store_handle_ctx.h"
#include "ccapi/marsk/marsk_volume_utils.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_reader.h"
#include "core/qvo_status.h"
#include "core/qvo_store.h"
#include "core/qvo_store_core.h"
#include "core/qvo_store_service.h"
#include "core/vev2_glog.h"

namespace {

constexpr const char* kClosedMessage = "stream is closed";
constexpr const char* kUuidKey = "QVO_OPEN_OPTS_READ_WRITE_UUID";

// Without a metrics service, or at a metrics level below 1, the event goes uncounted.
void countStatic(const char* counter) {
  const auto& metrics = QvoStoreCore::getInstance().getMetricsService();
  if (metrics != nullptr && metrics->getMetricsLevel() >= 1) metrics->incCounter(QvoMetricsType::STATIC, counter, {}, 1);
}

// With "preadv" the message reads "marsk volume not support preadv yet". With a null ctx the error
// is dropped.
void refuse(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const char* what) {
  if (ctx != nullptr) ctx->setError(QvoStatusCode::NOT_SUPPORTED, std::string("marsk volume not support ") + what + " yet");
}

// What every stream call works with: the stream, a handle context of the object store bound to
// the object store's own stream, and the reader (null when the stream holds none).
struct Stream {
  std::shared_ptr<MarskVolumeIOContext> io;
  std::shared_ptr<QvoStoreHandleCtx> cloudCtx;
  std::shared_ptr<QvoReader> reader;
};

// Null with 1001 in ctx when ctx carries no volume stream.
bool streamOf(const std::shared_ptr<QvoStoreHandleCtx>& ctx, Stream& out) {
  // The cast gives null both for a missing io context and for one of another type, so both end in
  // the same error.
  out.io = ctx != nullptr ? std::dynamic_pointer_cast<MarskVolumeIOContext>(ctx->getIOContext()) : nullptr;
  if (out.io == nullptr) {
    if (ctx != nullptr) ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "io context is null");
    return false;
  }
  auto store = out.io->getCloudStore();
  // The reader reports into cloudCtx, so a caller must copy its status into ctx or the failure is
  // lost.
  out.cloudCtx = store != nullptr ? store->createStoreHandleCtx(out.io->getCloudIOContext()) : nullptr;
  // The reader is handed out only together with a cloudCtx, so a caller that has checked reader
  // may use cloudCtx unchecked. A stream without a reader still returns true.
  out.reader = out.cloudCtx != nullptr ? out.io->getReader() : nullptr;
  return true;
}

// A data call on a closed stream: 4001, nothing reaches the object store.
bool refusedClosed(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const Stream& s) {
  if (!s.io->isClosed()) return false;
  ctx->setError(QvoStatusCode::NOT_SUPPORTED, kClosedMessage);
  return true;
}

}  // namespace

bool marsk_stream::refuseSubmission(QvoOperationCall& call, const std::shared_ptr<QvoOperationCall>& self,
                                    const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  auto io = ctx != nullptr ? std::dynamic_pointer_cast<MarskVolumeIOContext>(ctx->getIOContext()) : nullptr;
  // A ctx without a volume stream is not refused here; execute reports it through streamOf. A
  // stopped queue is treated like a closed stream.
  if (io == nullptr || !(io->isClosed() || io->isQueueStopped())) return false;
  // The event is set before the callback and signalled after it, so a waiter wakes only once the
  // callback has returned.
  auto event = std::make_shared<QvoOperationCall::CallEvent>(1);
  call.setCallEvent(event);
  call.setCallId(0);
  ctx->setError(QvoStatusCode::NOT_SUPPORTED, kClosedMessage);
  if (call.getCallback() && self != nullptr) {
    // An exception from the callback is logged and goes no further; if it left this function, the
    // event would not be signalled and a waiter would hang.
    try {
      call.getCallback()(ctx, self);
    } catch (const std::exception& e) {
      LOG(ERROR) << "completion callback threw: " << e.what();
    } catch (...) {
      LOG(ERROR) << "completion callback threw";
    }
  }
  event->signal();
  return true;
}

// ---- group

#define MARSK_IO_MAKE(lower, Upper)                                                                          \
  std::shared_ptr<Qvo##Upper##Call> MarskVolumeIOOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx>,  \
                                                                        std::shared_ptr<Qvo##Upper##Options> options) { \
    return std::make_shared<MarskVolume##Upper##Call>(std::move(options));                                   \
  }
// These factories ignore the handle context and pass the options on unchecked, so an open with
// null options fails only in execute.
MARSK_IO_MAKE(open, Open)
MARSK_IO_MAKE(close, Close)
MARSK_IO_MAKE(read, Read)
MARSK_IO_MAKE(pread, Pread)
MARSK_IO_MAKE(seek, Seek)
MARSK_IO_MAKE(tell, Tell)
MARSK_IO_MAKE(getFileLength, GetFileLength)
#undef MARSK_IO_MAKE

#define MARSK_IO_REFUSE(lower, Upper, text)                                                                  \
  std::shared_ptr<Qvo##Upper##Call> MarskVolumeIOOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx, \
                                                                        std::shared_ptr<Qvo##Upper##Options>) { \
    refuse(ctx, text);                                                                                       \
    return nullptr;                                                                                          \
  }
MARSK_IO_REFUSE(preadv, Preadv, "preadv")
MARSK_IO_REFUSE(write, Write, "write")
MARSK_IO_REFUSE(flush, Flush, "flush")
MARSK_IO_REFUSE(copy, Copy, "copy")
MARSK_IO_REFUSE(getFinalizeReply, GetFinalizeReply, "getFinalizeReply")
#undef MARSK_IO_REFUSE

// ---- open and close

void MarskVolumeOpenCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  if (ctx == nullptr) return;
  // A handle context of another type gives null here and ends in the same error as a missing
  // store.
  auto volumeCtx = std::dynamic_pointer_cast<MarskVolumeStoreHandleCtx>(ctx);
  auto store = volumeCtx != nullptr ? volumeCtx->getMarskVolumeStoreContext() : nullptr;
  if (store == nullptr || _options == nullptr) {
    ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "store context is null");
    return;
  }
  const QvoSharedString path = _options->getPath();
  // The volume is read-only: a writer is never asked of the object store, so nothing can be
  // created or replaced under the storage location.
  if ((_options->getFlags() & kWriteBits) != 0) {
    refuse(ctx, "open for write");
    return;
  }
  auto resolved = std::dynamic_pointer_cast<MarskVolumePath>(store->resolveUri(ctx, path));
  if (!ctx->isOk() || resolved == nullptr) {
    LOG(WARNING) << QvoStrUtil::toPrint(ctx->getErrMsg());
    return;
  }
  // The data of another volume does not lie under this volume's home.
  if (!QvoStrUtil::equals(resolved->getMarskCatalogId(), store->getCatalogId()) ||
      !QvoStrUtil::equals(resolved->getMarskVolumeId(), store->getVolumeId())) {
    ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "url is not valid");
    LOG(WARNING) << "path " << QvoStrUtil::toPrint(path) << " is not in volume " << QvoStrUtil::toPrint(store->getVolumeId());
    return;
  }
  // Presence decides, not content: an id given as an empty text counts as given, and a new one is
  // drawn only when the key is absent.
  const bool givenId = _options->contains(kUuidKey);
  auto streamId = QvoStrUtil::toPtr(givenId ? _options->getString(kUuidKey, "") : MarskVolumeUtils::getUuid());
  const std::string home = QvoStrUtil::toStrAllowingEmtpy(store->getHomeDirectory());
  std::string objectPath = home;
  // Home "bucket/dir/" and volume path "/a.txt" give "bucket/dir/a.txt". No slash is added here,
  // so the volume path must bring its own.
  if (!objectPath.empty() && objectPath.back() == '/') objectPath.pop_back();
  objectPath += QvoStrUtil::toStrAllowingEmtpy(resolved->getMarskVolumePath());
  VLOG(3) << "Open " << QvoStrUtil::toPrint(path) << " as " << objectPath;

  auto config = store->getQvdcStoreConfig(ctx, nullptr);
  if (config == nullptr) return;
  // The store is looked up by the storage location, not by the single file, whose path goes into
  // the open options below.
  config->setUri(QvoStrUtil::toPtr(home));
  auto cloudStore = QvoStoreService::getInstance()->getStore(ctx, config);
  if (!ctx->isOk() || cloudStore == nullptr) {
    // A null store under an OK status would look like a successful open without a stream, so it
    // gets an error of its own.
    if (ctx->isOk()) ctx->setError(QvoStatusCode::INVALID_VALUE, "store is null");
    LOG(ERROR) << "failed to init vos store service, " << QvoStrUtil::toPrint(ctx->getErrMsg());
    return;
  }
  // There is no stream yet, hence the null; streamOf later passes the opened one.
  auto cloudCtx = cloudStore->createStoreHandleCtx(nullptr);
  auto group = std::dynamic_pointer_cast<QvoIOOperation>(cloudStore->getStoreOperation(QvoIOOperation::kFamily));
  if (group == nullptr) {
    ctx->setError(QvoStatusCode::INVALID_VALUE, "object store has no stream operations");
    return;
  }
  // Only this copy gets the object path; the caller's options keep the volume path.
  auto options = std::make_shared<QvoOpenOptions>(*_options);
  options->setPath(QvoStrUtil::toPtr(objectPath));
  auto open = group->openCall(cloudCtx, options);
  if (open != nullptr && cloudCtx->isOk()) cloudStore->perform(cloudCtx, open);
  // An error, no call and a call without a stream all count as failure. The last two may come with
  // an OK status and then become IO_ERROR before the status is copied to ctx.
  if (!cloudCtx->isOk() || open == nullptr || open->getResult() == nullptr) {
    if (cloudCtx->isOk()) cloudCtx->setError(QvoStatusCode::IO_ERROR, "object store open gave no stream");
    ctx->setStatus(cloudCtx->getStatus());
    return;
  }
  auto cloudIO = open->getResult();
  auto io = std::make_shared<MarskVolumeIOContext>();
  io->setReader(cloudIO->getReader());
  io->setCloudPath(QvoStrUtil::toPtr(objectPath));
  io->setCloudStore(cloudStore);
  io->setCloudIOOperation(group);
  io->setCloudIOContext(cloudIO);
  io->setUUID(streamId);
  // Failures return before this point, so a failed open sets no result and is not counted.
  _result = io;
  countStatic("tarvosdk_read_stream_open_count");
  publishResult();
}

void MarskVolumeCloseCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  Stream s;
  if (!streamOf(ctx, s)) return;
  // Has to come before the flag is set, because a read that runs after that is refused with 4001.
  drainQueueIfSync(s.io);
  if (_options != nullptr) {
    for (const auto& [key, value] : _options->getAll()) {
      if (key != "QVO_CLOSE_OPTS_IS_COMPLETE_FILE") MarskVolumeUtils::traceUnknownOption(key, value);
    }
  }
  // A second close finds the reader closed already and succeeds.
  if (s.reader != nullptr && !s.io->isClosed()) {
    // Set before the reader is closed, so that a pread starting meanwhile is refused. It also
    // stays set when the close fails: that call gives false, and a second one skips the reader and
    // gives true.
    s.io->markClosed();
    s.reader->close(s.cloudCtx);
    countStatic("tarvosdk_read_stream_close_count");
    const auto& metrics = QvoStoreCore::getInstance().getMetricsService();
    // The metrics labelled with this stream's id are removed even when the reader's close failed.
    if (metrics != nullptr) metrics->removeDynamicMetricsByLable({{"uuid", QvoStrUtil::toStrAllowingEmtpy(s.io->getUUID())}});
    if (!s.cloudCtx->isOk()) {
      ctx->setStatus(s.cloudCtx->getStatus());
      _result = false;
      publishResult();
      return;
    }
  }
  // Matters for a stream without a reader, which skipped the block above and would otherwise not
  // count as closed.
  s.io->markClosed();
  _result = true;
  publishResult();
}

// ---- reading

void MarskVolumeReadCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  Stream s;
  if (streamOf(ctx, s) && s.reader != nullptr && !refusedClosed(ctx, s)) {
    // readFully gives no count, so success means the full length: a request for 4096 bytes gives
    // 4096. On failure _result keeps the value it had.
    if (_options->isReadFully()) {
      s.reader->readFully(s.cloudCtx, _options->getLength(), _options->getBuf());
      if (s.cloudCtx->isOk()) {
        _result = _options->getLength();
      } else {
        ctx->setStatus(s.cloudCtx->getStatus());
      }
    } else {
      s.reader->read(s.cloudCtx, _options->getLength(), _options->getBuf(), _result);
      ctx->setStatus(s.cloudCtx->getStatus());
    }
  }
  publishResult();
}

void MarskVolumePreadCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  Stream s;
  // The closed flag is checked again although asyncExecute did so at submission, since the stream
  // may be closed before the task runs.
  if (!streamOf(ctx, s) || s.reader == nullptr || refusedClosed(ctx, s)) return;
  s.reader->pread(s.cloudCtx, _options->getPosition(), _options->getLength(), _options->getBuf(), _result);
  ctx->setStatus(s.cloudCtx->getStatus());
}

void MarskVolumePreadCall::asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  // shared_from_this needs a call owned by a shared_ptr, which the factory's make_shared provides.
  // On true the call is already complete and must not be run as well.
  if (marsk_stream::refuseSubmission(*this, shared_from_this(), ctx)) return;
  QvoPreadCall::asyncExecute(std::move(ctx));
}

void MarskVolumeSeekCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  Stream s;
  // Stays the result when there is no stream or reader, when the stream is closed and when the
  // seek fails.
  _result = -1;
  if (streamOf(ctx, s) && s.reader != nullptr && !refusedClosed(ctx, s)) {
    s.reader->seek(s.cloudCtx, _options->getPosition());
    if (s.cloudCtx->isOk()) {
      // The requested position is reported, without asking the reader where it stands.
      _result = _options->getPosition();
    } else {
      ctx->setStatus(s.cloudCtx->getStatus());
    }
  }
  publishResult();
}

void MarskVolumeTellCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  Stream s;
  _result = -1;
  // The closed flag is not looked at, so a direct run after close still asks the reader; only
  // asynchronous submission is refused then.
  if (streamOf(ctx, s) && s.reader != nullptr) {
    _result = s.reader->tell(s.cloudCtx);
    ctx->setStatus(s.cloudCtx->getStatus());
  }
  publishResult();
}

// As in tell, the closed flag does not matter here. Without a stream or reader the result is -1;
// otherwise the reader's own value stands, with its status in ctx.
void MarskVolumeGetFileLengthCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  Stream s;
  _result = -1;
  if (streamOf(ctx, s) && s.reader != nullptr) {
    _result = s.reader->getFileLength(s.cloudCtx);
    ctx->setStatus(s.cloudCtx->getStatus());
  }
  publishResult();
}
