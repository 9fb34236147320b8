#include "readwrite/qvfsx_writer_impl.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "client/qvfsx_cache_engine.h"
#include "client/qvfsx_client_backend_service.h"
#include "client/qvfsx_client_main.h"
#include "client/qvfsx_store_config.h"
#include "common/qvfsx_blocklet_conf.h"
#include "common/qvfsx_cache_write_request.h"
#include "common/qvfsx_error_code_parser.h"
#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_util.h"
#include "common/qvfsx_write_cache_context.h"
#include "core/qvo_finalize_reply_result.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_options.h"
#include "core/qvo_page.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/fs/qvfsx_client_register_upload_id_call.h"
#include "corecall/qvfsx_blocklet_writer_finalize_call.h"
#include "corecall/qvfsx_blocklet_writer_flush_call.h"
#include "corecall/qvfsx_blocklet_writer_seek_call.h"
#include "corecall/qvfsx_blocklet_writer_write_call.h"
#include "filestore/qvfsx_file_store_conf.h"
#include "format/qvfsx_path.h"
#include "qvfsx_backend_writer_support.h"
#include "readwrite/qvfsx_client_hdfs_writer.h"
#include "readwrite/qvfsx_client_local_writer.h"
#include "readwrite/qvfsx_client_object_writer.h"
#include "readwrite/qvfsx_write_context.h"
#include "replica/qvfsx_on_write_cache_writer.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
using Code = QvfsxErrorCode;

constexpr const char* kNoContext = "Client writer context is nullptr.";
constexpr const char* kNotInitialized = "Writer is not initialized.";
constexpr const char* kAsyncRefused = "WRITE_ASYNC not supported";
constexpr const char* kCacheFailed = "write cache failed";
constexpr const char* kCloseCast = "Cannot cast to object writer, close with complete file not supported";
constexpr const char* kReplyCast = "Cannot cast to object writer, getFinalizeReply not supported";
// Local replica policies of the write cache context.
constexpr int32_t kWriteThroughReplica = 1;
constexpr int32_t kCacheOnlyReplica = 2;

StrPtr str(const std::string& s) { return std::make_shared<std::string>(s); }

int policyNumber(QvfsxWritePolicy p) { return static_cast<int>(p); }

// Where the written bytes go under a policy.
bool toBackend(QvfsxWritePolicy p) {
  return p == QvfsxWritePolicy::WRITE_AROUND || p == QvfsxWritePolicy::WRITE_THROUGH;
}
bool toCache(QvfsxWritePolicy p) { return p == QvfsxWritePolicy::WRITE_THROUGH || p == QvfsxWritePolicy::CACHE_ONLY; }

// A call a backend writer left uncompleted would hang its waiter: complete it with an error.
void ensureCompleted(QvfsxInProcessCall& call) {
  if (call.isCompleted()) return;
  LOG(WARNING) << "Bug: backend writer returned without completing call " << call.getCallId();
  call.processError(Code::kIoError, str("Bug: backend writer did not complete the call"));
}

// A write at least this large has its copy into the blocklet buffers made on a thread of its own
// while the backend takes the same bytes.
constexpr int64_t kCopyAsideBytes = 256 * 1024;

// Runs one job at a time on a thread of its own while the caller does other work. A job the
// thread has not begun by the time the caller needs it done is taken back and run by the caller,
// so a busy machine costs no more than doing it in line.
class AsideRunner {
 public:
  AsideRunner() = default;
  AsideRunner(const AsideRunner&) = delete;
  AsideRunner& operator=(const AsideRunner&) = delete;
  ~AsideRunner() { stop(); }

  // Hands `job` to the thread (started with the first job); false, with the job not taken, when
  // no thread can be had.
  bool post(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(_mu);
    if (!_thread.joinable()) {
      try {
        _thread = std::thread([this] { run(); });
      } catch (const std::system_error& e) {
        LOG(WARNING) << "No thread to copy written bytes aside (" << e.what() << "), copying in line";
        return false;
      }
    }
    _job = std::move(job);
    _state = State::kPosted;
    _changed.notify_all();
    return true;
  }

  // Returns once the job posted last has run, here when the thread has not begun it.
  void finish() {
    std::unique_lock<std::mutex> lock(_mu);
    if (_state == State::kPosted) {
      auto job = std::move(_job);
      _state = State::kIdle;
      lock.unlock();
      job();
      return;
    }
    _changed.wait(lock, [this] { return _state == State::kIdle; });
  }

