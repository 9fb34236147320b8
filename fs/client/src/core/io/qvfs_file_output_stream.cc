/*
 * Opens a file for writing and passes data operations on to one of two stream implementations,
 * chosen in open by the delta generation in the file's status. An append first asks the server for
 * the existing file; a create, or an append that may fall back to one, makes a new file. One mutex
 * serialises the public operations, including the server calls made inside them, and open has to
 * succeed before the others are of use. A failed flush, sync or close is kept and reported from
 * then on. QvfsWriter puts the SDK's generic writer interface on top of this stream.
 */
#include "core/io/qvfs_file_output_stream.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "ccapi/common/qvfs_store_config.h"
#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/common/qvfs_store_system.h"
#include "ccapi/qvfs_file_status.h"
#include "ccapi/qvfs_status.h"
#include "ccapi/qvfs_url.h"
#include "core/http/qvfs_http_options.h"
#include "core/io/qvfs_delta_file_output_stream_impl.h"
#include "core/io/qvfs_file_output_stream_impl.h"
#include "core/meta/call/qvfs_file_info_listing_calls.h"
#include "core/meta/call/qvfs_file_write_calls.h"
#include "core/storage/qvfs_located_block.h"
#include "core/vev2_glog.h"

namespace {
// Bits tested in the open flag. kCreate lets an append of a missing file go on to create it, so
// flag 4 fails on a missing file while flag 5 makes one.
constexpr int32_t kCreate = 1;
constexpr int32_t kAppend = 4;
// Added only to the flag sent with the append request when the configured threshold is positive;
// it is not stored in Impl::flag and would not pass isAcceptedFlag.
constexpr int32_t kAppendThresholdFlag = 0x4000;

// Wall-clock time, so adjusting the system clock moves the moment of the next timed flush.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void notOpened(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  ctx->setQvfsStatus(QvfsStatus::IOError("QvfsFileOutputStream: not opened."));
}
// "<what> is a negative value: <value>" when `value` is negative.
bool negative(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const char* what, int64_t value) {
  // Zero passes. True means that the error is already in ctx and the caller only has to return.
  if (value >= 0) return false;
  ctx->setQvfsStatus(QvfsStatus::InvalidArgument(std::string(what) + " is a negative value: " + std::to_string(value)));
  return true;
}
}  // namespace

// State of one stream. The methods here take no lock themselves: the public methods lock mutex
// first and then call them.
struct QvfsFileOutputStream::Impl {
  // Null means not opened. It is assigned just before the implementation's own open runs, so a
  // non-null pointer alone does not show that opening succeeded.
  std::shared_ptr<QvfsOutputStreamInter> outputStream;
  std::shared_ptr<QvfsHttpOptions> httpOptions;
  std::shared_ptr<QvfsStoreConfig> config;
  int64_t lastFlushTime = 0;
  // Milliseconds between timed flushes. A negative value turns them off, and 0 flushes after each
  // successful positional write.
  int32_t flushInterval = -1;
  int32_t flag = 0;
  // Set once the status of an existing file is known; open then skips the create call and runs
  // initAppend.
  bool appendMode = false;
  // Last block of the file being appended to, as the append reply gave it; may be null.
  std::shared_ptr<QvfsLocatedBlock> lastBlock;
  std::shared_ptr<QvfsFileStatus> fileStatus;
  std::mutex mutex;
  std::shared_ptr<std::string> uuid;
  // A flush, sync or close of the open stream that failed: the stream is failed for good and every
  // later call reports it, so that no later close can report those bytes as stored. After a close
  // that succeeded the stream answers as a closed one.
  QvfsStatusPtr failure = QvfsStatus::OK();
  // Set by a successful close and keeps keepFailure from recording anything afterwards, so an
  // error from using a closed stream does not turn into a stored failure.
  bool closed = false;

  // False with the failure in ctx when the stream is not opened or failed before.
  bool usable(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    if (!outputStream) {
      notOpened(ctx);
      return false;
    }
    if (failure->isOk()) return true;
    ctx->setQvfsStatus(failure);
    return false;
  }
  // Reads the outcome from ctx, so it has to run directly after the operation whose result is to
  // be kept.
  void keepFailure(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    if (!ctx->isOk() && !closed) failure = ctx->getQvfsStatus();
  }

  // An opened stream with the random-write flag (positional writes and seeks).
  bool randomWritable(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    if (!usable(ctx)) return false;
    if (flag & kRandomWrite) return true;
    ctx->setQvfsStatus(
        QvfsStatus::IOError("QvfsFileOutputStream: random write not supported without RANDOM_WRITE flag."));
    return false;
  }

