/*
 * Uploads the parts of a multipart upload and lets a writer wait for them. QvdcUploadTaskGroup
 * creates one QvdcUploadTask per submitted part and starts it through the coroutine controller, on
 * a thread pool, or on the calling thread when too many parts stay open for too long. The task
 * resolves the target, takes its body from a memory block or a local file, sends it and keeps the
 * part number, size and ETag. Results flow back through the group's finished entries and failure
 * flag, and through a signal per task. Submit the parts first, then call waitForTasksComplete or
 * drain.
 */
#include "core/io/qvdc_upload_task.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/io/qvdc_abstract_writer.h"
#include "core/io/qvdc_blocklet.h"
#include "core/object/call/qvdc_get_object_inner_call.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/qvcom_coroutine_controller.h"
#include "core/qvcom_file_util.h"
#include "core/qvcom_fixed_thread_pool.h"
#include "core/qvcom_resource_manager.h"
#include "core/qvcom_util.h"
#include "core/qvdc_url.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_object_records.h"
#include "core/qvo_options.h"
#include "core/qvo_page.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "runtime/coro/io_context_pool.h"
#include "runtime/coro/sync_await.h"

namespace {

std::atomic<int64_t> gWaitLogCount{0};

const char* pr(const std::shared_ptr<std::string>& s) { return QvoStrUtil::toPrint(s); }

bool endsWithDummyFile(const std::shared_ptr<std::string>& path) {
  static const std::string suffix = ".dummyfile";
  return path && path->size() >= suffix.size() &&
         path->compare(path->size() - suffix.size(), suffix.size(), suffix) == 0;
}

void countUploadPart(const std::shared_ptr<std::string>& uuid) {
  auto metrics = QvoStoreCore::getInstance().getMetricsService();
  if (metrics->getMetricsLevel() >= 3) {
    metrics->incCounter(QvoMetricsType::DYNAMIC, "tarvosdk_stream_uploadPart_count",
                        {uuid ? *uuid : std::string()}, 1);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Task

QvdcUploadTask::QvdcUploadTask(std::shared_ptr<QvdcObjectHttpOptions> options,
                               std::shared_ptr<QvdcUploadDataBlock> block, int32_t localFileOffset,
                               bool deleteLocalFile, int32_t partNum, int64_t length, StrPtr uploadId,
                               int64_t largePartThreshold, const std::shared_ptr<QvdcUploadTaskGroup>& group,
                               StrPtr uuid)
    : _group(group),
      _options(std::move(options)),
      _localPartFile(block ? block->getLocalPartFile() : nullptr),
      _block(std::move(block)),
      _localFileOffset(localFileOffset),
      _deleteLocalFile(deleteLocalFile),
      _partNum(partNum),
      _length(length),
      _largePartThreshold(largePartThreshold),
      _uploadId(std::move(uploadId)),
      _uuid(std::move(uuid)) {}

QvdcUploadTask::~QvdcUploadTask() = default;

// Blocks the calling thread until the coroutine has run to its end, unlike the async path, which
// starts asyncDoRun on an I/O executor.
void QvdcUploadTask::doRun() { qvrt::coro::syncAwait(asyncDoRun()); }

void QvdcUploadTask::signal() {
  {
    // The flag changes under the mutex so that a waiter between testing it and going to sleep
    // cannot miss the notification.
    std::lock_guard<std::mutex> lock(_waitMutex);
    _signalled = true;
  }
  _waitCond.notify_all();
}

// Returns true on a timeout and false once signalled. The predicate covers spurious wakeups and a
// signal sent before the wait began, in which case it returns at once.
bool QvdcUploadTask::waitFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(_waitMutex);
  return !_waitCond.wait_for(lock, timeout, [this] { return _signalled; });
}

// Publishes the end of a part. The signal comes last, so a waiter woken by it finds the finished
// entry and the failure flag already set; the caller must store the error or the part info
// beforehand.
void QvdcUploadTask::finish(bool success, const std::shared_ptr<QvdcUploadTaskGroup>& group) {
  _finished.store(true, std::memory_order_release);
  group->getFinishedTasks().insert(_partNum, true);
  if (!success) group->setFailureFlag(true);
  signal();
}

void QvdcUploadTask::fail(int32_t code, const std::string& message, const std::shared_ptr<QvdcUploadTaskGroup>& group) {
  _errCode = code;
  _errMsg = std::make_shared<std::string>(message);
  finish(false, group);
}

qvrt::coro::Lazy<void> QvdcUploadTask::asyncDoRun() {
  // The group owns its tasks through _tasks, so the task holds it weakly to avoid a cycle. The
  // locked pointer keeps the group alive for the whole upload.
  auto group = _group.lock();
  if (!group) {
    LOG(INFO) << "Task group has already been released, just abort this task";
    _errCode = 4000;
    _errMsg = std::make_shared<std::string>("Task group has already been released");
    // Without a group there is nothing to record in, so finish is skipped: _finished stays false,
    // and only the error fields and the signal tell the outcome.
    signal();
    co_return;
  }
  // A writer waits on every part: whatever a part throws must end it as a failure.
  std::string thrown;
  try {
    co_await upload(group);
    co_return;
  } catch (const std::exception& e) {
    thrown = e.what();
  } catch (...) {
    thrown = "unknown exception";
  }
  thrown = QvdcObjectHttpResponse::escapeControl(thrown);
  LOG(WARNING) << "Upload part " << _partNum << " of " << pr(group->getObjectPath()) << " failed with exception: "
               << thrown;
  // An exception after finish must not report the part a second time or turn a recorded result
  // into a failure.
  if (!_finished.load(std::memory_order_acquire)) fail(3005, "Upload part failed: " + thrown, group);
}

// Builds the request, chooses the body source, sends it, and ends the part through fail or finish
// on each return path. Three sources exist: an array block in memory, a disk file up to the
// inclusive threshold, and a larger disk file read by the call. The frame holds the group
// parameter, so the objectPath reference stays valid across the wait.
qvrt::coro::Lazy<void> QvdcUploadTask::upload(std::shared_ptr<QvdcUploadTaskGroup> group) {
  const StrPtr& objectPath = group->getObjectPath();
  VLOG(99) << "Upload part " << _partNum << " of " << pr(objectPath) << ", upload id " << pr(_uploadId);
  if (!_uploadId) {
    LOG(WARNING) << "Failed to upload part, uploadId could not be null.";
    fail(4000, "Failed to upload part, uploadId could not be null.", group);
    co_return;
  }
  auto url = std::make_shared<QvdcUrl>(objectPath);
  auto urlCtx = std::make_shared<QvoHandleCtx>();
  url->init(urlCtx);
  if (!urlCtx->isOk()) {
    LOG(WARNING) << "Failed to upload " << pr(_localPartFile) << " to " << pr(objectPath);
    fail(4112, "Invalid url for the path " + std::string(pr(objectPath)), group);
    co_return;
  }

  auto call = std::make_shared<QvdcUploadPartInnerCall>(_options);
  call->setBucket(url->getBucket());
  call->setObject(url->getObjectKey());
  call->setUploadId(_uploadId);
  call->setPartNum(_partNum);
  call->setEncodingType(QvoStrUtil::toPtr("url"));
  auto requestCtx = std::make_shared<QvdcStoreHandleCtx>();
  std::shared_ptr<QvoIOBuffer> buffer;       // keeps the bytes of the request alive
  std::shared_ptr<QvoPage> page;
  // Set when the call reads the file itself: the file must then exist until the request is over.
  bool deleteAfter = false;

  if (_block && _block->getUploadDataBlockType() == QVDC_ARRAY_BLOCK_TYPE) {
    VLOG(99) << "upload by QVDC_ARRAY_BLOCK_TYPE, localPartFile " << pr(_localPartFile);
    buffer = _block->getIOBuffer();
    if (!buffer) {
      fail(1000, "Failed to get ArrayBlock buffer " + std::string(pr(_localPartFile)), group);
      co_return;
    }
    auto pageCtx = std::make_shared<QvoHandleCtx>();
    page = buffer->getPage(pageCtx);
    if (!page) {
      // The pool spilled the page to its file: load it into a new buffer.
      pageCtx->clear();
      auto options = buffer->getOptions() ? buffer->getOptions() : std::make_shared<QvoOptions>();
      options->setInt32(QVO_IO_BUFFER_INIT_STATE, QvoPage::covertStateToInt8(QvoPage::UPLOADING));
      int64_t length = buffer->getLength();
      buffer = QvoStoreCore::getInstance().getIOBufferService()->acquire(pageCtx, length, options);
      if (!buffer) {
        fail(1000, "Failed to get ArrayBlock buffer " + std::string(pr(_localPartFile)), group);
        co_return;
      }
      buffer->recoveryFromLocal(pageCtx);
      if (!pageCtx->isOk()) {
        LOG(WARNING) << "Failed to recover arrayBlock";
        fail(1000, "Failed to recover ArrayBlock buffer " + std::string(pr(_localPartFile)), group);
        co_return;
      }
      page = buffer->getPage(pageCtx);
      if (!page) {
        fail(1000, QvoStrUtil::toStrAllowingEmtpy(pageCtx->getErrMsg()), group);
        co_return;
      }
    }
    auto data = page->getData();
    // The slice must fit both the recorded length and the bytes really present: offset 4 with
    // length 6 needs 10, so a buffer of 8 fails with 4116. The block's file name must also end in
    // .dummyfile.
    if (static_cast<uint64_t>(_localFileOffset + _length) > static_cast<uint64_t>(buffer->getLength()) || !data ||
        static_cast<int64_t>(data->size()) < _localFileOffset + _length || !endsWithDummyFile(_localPartFile)) {
      LOG(WARNING) << "array block not enough content " << pr(_localPartFile) << " for upload, _localFileOffset "
                   << _localFileOffset << " _length " << _length;
      fail(4116, "array block not enough content " + std::string(pr(_localPartFile)) + " for upload.", group);
      co_return;
    }
    // No copy is made: the body points into the page, which buffer and page keep alive until the
    // request ends.
    call->setBody(data->data() + _localFileOffset, static_cast<uint64_t>(_length));
  } else if (_length <= _largePartThreshold) {
    VLOG(99) << "upload by QVDC_DISK_BLOCK_TYPE, localPartFile " << pr(_localPartFile);
    if (_sendFileEnable) {
      call->setBodyWithLocalFile(_localPartFile, _length, static_cast<uint64_t>(_localFileOffset));
      deleteAfter = _deleteLocalFile;
    } else {
      QvdcBlockletReader reader;
      if (reader.open(_localPartFile) != 0) {
        // Saved at once, since logging and string building may change errno.
        int err = errno;
        LOG(WARNING) << "Failed to open local file " << pr(_localPartFile) << " for upload";
        fail(4116, "Failed to open local file " + std::string(pr(_localPartFile)) + " for upload. " + std::strerror(err),
             group);
        co_return;
      }
      auto options = std::make_shared<QvoOptions>();
      options->setInt32(QVO_IO_BUFFER_INIT_STATE, QvoPage::covertStateToInt8(QvoPage::UPLOADING));
      buffer = QvoStoreCore::getInstance().getIOBufferService()->acquire(requestCtx, _length, options);
      if (!buffer) {
        std::string text = "Failed to allocate buffer for upload local part file " + std::string(pr(_localPartFile));
        LOG(WARNING) << text;
        fail(4116, text, group);
        co_return;
      }
      if (!requestCtx->isOk()) {
        LOG(WARNING) << "Failed to update allocate buffer state";
        fail(requestCtx->getErrCode(), QvoStrUtil::toStrAllowingEmtpy(requestCtx->getErrMsg()), group);
        co_return;
      }
      auto data = buffer->getPageData(requestCtx);
      if (!data) {
        LOG(WARNING) << "Failed to get page data";
        fail(requestCtx->getErrCode(), QvoStrUtil::toStrAllowingEmtpy(requestCtx->getErrMsg()), group);
        co_return;
      }
      int64_t got = reader.read(data->data(), _localFileOffset, static_cast<uint64_t>(_length));
      // The request sends _length bytes, so after a short read the tail would not come from the
      // file; anything but a full read fails the part.
      if (got != _length) {
        LOG(WARNING) << "Failed to read local file " << pr(_localPartFile) << " for upload, request length "
                     << _length << ", result length " << got;
        reader.close();
        fail(4116, "Failed to read local file " + std::string(pr(_localPartFile)) + " for upload. ", group);
        co_return;
      }
      reader.close();
      // The bytes are in memory now, so the file can go before the request is sent; deleteAfter
      // stays false and no second deletion follows.
      if (_deleteLocalFile) QvcomFileUtil::deleteFile(_localPartFile->c_str());
      call->setBody(data->data(), static_cast<uint64_t>(_length));
    }
  } else {
    VLOG(99) << "Upload large part " << _partNum << " of " << pr(objectPath) << ", upload id " << pr(_uploadId)
             << " localpart " << pr(_localPartFile) << " length " << _length;
    if (_localFileOffset != 0) VLOG(2) << "we dont support set offset in chunk upload now!";
    call->setBodyWithLocalFile(_localPartFile, _length, 0);
    // The S3 request announces its Content-Length, which a chunked body cannot carry: there the
    // part goes from the file with its length, still without a part-sized buffer.
    call->setChunkedUpload(_options->getObjectType() != QvdcObjectType::S3);
    deleteAfter = _deleteLocalFile;
  }

  if (_block) call->setKnownBodyDigests(_block->stagedDigestsOf(_localFileOffset, _length));
  co_await call->lazyExecute(requestCtx);
  // Runs before the status is checked, so the file is removed after a failed request too.
  if (deleteAfter && _localPartFile) QvcomFileUtil::deleteFile(_localPartFile->c_str());
  countUploadPart(_uuid);
  if (!requestCtx->isOk()) {
    LOG(WARNING) << "Failed to upload " << pr(_localPartFile) << " to " << pr(objectPath);
    fail(requestCtx->getErrCode(), QvoStrUtil::toStrAllowingEmtpy(requestCtx->getErrMsg()), group);
    co_return;
  }
  auto etag = call->getResponse() ? call->getResponse()->getEtag() : nullptr;
  auto part = std::make_shared<QvoObjectPartInfo>();
  part->setPartNum(_partNum);
  part->setPartSize(_length);
  part->setPartEtag(etag);
  // Stored before finish, so whoever sees the part as finished also finds its number, size and
  // ETag.
  _objectPart = part;
  VLOG(99) << "Successfully upload part " << _partNum << " of " << pr(objectPath) << ", upload id " << pr(_uploadId)
           << ", length " << _length;
  finish(true, group);
}

// ---------------------------------------------------------------------------------------------
// Group

QvdcUploadTaskGroup::QvdcUploadTaskGroup(StrPtr objectPath, int32_t maxPendingTasks, int64_t largePartThreshold,
                                         StrPtr uuid)
    : _objectPath(std::move(objectPath)),
      _fileController(std::make_shared<QvcomCoroutineController::FileLevelController>()),
      _maxPendingTasks(maxPendingTasks),
      _largePartThreshold(largePartThreshold),
      _uuid(std::move(uuid)) {}

QvdcUploadTaskGroup::~QvdcUploadTaskGroup() = default;

// Submitted minus finished: 10 tasks with 7 finished entries leave 3. The casts make the
// subtraction signed, as unsigned sizes would wrap around below zero.
int64_t QvdcUploadTaskGroup::getUnfinishedTasks() const {
  return static_cast<int64_t>(_tasks.size()) - static_cast<int64_t>(_finishedTasks.size());
}

void QvdcUploadTaskGroup::submitTask(const std::shared_ptr<QvdcObjectHttpOptions>& options,
                                     const std::shared_ptr<QvdcUploadDataBlock>& block, int32_t partNum,
                                     int64_t length, const StrPtr& uploadId) {
  submitTask(options, block, 0, true, partNum, length, uploadId);
}

void QvdcUploadTaskGroup::submitTask(const std::shared_ptr<QvdcObjectHttpOptions>& options,
                                     const std::shared_ptr<QvdcUploadDataBlock>& block, int32_t localFileOffset,
                                     bool deleteLocalFile, int32_t partNum, int64_t length, const StrPtr& uploadId) {
  // A part number sent again must count as open until its new task ends, so the old entry goes
  // first.
  _finishedTasks.remove(partNum);
  auto task = std::make_shared<QvdcUploadTask>(options, block, localFileOffset, deleteLocalFile, partNum, length,
                                               uploadId, _largePartThreshold, shared_from_this(), _uuid);
  // Added before it starts, so that it counts as unfinished in the loop below and
  // waitForTasksComplete can find it.
  _tasks.push_back(task);
  VLOG(99) << "Submit vos upload task for part number " << partNum << ", length " << length << " largePartThreshold "
           << _largePartThreshold;
  const int64_t start = currentTimeMillis();
  // The async path hands the part over and returns; in this method _maxPendingTasks limits only
  // the thread pool path below.
  if (options && options->getUploadAsyncEnable()) {
    task->setSendFileEnable(options->getUploadSendFileEnable());
    auto controller = QvcomResourceManager::Instance().getUploadCoroutineController();
    // Started on an I/O thread: before its first wait a part builds and signs its request (a
    // digest over the whole part), which would otherwise hold up the thread that writes.
    controller->upload(task->asyncDoRun().via(qvrt::coro::globalIoContextPool().getExecutor()), task,
                       std::static_pointer_cast<QvcomCoroutineController::FileLevelController>(_fileController));
    return;
  }
  bool slept = false;
  for (;;) {
    // The new task is itself counted: with a limit of 4 and 4 others open the count is 5, so it
    // waits until one ends.
    if (getUnfinishedTasks() <= _maxPendingTasks) {
      if (slept) {
        int64_t n = gWaitLogCount.fetch_add(1);
        if (n % 5 == 0) {
          LOG(INFO) << "Unfinished upload task number exceeds max number " << _maxPendingTasks << ", waited for "
                    << (currentTimeMillis() - start) << "ms before uploading part number " << partNum;
        }
      }
      QvcomResourceManager::Instance().getUploadThreadPool()->submit(task);
      return;
    }
    // Past this time the caller uploads the part itself, which bounds the wait for a free slot but
    // blocks the caller for the length of the upload.
    if (currentTimeMillis() - start > _syncFallbackMs) {
      LOG(INFO) << "Wait for async upload timeout, will do sync upload for part number " << partNum;
      task->run();
      return;
    }
    // A finished part does not wake this loop, so the count is polled and a free slot may be
    // noticed one interval late.
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
    slept = true;
  }
}

// Waits in submission order and stops at the first timeout or error it meets, without waiting for
// later parts. The time limit holds per task, so three slow parts may take close to three times
// _waitTaskMs. The outcome is left in ctx, which stays unchanged when no error is met.
void QvdcUploadTaskGroup::waitForTasksComplete(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  for (const auto& task : _tasks) {
    if (task->getFinished()) continue;
    if (task->waitFor(std::chrono::milliseconds(_waitTaskMs))) {
      LOG(WARNING) << "Wait upload timeout for part number " << task->getPartNum();
      ctx->setError(4118, "Wait upload timeout");
      return;
    }
    // The signal comes for failures too, so the code tells whether the part succeeded.
    if (task->getErrCode() != 0) {
      LOG(WARNING) << "Task failed for part number " << task->getPartNum() << ", error "
                   << QvoStrUtil::toPrint(task->getErrMsg());
      ctx->setError(task->getErrCode(), task->getErrMsg());
      return;
    }
    VLOG(99) << "Task completed for part number " << task->getPartNum();
  }
}

// Lets open parts settle without reporting: errors and timeouts are ignored, and the loop goes on
// to the remaining tasks. A part whose time ran out may still be running on return.
void QvdcUploadTaskGroup::drain() {
  for (const auto& task : _tasks) {
    if (!task->getFinished()) task->waitFor(std::chrono::milliseconds(_waitTaskMs));
  }
}