  // Ends the thread; called with no job posted.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(_mu);
      _stopping = true;
    }
    _changed.notify_all();
    if (_thread.joinable()) _thread.join();
    std::lock_guard<std::mutex> lock(_mu);
    _stopping = false;
  }

 private:
  enum class State { kIdle, kPosted, kRunning };

  void run() {
    std::unique_lock<std::mutex> lock(_mu);
    for (;;) {
      _changed.wait(lock, [this] { return _stopping || _state == State::kPosted; });
      if (_stopping) return;
      _state = State::kRunning;
      auto job = std::move(_job);
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      _state = State::kIdle;
      _changed.notify_all();
    }
  }

  std::mutex _mu;
  std::condition_variable _changed;
  std::function<void()> _job;
  State _state = State::kIdle;
  bool _stopping = false;
  std::thread _thread;
};

}  // namespace

struct QvfsxWriterImpl::Impl {
  std::shared_ptr<QvfsxClientMain> runtime;
  std::shared_ptr<QvfsxWriteContext> context;
  std::shared_ptr<QvfsxClientAbstractWriter> backend;
  std::shared_ptr<QvfsxOnWriteCacheWriter> cacheWriter;
  std::shared_ptr<QvfsxWriteCacheContext> cacheContext;
  int64_t writePosition = 0;
  int64_t cachedPosition = 0;
  // Bytes of the blocklet at the cached position received so far: fewer than one blocklet
  // between requests. They are copied straight into that blocklet's I/O buffer.
  int64_t bufferedBytes = 0;
  uint64_t blockletSize = 0;
  std::shared_ptr<QvoIOBuffer> blockletBuffer;
  // The blocklet at the cached position could not be buffered (write-through skips it).
  bool skipBlocklet = false;
  // The bytes of one write copied into the buffers of the blocklets they fall in, before the cut
  // takes them: one piece per blocklet touched, in order.
  struct Piece {
    std::shared_ptr<QvoIOBuffer> buffer;  // null when not copied
    int64_t take = 0;
    bool failed = false;  // the buffer could not be had or filled
  };
  std::vector<Piece> staged;
  AsideRunner aside;
  StrPtr fileId;
  QvfsxWritePolicy policy = QvfsxWritePolicy::WRITE_AROUND;
  // init succeeded.
  bool ready = false;
  // The first failure that ended the writer (0 while it works): every later write, flush and
  // close reports it.
  int32_t failCode = 0;
  StrPtr failMessage;

  const char* fileName() const {
    const auto& file = context ? context->getFileletStatus() : nullptr;
    return QvoStrUtil::toPrint(file ? file->getName() : nullptr);
  }

  void fail(int32_t code, const StrPtr& message) {
    if (failCode != 0) return;
    failCode = code;
    failMessage = message ? message : str("");
  }
  bool failed() const { return failCode != 0; }
  void refuseFailed(QvfsxClientCallBase& call) const { call.processError(failCode, failMessage); }

  // Refuses a writer whose init did not succeed and what the policy does not serve; true when
  // the call was completed here.
  template <typename Call>
  bool refused(Call& call, const char* notSupported) {
    if (!ready) {
      qvfsx_backend_writer::refuse(call, Code::kNotInitialized, kNotInitialized);
      return true;
    }
    if (policy == QvfsxWritePolicy::WRITE_ASYNC) {
      qvfsx_backend_writer::refuse(call, Code::kNotSupported, kAsyncRefused);
      return true;
    }
    if (notSupported) {
      qvfsx_backend_writer::refuse(call, Code::kNotSupported, notSupported);
      return true;
    }
    return false;
  }

  bool noBackend(QvfsxClientCallBase& call) const {
    if (backend) return false;
    qvfsx_backend_writer::refuse(call, Code::kNotInitialized, kNotInitialized);
    return true;
  }

  // Hands the call to the backend writer's operation `op`, unless the policy refuses it
  // (`notSupported`) or the writer has failed.
  template <typename Call, typename Op>
  void toBackendWriter(const std::shared_ptr<Call>& call, const char* notSupported, Op op) {
    if (refused(*call, notSupported)) return;
    if (failed()) return refuseFailed(*call);
    if (noBackend(*call)) return;
    op(*backend, call);
    ensureCompleted(*call);
  }