  // The interval restarts even when the flush failed; by then the failure is stored and usable
  // refuses further work.
  void doFlush(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    outputStream->flush(ctx);
    lastFlushTime = nowMs();
    keepFailure(ctx);
  }
  // There is no timer: the age is checked only from append and write, so an idle stream is not
  // flushed. With an interval of 1000 and a last flush at 5000, a call at 5999 does nothing and
  // one at 6000 flushes.
  void flushByTime(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    if (flushInterval >= 0 && nowMs() - lastFlushTime >= flushInterval) doFlush(ctx);
  }

  // Asks the server to reopen the file for appending and takes the file status from the reply, or
  // from a second call when the reply has none. On failure the error stays in ctx and appendMode
  // stays false, which is how open decides what comes next.
  void tryInitAppend(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const std::shared_ptr<std::string>& path) {
    const int64_t threshold = config->getAppendThresholdSize();
    LOG(INFO) << "Append threshold size=" << threshold;
    QvfsAppendFileCall call(httpOptions);
    call.setPath(path);
    // For example, flag 5 goes out as 0x4005 when the threshold is positive and as 5 otherwise.
    call.setFlag(threshold > 0 ? (flag | kAppendThresholdFlag) : flag);
    call.execute(ctx);
    // Leaves the status code untouched, since open has to tell a missing file from other failures.
    if (!ctx->isOk()) return;
    lastBlock = call.getResponse()->getLastBlock();
    if (call.getResponse()->getFileStatus()) {
      fileStatus = call.getResponse()->getFileStatus();
      appendMode = true;
      return;
    }
    QvfsGetFileInfoCall info(httpOptions);
    info.setPath(path);
    info.execute(ctx);
    if (!ctx->isOk() || !info.getResponse()->getFileStatus()) {
      // A successful answer without a status becomes an error, so that open can rely on ctx alone
      // before it uses fileStatus.
      if (ctx->isOk()) ctx->setQvfsStatus(QvfsStatus::IOError("No file status for " + *path));
      LOG(WARNING) << "Failed to get info " << *path << ", err " << ctx->getQvfsStatus()->toString();
      return;
    }
    fileStatus = info.getResponse()->getFileStatus();
    appendMode = true;
  }
};

QvfsFileOutputStream::QvfsFileOutputStream() : _impl(std::make_shared<Impl>()) {}
QvfsFileOutputStream::~QvfsFileOutputStream() = default;

// Compares whole values, not single bits: 5 is accepted, while 0, 6, 7 and 8 are not. open calls
// it after adding the random-write bit, so the combined value must be listed.
bool QvfsFileOutputStream::isAcceptedFlag(int32_t flag) {
  switch (flag) {
    case 1: case 2: case 3: case 4: case 5: case 9: case 10: case 11: case 12: case 13:
    case 32768: case 32769: case 32770: case 32771:
      return true;
    default:
      return false;
  }
}

// Maps overwrite to flag 3 and its absence to flag 1. Neither has the append bit.
void QvfsFileOutputStream::open(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                const std::shared_ptr<QvfsStoreSystem>& fs, const std::shared_ptr<std::string>& path,
                                bool overwrite, int16_t permission, bool createParent, int32_t replication,
                                int64_t blockSize, const std::shared_ptr<QvoOperationOptions>& options,
                                const std::shared_ptr<std::string>& uuid) {
  open(ctx, fs, path, overwrite ? 3 : 1, permission, createParent, replication, blockSize, options, uuid);
}