  StrPtr blockletIdAt(int64_t position) const {
    return QvfsxUtil::getBlockletId(fileId, static_cast<int32_t>(static_cast<uint64_t>(position) / blockletSize));
  }
  StrPtr blockletId() const { return blockletIdAt(cachedPosition); }

  // Appends to `buffer`, or to a new blocklet buffer when it is null, the bytes that start at file
  // position `at`; the buffer, or null (WARNING) when it could not be had or filled.
  std::shared_ptr<QvoIOBuffer> fill(std::shared_ptr<QvoIOBuffer> buffer, int64_t at, const char* data,
                                    int64_t n) const {
    auto ctx = std::make_shared<QvoHandleCtx>();
    if (!buffer) {
      auto options = std::make_shared<QvoOptions>();
      options->setInt32(QVO_IO_BUFFER_INIT_STATE, QvoPage::covertStateToInt8(QvoPage::UPLOADING));
      // Every byte handed over is written first; none is read past them.
      options->setBool(QVO_IO_BUFFER_OVERWRITTEN_WHOLE, true);
      buffer = QvoStoreCore::getInstance().getIOBufferService()->acquire(ctx, static_cast<int64_t>(blockletSize),
                                                                         options);
    }
    if (buffer && ctx->isOk()) buffer->write(ctx, data, n);
    if (buffer && ctx->isOk()) return buffer;
    LOG(WARNING) << "Failed to write buffer for " << fileName() << " with blockletId "
                 << QvoStrUtil::toPrint(blockletIdAt(at));
    return nullptr;
  }

  // Copies the bytes of one write into the buffers of the blocklets they fall in (the current
  // one, then new ones), as `staged` pieces; the cut itself is left alone, so this may run on
  // another thread while the writer's own waits. Under cache-only a failed piece is the last.
  void stage(const char* data, int64_t n) {
    staged.clear();
    const auto B = static_cast<int64_t>(blockletSize);
    int64_t filled = bufferedBytes;
    auto current = blockletBuffer;
    bool skip = skipBlocklet;
    for (int64_t off = 0; off < n;) {
      Piece p;
      p.take = std::min(n - off, B - filled);
      if (!skip) {
        p.buffer = fill(current, cachedPosition + bufferedBytes + off, data + off, p.take);
        p.failed = !p.buffer;
        skip = p.failed;
      }
      staged.push_back(p);
      if (p.failed && policy == QvfsxWritePolicy::CACHE_ONLY) return;
      filled += p.take;
      off += p.take;
      if (filled == B) {
        filled = 0;
        current.reset();
        skip = false;
      } else {
        current = p.buffer;
      }
    }
  }

  // Takes the staged pieces into the cut and hands every blocklet they complete to the cache
  // writer. -1 when a blocklet failed under cache-only: the failed blocklet stays buffered, the
  // bytes after it are not taken.
  int commitStaged() {
    const auto B = static_cast<int64_t>(blockletSize);
    for (const auto& p : staged) {
      if (p.failed) {
        blockletBuffer.reset();
        if (policy == QvfsxWritePolicy::CACHE_ONLY) return -1;
        skipBlocklet = true;
      } else if (p.buffer) {
        blockletBuffer = p.buffer;
      }
      bufferedBytes += p.take;
      if (bufferedBytes == B && handOver("Complete write cache for ") != 0) return -1;
    }
    if (bufferedBytes > 0) VLOG(99) << "Remaining buffer size " << bufferedBytes;
    return 0;
  }

  // Hands the buffered blocklet (`bufferedBytes` bytes) to the cache writer. A failure ends the
  // cut under cache-only (-1, the buffer kept); under write-through the blocklet is skipped.
  // Otherwise the cached position moves on.
  int handOver(const char* completeLine) {
    const auto id = blockletId();
    const int64_t length = bufferedBytes;
    int rc = skipBlocklet ? -1 : 0;
    if (rc == 0) {
      VLOG(99) << "Start to write cache with " << QvoStrUtil::toPrint(id) << " buf size " << length;
      auto request = std::make_shared<QvfsxCacheWriteRequest>();
      request->blockletId = id;
      request->length = length;
      request->buffer = blockletBuffer;
      request->offset = 0;
      request->endOfBlocklet = true;
      if (!cacheWriter || cacheWriter->write(request) != 0) {
        LOG(WARNING) << "Failed to write cache for " << fileName() << " with blockletId " << QvoStrUtil::toPrint(id);
        rc = -1;
      }
    }
    if (rc != 0 && policy == QvfsxWritePolicy::CACHE_ONLY) return -1;
    LOG(INFO) << completeLine << fileName() << " with blockletId " << QvoStrUtil::toPrint(id) << " length " << length;
    blockletBuffer.reset();
    skipBlocklet = false;
    bufferedBytes = 0;
    cachedPosition += length;
    return 0;
  }