// Validates the arguments, fills in defaults, gets a file status by append or create, and builds
// the implementation that fits it. Each early return leaves its reason in ctx, and outputStream is
// assigned only after a usable file status is there.
void QvfsFileOutputStream::open(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                const std::shared_ptr<QvfsStoreSystem>& fs, const std::shared_ptr<std::string>& path,
                                int32_t flag, int16_t permission, bool createParent, int32_t replication,
                                int64_t blockSize, const std::shared_ptr<QvoOperationOptions>& options,
                                const std::shared_ptr<std::string>& uuid) {
  auto& d = *_impl;
  std::lock_guard<std::mutex> lock(d.mutex);
  // Zero is allowed for replication and blockSize and stands for the configured default, filled in
  // below.
  if (!path || path->empty() || replication < 0 || blockSize < 0) {
    ctx->setQvfsStatus(QvfsStatus::InvalidArgument("Invalid parameter."));
    return;
  }
  auto context = fs ? fs->getQvfsStoreContext() : nullptr;
  if (!context || !context->isInited()) {
    ctx->setQvfsStatus(QvfsStatus::IOError("WykeFileSystem: not connected."));
    return;
  }
  d.uuid = uuid;
  d.config = context->getConfig();
  d.httpOptions = context->getQvfsHttpOptions(options, false);
  const bool forceDelta = d.config->isWykeEnableDelta();
  // Has to come before the check and before d.flag is stored: with delta enabled in the
  // configuration, randomWritable then accepts positional writes the caller did not ask for in the
  // flag.
  if (forceDelta) flag |= kRandomWrite;
  if (!isAcceptedFlag(flag)) {
    ctx->setQvfsStatus(QvfsStatus::InvalidArgument("Invalid flag." + std::to_string(flag)));
    return;
  }
  d.flag = flag;
  if (replication == 0) replication = d.config->getDefaultReplica();
  if (blockSize == 0) blockSize = d.config->getDefaultBlockSize();
  d.flushInterval = d.config->getWykeFlushInterval();
  d.lastFlushTime = nowMs();
  auto standard = QvfsUrl::getStandardPath(ctx, path);
  // The path may come back null without an error; that is turned into one here, as the path is
  // dereferenced below.
  if (!ctx->isOk() || !standard) {
    if (ctx->isOk()) ctx->setQvfsStatus(QvfsStatus::InvalidArgument("Invalid path " + *path));
    LOG(WARNING) << "Failed to standarize path for " << *path << ", err " << ctx->getQvfsStatus()->toString();
    return;
  }
  VLOG(99) << "Open file " << *standard << " for " << ((flag & kAppend) ? "append" : "write") << ", replication "
           << replication << ", block size " << blockSize << ", flush interval " << d.flushInterval
           << ", forceDelta " << (forceDelta ? 1 : 0);
  if (flag & kAppend) {
    d.tryInitAppend(ctx, standard);
    if (!ctx->isOk()) {
      // Only a missing file combined with the create bit goes on to the create call; other append
      // errors end the open.
      if (ctx->getQvfsStatus()->code() != QVFS_FILE_NOT_FOUND || !(flag & kCreate)) return;
    }
  }
  // Drops the not-found error of the append attempt, which the checks after the create call would
  // otherwise take for a failed create.
  ctx->clear();
  if (!d.appendMode) {
    QvfsCreateFileCall call(d.httpOptions);
    call.setPath(standard);
    call.setBlockSize(blockSize);
    call.setFlag(flag);
    call.setCreateParent(createParent);
    call.setReplication(replication);
    call.setPermission(permission);
    call.execute(ctx);
    if (ctx->isOk() && !call.getResponse()->getFileStatus()) {
      ctx->setQvfsStatus(QvfsStatus::IOError("No file status for " + *standard));
    }
    if (!ctx->isOk()) {
      LOG(WARNING) << "Failed to create outputstream for " << *path << ", err " << ctx->getQvfsStatus()->toString();
      return;
    }
    d.fileStatus = call.getResponse()->getFileStatus();
  }
  // The file's own status decides, not the configuration: generation 0 gives the plain stream, 3
  // the delta stream, and -1 is refused.
  const int64_t generation = d.fileStatus->getDeltaGeneration();
  if (generation < 0) {
    ctx->setQvfsStatus(QvfsStatus::InvalidArgument("Invalid generation " + std::to_string(generation)));
    return;
  }
  if (generation > 0) {
    d.outputStream = std::make_shared<QvfsDeltaFileOutputStreamImpl>();
  } else {
    d.outputStream = std::make_shared<QvfsFileOutputStreamImpl>();
  }
  d.outputStream->open(ctx, fs, standard, d.fileStatus, flag, permission, createParent, replication, blockSize,
                       options);
  // Must follow the implementation's open, because it replaces the values set there with those of
  // the existing file, such as its length and block size.
  if (ctx->isOk() && d.appendMode) d.outputStream->initAppend(ctx, standard, d.fileStatus, d.lastBlock);
}

// Adds bytes at the end of the stream and then checks the flush interval. The length is checked
// before locking, as that needs no shared state.
void QvfsFileOutputStream::append(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const char* data, int64_t length) {
  if (negative(ctx, "Size", length)) return;
  auto& d = *_impl;
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.usable(ctx)) return;
  d.outputStream->append(ctx, data, length);
  d.flushByTime(ctx);
}