  // Buffers the bytes and hands every blocklet they complete to the cache writer (commitStaged).
  int cacheBytes(const char* data, int64_t n) {
    stage(data, n);
    const int rc = commitStaged();
    staged.clear();
    return rc;
  }

  // The cache part of a close: the last partial blocklet (unless the writer failed), then the
  // cache writer's close. -1 when either failed. A cache-only file that failed or misses its last
  // blocklet is not stored: its cache writer is dropped unclosed, so no blocklet is reported.
  int closeCache(const char* completeLine) {
    if (!toCache(policy)) return 0;
    int rc = 0;
    if (!failed() && bufferedBytes > 0 && handOver(completeLine) != 0) rc = -1;
    if (policy == QvfsxWritePolicy::CACHE_ONLY && (rc != 0 || failed())) {
      abandonCache();
      return -1;
    }
    blockletBuffer.reset();
    if (cacheWriter) {
      VLOG(99) << "close cache writer";
      if (cacheWriter->close() != 0) {
        LOG(WARNING) << "Failed to close cache writer for " << fileName();
        rc = -1;
      }
    }
    return rc;
  }

  // The cache part of a close whose file is not stored (the backend did not take it, a cache-only
  // file failed): the cache writer is cleaned up and dropped unclosed, so none of the blocklets it
  // transmitted is reported as cached.
  void abandonCache() {
    blockletBuffer.reset();
    if (!cacheWriter) return;
    VLOG(99) << "abandon cache writer";
    cacheWriter->cleanUp();
    cacheWriter.reset();
  }

  // Completes a close's call after the backend part: a cache-only close fails with 13005 when the
  // cache lost a blocklet; a writer that had failed reports its first error.
  void finishClose(QvfsxClientCallBase& call, int cacheRc) {
    if (policy == QvfsxWritePolicy::CACHE_ONLY && cacheRc != 0) fail(Code::kIoError, str(kCacheFailed));
    if (failed()) {
      refuseFailed(call);
    } else {
      call.processReply(nullptr);
    }
  }

  // Under write-through after a failure: the backend writer is closed without completing the
  // file (an object upload is not completed; the failed stream drops it), on a call of its own.
  void closeBackendUncompleted() {
    auto scratch = std::make_shared<QvfsxBlockletWriterFinalizeCall>(runtime, std::make_shared<QvfsxSimpleRequest>());
    if (auto object = std::dynamic_pointer_cast<QvfsxClientObjectWriter>(backend)) {
      object->close(scratch, false);
    } else {
      backend->close(scratch);
    }
    ensureCompleted(*scratch);
  }

  std::shared_ptr<QvfsxClientAbstractWriter> makeBackendWriter(const std::shared_ptr<QvfsxPath>& path) const {
    if (path->isHdfsPath() || path->isWykePath()) return std::make_shared<QvfsxClientHdfsWriter>(runtime);
    if (path->isObjectPath()) return std::make_shared<QvfsxClientObjectWriter>(runtime);
    if (path->isLocalPath()) return std::make_shared<QvfsxClientLocalWriter>(runtime);
    return nullptr;
  }

  // The write cache context and the cache writer; -1 when cache-only has no cache engine to
  // write to (write-through then writes the backend alone).
  int makeCacheWriter(const std::shared_ptr<QvoHandleCtx>& ctx) {
    const auto config = runtime->getClientSessionConfig();
    auto dirs = std::make_shared<QvfsxWriteCacheContext::Dirs>();
    int32_t maxPending = 10;
    bool random = false;
    bool rdma = false;
    if (config) {
      *dirs = config->getDataDirs();
      maxPending = config->getMaxPendingFlushBlocklets();
      random = config->chooseRandomCacheNode();
      rdma = config->isStorageUseRdma() && config->isNamespaceUseRdma();
    }
    cacheContext = std::make_shared<QvfsxWriteCacheContext>(
        context->getFileletStatus(), context->getHeader(), runtime->getClient(),
        policy == QvfsxWritePolicy::WRITE_THROUGH ? kWriteThroughReplica : kCacheOnlyReplica, false, std::move(dirs),
        context->getBackendPath(), maxPending, context->getReplica(), random, rdma);
    if (auto engine = runtime->getCacheConnector()) cacheWriter = engine->createOnWriteCacheWriter(cacheContext);
    if (!cacheWriter) {
      LOG(WARNING) << "No cache writer for " << fileName() << ", policy " << policyNumber(policy);
      if (policy == QvfsxWritePolicy::CACHE_ONLY) {
        ctx->setError(Code::kNotInitialized, "No cache engine for cache-only write of " + std::string(fileName()));
        return -1;
      }
      return 0;
    }
    // A writer that found no nodes asks again on its first blocklet.
    cacheWriter->init();
    return 0;
  }
};

QvfsxWriterImpl::QvfsxWriterImpl(std::shared_ptr<QvfsxClientMain> runtime) : _impl(std::make_unique<Impl>()) {
  _impl->runtime = std::move(runtime);
}

QvfsxWriterImpl::~QvfsxWriterImpl() { cleanUp(); }

int QvfsxWriterImpl::init(const std::shared_ptr<QvfsxWriteContext>& context, const std::shared_ptr<QvoHandleCtx>& ctx) {
  auto& impl = *_impl;
  impl.context = context;
  auto status = ctx ? ctx : std::make_shared<QvoHandleCtx>();
  if (!context) {
    LOG(WARNING) << kNoContext;
    status->setError(Code::kInvalidPath, kNoContext);
    return -1;
  }
  const auto backendService = impl.runtime ? impl.runtime->getBackendService() : nullptr;
  if (!backendService) {
    status->setError(Code::kNotInitialized, "Client runtime has no backend service.");
    return -1;
  }
  impl.policy = context->getWritePolicy();
  std::shared_ptr<QvfsxFileStoreOpContext> opContext;
  const auto path = backendService->formatCacheModeUrl(context->getPath(), context->getHeader(), opContext);
  const std::string pathText = path ? path->toString() : QvoStrUtil::toPrint(context->getPath());
  if (path) context->setBackendPath(str(pathText));
  VLOG(99) << "Start to init writer for path " << QvoStrUtil::toPrint(context->getPath()) << ", backend "
           << QvoStrUtil::toPrint(context->getBackendPath());
  if (path) {
    const auto conf = backendService->getFileStoreConf();
    if (conf && conf->checkWykeBucket(path)) path->setWykePathFlag();
  }
  auto backend = path ? impl.makeBackendWriter(path) : nullptr;
  if (!backend) {
    LOG(WARNING) << "Unsupported path for write " << pathText;
    status->setError(Code::kInvalidPath, "Unsupported path for write " + pathText);
    return -1;
  }
  if (toCache(impl.policy) && impl.makeCacheWriter(status) != 0) return -1;
  impl.fileId = context->getTmpInodeId();
  impl.blockletSize = QvfsxBlockletConf::getGlobalConf()->getBlockletSize();
  // Bytes that go only to the cache (or nowhere) make no backend stream: a local file opened to
  // be replaced keeps its bytes, no object upload is started.
  if (toBackend(impl.policy)) {
    impl.backend = std::move(backend);
    auto backendCtx = status;
    if (impl.backend->init(context, backendCtx) != 0) {
      // The backend may report on a context of its own: its code is the writer's.
      if (backendCtx && backendCtx != status && !backendCtx->isOk()) {
        status->setError(backendCtx->getErrCode(), backendCtx->getErrMsg());
      }
      return -1;
    }
  }
  impl.ready = true;
  return 0;
}