void QvfsFileOutputStream::write(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, int64_t position, const char* data,
                                 int64_t length) {
  if (negative(ctx, "Position", position) || negative(ctx, "Size", length)) return;
  auto& d = *_impl;
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.randomWritable(ctx)) return;
  d.outputStream->write(ctx, position, data, length);
  // Returning here keeps the timed flush from running on a ctx that already holds the write's
  // error.
  if (!ctx->isOk()) {
    LOG(WARNING) << "Failed to write, due to " << ctx->getQvfsStatus()->toString();
    return;
  }
  d.flushByTime(ctx);
}

void QvfsFileOutputStream::seek(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, int64_t position) {
  if (negative(ctx, "Position", position)) return;
  auto& d = *_impl;
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.randomWritable(ctx)) return;
  d.outputStream->seek(ctx, position);
  if (!ctx->isOk()) LOG(WARNING) << "Failed to seek, due to " << ctx->getQvfsStatus()->toString();
}

// Flushes whatever the interval says and restarts it.
void QvfsFileOutputStream::flush(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  if (!_impl->usable(ctx)) return;
  _impl->doFlush(ctx);
}

void QvfsFileOutputStream::tell(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, int64_t& position) {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  // On refusal position keeps the caller's value; QvfsWriter::tell relies on this for its 0.
  if (!_impl->usable(ctx)) return;
  _impl->outputStream->tell(ctx, position);
}

// Does not touch lastFlushTime, so a sync does not put off the next timed flush.
void QvfsFileOutputStream::sync(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  if (!_impl->usable(ctx)) return;
  _impl->outputStream->sync(ctx);
  _impl->keepFailure(ctx);
}

void QvfsFileOutputStream::close(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  // Does not go through usable, since a stream with a stored failure must still close its
  // implementation.
  if (!_impl->outputStream) {
    notOpened(ctx);
    return;
  }
  if (!_impl->failure->isOk()) {
    // The implementation holds the failure too (or is closed already): its close completes
    // nothing but ends the file's lease renewal. The stream's own failure is reported.
    _impl->outputStream->close(ctx);
    // Set after the implementation's close so that the first failure replaces whatever that close
    // left in ctx.
    ctx->setQvfsStatus(_impl->failure);
    return;
  }
  _impl->outputStream->close(ctx);
  _impl->keepFailure(ctx);
  // outputStream is kept, so later calls still reach the implementation, which answers as a closed
  // stream.
  if (ctx->isOk()) _impl->closed = true;
}

namespace {
// The SDK's context seen as the file system's; a context of another store is refused.
std::shared_ptr<QvfsStoreHandleCtx> fsCtx(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  // A null ctx also gives null, but there is nowhere to put an error, so the calling operation
  // does nothing.
  auto out = std::dynamic_pointer_cast<QvfsStoreHandleCtx>(ctx);
  if (!out && ctx) ctx->setError(QVFS_INVALID_ARGUMENT, "Not a file-system handle context");
  return out;
}
}  // namespace

// The stream is used without a null check and must not be null. It is shared, and destroying the
// writer does not call close on it.
QvfsWriter::QvfsWriter(std::shared_ptr<QvfsFileOutputStream> stream) : _stream(std::move(stream)) {}
QvfsWriter::~QvfsWriter() = default;

// Without an offset the bytes go to the stream's end through append, which works without the
// random-write flag; the overload with an offset needs that flag.
void QvfsWriter::write(std::shared_ptr<QvoStoreHandleCtx> ctx, const char* buffer, int64_t length) {
  if (auto c = fsCtx(ctx)) _stream->append(c, buffer, length);
}

void QvfsWriter::seek(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t position) {
  if (auto c = fsCtx(ctx)) _stream->seek(c, position);
}

void QvfsWriter::write(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t offset, const char* buffer, int64_t length) {
  if (auto c = fsCtx(ctx)) _stream->write(c, offset, buffer, length);
}

void QvfsWriter::directUpload(std::shared_ptr<QvoStoreHandleCtx> ctx, const char*, int64_t) {
  if (auto c = fsCtx(ctx)) c->setQvfsStatus(QvfsStatus::NotSupported("directUpload Not support"));
}

void QvfsWriter::flush(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  if (auto c = fsCtx(ctx)) _stream->flush(c);
}

// The bool has no effect here.
void QvfsWriter::close(std::shared_ptr<QvoStoreHandleCtx> ctx, bool) {
  if (auto c = fsCtx(ctx)) _stream->close(c);
}

void QvfsWriter::cleanUp() {}

int64_t QvfsWriter::tell(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  // Also the answer when the call fails, so a caller has to look at ctx to tell a failure from an
  // empty file.
  int64_t position = 0;
  if (auto c = fsCtx(ctx)) _stream->tell(c, position);
  return position;
}