void QvfsxWriterImpl::write(const std::shared_ptr<QvfsxBlockletWriterWriteCall>& call) {
  auto& impl = *_impl;
  if (impl.refused(*call, nullptr)) return;
  if (impl.failed()) return impl.refuseFailed(*call);
  char* data = nullptr;
  int64_t n = 0;
  qvfsx_backend_writer::bufferOf(*call, &data, &n);
  if (n < 0 || (n > 0 && data == nullptr)) {
    return qvfsx_backend_writer::refuse(*call, Code::kInvalidArgument, "Invalid write buffer.");
  }
  if (toBackend(impl.policy)) {
    if (impl.noBackend(*call)) return;
    const bool cached = impl.policy == QvfsxWritePolicy::WRITE_THROUGH && impl.cacheWriter;
    // A large write's copy into the blocklet buffers is made aside while the backend takes the
    // bytes; the cut takes it only once the backend has them.
    const bool aside = cached && n >= kCopyAsideBytes && impl.aside.post([&impl, data, n] { impl.stage(data, n); });
    impl.backend->write(call);
    ensureCompleted(*call);
    if (aside) impl.aside.finish();
    if (!call->isSuccess()) {
      impl.staged.clear();
      // The file now misses these bytes: nothing after them may be cached or reported.
      if (impl.policy == QvfsxWritePolicy::WRITE_THROUGH) {
        const auto& request = call->getRequestObject();
        impl.fail(request->getErrorCode(), request->getErrorMessage());
      }
      return;
    }
    impl.writePosition += n;
    if (aside) {
      impl.commitStaged();
      impl.staged.clear();
    } else if (cached) {
      impl.cacheBytes(data, n);
    }
    return;
  }
  // Cache only.
  if (impl.cacheBytes(data, n) != 0) {
    impl.fail(Code::kIoError, str(kCacheFailed));
    return impl.refuseFailed(*call);
  }
  impl.writePosition += n;
  call->processReply(nullptr);
}

void QvfsxWriterImpl::randomWrite(const std::shared_ptr<QvfsxBlockletWriterWriteCall>& call) {
  const char* refusal = toCache(_impl->policy) ? "Current WritePolicy not support randomWrite" : nullptr;
  _impl->toBackendWriter(call, refusal, [](QvfsxClientAbstractWriter& b, const auto& c) { b.randomWrite(c); });
}

void QvfsxWriterImpl::seek(const std::shared_ptr<QvfsxBlockletWriterSeekCall>& call) {
  const char* refusal = toCache(_impl->policy) ? "Current WritePolicy not support seek" : nullptr;
  _impl->toBackendWriter(call, refusal, [](QvfsxClientAbstractWriter& b, const auto& c) { b.seek(c); });
}

void QvfsxWriterImpl::flush(const std::shared_ptr<QvfsxBlockletWriterFlushCall>& call) {
  const bool cacheOnly = _impl->policy == QvfsxWritePolicy::CACHE_ONLY;
  const char* refusal = cacheOnly ? "Current WritePolicy not support flush" : nullptr;
  _impl->toBackendWriter(call, refusal, [](QvfsxClientAbstractWriter& b, const auto& c) { b.flush(c); });
}

int64_t QvfsxWriterImpl::tell(const std::shared_ptr<QvoHandleCtx>& ctx) {
  auto& impl = *_impl;
  if (impl.policy == QvfsxWritePolicy::WRITE_AROUND && impl.backend) {
    auto c = ctx ? ctx : std::make_shared<QvoHandleCtx>();
    return impl.backend->tell(c);
  }
  return impl.writePosition;
}

void QvfsxWriterImpl::close(const std::shared_ptr<QvfsxBlockletWriterFinalizeCall>& call) {
  auto& impl = *_impl;
  VLOG(99) << "close writer, policy " << policyNumber(impl.policy);
  if (impl.refused(*call, nullptr)) return;
  if (toBackend(impl.policy)) {
    if (impl.noBackend(*call)) return;
    if (impl.failed()) {
      impl.closeBackendUncompleted();
      impl.abandonCache();
      return impl.refuseFailed(*call);
    }
    VLOG(99) << "close inner writer";
    impl.backend->close(call);
    ensureCompleted(*call);
    if (!call->isSuccess()) {
      const auto& request = call->getRequestObject();
      impl.fail(request->getErrorCode(), request->getErrorMessage());
      impl.abandonCache();
      return;
    }
    // The call is complete: the cache's outcome does not change a write-through close.
    impl.closeCache("Complete write cache for ");
    return;
  }
  impl.finishClose(*call, impl.closeCache("Complete write cache for "));
}

void QvfsxWriterImpl::close(const std::shared_ptr<QvfsxBlockletWriterFinalizeCall>& call, bool completeFile) {
  auto& impl = *_impl;
  VLOG(99) << "close writer, completeFile " << (completeFile ? 1 : 0) << " policy " << policyNumber(impl.policy);
  if (impl.refused(*call, nullptr)) return;
  if (!toBackend(impl.policy)) return impl.finishClose(*call, impl.closeCache("Complete to write cache for "));
  if (impl.noBackend(*call)) return;
  auto object = std::dynamic_pointer_cast<QvfsxClientObjectWriter>(impl.backend);
  if (!object) return qvfsx_backend_writer::refuse(*call, Code::kIoError, kCloseCast);
  if (impl.failed()) {
    impl.closeBackendUncompleted();
    impl.abandonCache();
    return impl.refuseFailed(*call);
  }
  VLOG(99) << "close object writer";
  // The object writer completes a call of its own: the registration below decides the outcome.
  auto backendCall =
      std::make_shared<QvfsxBlockletWriterFinalizeCall>(impl.runtime, std::make_shared<QvfsxSimpleRequest>());
  object->close(backendCall, completeFile);
  ensureCompleted(*backendCall);
  if (!backendCall->isSuccess()) {
    const auto& request = backendCall->getRequestObject();
    impl.fail(request->getErrorCode(), request->getErrorMessage());
    impl.abandonCache();
    return impl.refuseFailed(*call);
  }
  std::shared_ptr<QvoHandleCtx> replyCtx = std::make_shared<QvoHandleCtx>();
  auto reply = std::make_shared<QvoGetFinalizeReplyResult>();
  object->getFinalizeReply(replyCtx, reply);
  if (!replyCtx->isOk()) {
    LOG(WARNING) << "Write getFinalizeReply error with " << replyCtx->getErrCode()
                 << " msg: " << QvoStrUtil::toPrint(replyCtx->getErrMsg());
  } else {
    const auto uploadId = reply ? reply->getUploadId() : nullptr;
    VLOG(99) << "getFinalizeReply, uploadId " << QvoStrUtil::toPrint(uploadId);
    if (!QvfsxClientRegisterUploadIdCall::registerUpload(impl.runtime, uploadId, impl.fileId,
                                                         impl.context->getHeader())) {
      // An open upload the namespace does not know of can never be completed.
      impl.fail(Code::kIoError, str("Failed to register uploadId " + std::string(QvoStrUtil::toPrint(uploadId)) +
                                    " with inodeId " + QvoStrUtil::toPrint(impl.fileId)));
      impl.abandonCache();
      return impl.refuseFailed(*call);
    }
  }
  impl.closeCache("Complete to write cache for ");
  call->processReply(nullptr);
}

bool QvfsxWriterImpl::isFlushEnabled() { return _impl->backend && _impl->backend->isFlushEnabled(); }

void QvfsxWriterImpl::getFinalizeReply(const std::shared_ptr<QvoHandleCtx>& ctx,
                                       std::shared_ptr<QvoGetFinalizeReplyResult>& result) {
  auto c = ctx ? ctx : std::make_shared<QvoHandleCtx>();
  if (auto object = std::dynamic_pointer_cast<QvfsxClientObjectWriter>(_impl->backend)) {
    return object->getFinalizeReply(c, result);
  }
  c->setError(Code::kIoError, kReplyCast);
}

void QvfsxWriterImpl::cleanUp() {
  auto& impl = *_impl;
  impl.aside.stop();
  if (impl.backend) {
    impl.backend->cleanUp();
    impl.backend.reset();
  }
  if (impl.cacheWriter) {
    impl.cacheWriter->cleanUp();
    impl.cacheWriter.reset();
  }
}

const std::shared_ptr<QvfsxWriteContext>& QvfsxWriterImpl::getWriteContext() const { return _impl->context; }
const std::shared_ptr<QvfsxClientAbstractWriter>& QvfsxWriterImpl::getBackendWriter() const { return _impl->backend; }
const std::shared_ptr<QvfsxOnWriteCacheWriter>& QvfsxWriterImpl::getCacheWriter() const { return _impl->cacheWriter; }
const std::shared_ptr<QvfsxWriteCacheContext>& QvfsxWriterImpl::getWriteCacheContext() const {
  return _impl->cacheContext;
}
int64_t QvfsxWriterImpl::getWritePosition() const { return _impl->writePosition; }
int64_t QvfsxWriterImpl::getCachedPosition() const { return _impl->cachedPosition; }
int64_t QvfsxWriterImpl::getBufferedBytes() const { return _impl->bufferedBytes; }
