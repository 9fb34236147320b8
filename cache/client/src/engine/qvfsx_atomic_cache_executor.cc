/*
 * Runs an atomic cache request as a task on the namespace: INIT obtains a task id, FETCH_FILES
 * pages through the files to cache, and COMPLETE or ABORT ends the task. Each page goes through a
 * blocking batch executor before the next one is fetched. Errors are recorded in the context that
 * execute returns, while the integer results of the helpers only steer the flow. The request's
 * fields are copied into members that the helpers share, so execute must run first and by one
 * thread at a time.
 */
#include "engine/qvfsx_atomic_cache_executor.h"

#include <cstdio>

#include "core/qvo_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_cache_atomic_cache_call.h"
#include "engine/qvfsx_cache_executor_timing.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "engine/qvfsx_sync_blocklet_cache_executor.h"
#include "fbproto/qvfsx_cache_commands_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "qvfsx_batch_cache_support.h"

namespace {

using Bytes = std::shared_ptr<std::string>;

constexpr int32_t kFailed = 13006;
constexpr int32_t kNoHeader = 14120;
constexpr int64_t kMetaSyncWaitMs = 2000;

Bytes text(const char* s) { return std::make_shared<std::string>(s); }

std::shared_ptr<QvfsxSyncBlockletCacheExecutor::FileList> filesOf(
    const std::shared_ptr<QvfsxFileletStatusListProto>& list) {
  return list ? list->getFiles() : nullptr;
}

}  // namespace

QvfsxAtomicCacheExecutor::QvfsxAtomicCacheExecutor(std::shared_ptr<QvfsxDistCacheEngine> engine,
                                                   std::shared_ptr<QvfsxCltAtomicCacheRequestProto> request)
    : _engine(std::move(engine)), _request(std::move(request)) {}

void QvfsxAtomicCacheExecutor::fail(int32_t code, Bytes message) { _ctx->setError(code, std::move(message)); }

std::shared_ptr<QvoHandleCtx> QvfsxAtomicCacheExecutor::execute() {
  _ctx = std::make_shared<QvoHandleCtx>();
  if (!_request) {
    fail(kNoHeader, text("Atomic cache needs a request"));
    return _ctx;
  }
  _header = _request->getRequestHeader();
  _path = _request->getPath();
  _recursive = _request->getRecursive();
  _dataCache = _request->getDataCache();
  _loadMemory = _request->getLoadMemory();
  _replica = _request->getReplica();
  _shouldPin = _request->getShouldPin();
  _smallfile = _request->getSmallfile();
  LOG(INFO) << "Start to process atomic cache for " << QvoStrUtil::toPrint(_path) << ", recursive " << _recursive
            << ", data cache " << _dataCache << ", load memory " << _loadMemory << ", replica " << _replica;
  if (!_header) {
    // Every request of the task names its user: a request without a readable header sends none.
    LOG(WARNING) << "Failed to init atomic cache, the request has no request header";
    fail(kNoHeader, text("Atomic cache request has no request header"));
    return _ctx;
  }
  // Encoded once and reused by every command of the task; the batch executor gets the header
  // object itself.
  _headerBytes = _header->encode();
  // A failed INIT leaves no task id, so there is nothing to abort.
  if (initAtomicCache() != 0) return _ctx;
  // Without data caching the file loop is skipped and the task goes from INIT straight to
  // COMPLETE.
  if (_dataCache && cacheFiles() != 0) {
    abortAtomicCache();
    return _ctx;
  }
  completeAtomicCache();
  return _ctx;
}

// Builds one command, sends it and blocks until the call finishes. On a failed call it returns
// null and fills code and message from the call; on success it leaves both untouched, so callers
// initialise them.
std::shared_ptr<QvfsxNssAtomicCacheReplyProto> QvfsxAtomicCacheExecutor::send(QvfsxAtomicCacheCmd cmd,
                                                                              int32_t startUpdated,
                                                                              int32_t startUnchanged, int32_t& code,
                                                                              Bytes& message) {
  auto request = std::make_shared<QvfsxNssAtomicCacheRequestProto>();
  request->setPath(_path);
  request->setRecursive(_recursive);
  request->setRequestHeaderData(_headerBytes);
  request->setCmd(cmd);
  // The id exists only after INIT has been answered; the later commands use it to name their task.
  if (cmd != QvfsxAtomicCacheCmd::INIT) request->setTaskId(_taskId);
  if (cmd == QvfsxAtomicCacheCmd::FETCH_FILES) {
    request->setStartMarker4Updated(startUpdated);
    request->setStartMarker4Unchanged(startUnchanged);
  }
  auto call = std::make_shared<QvfsxCacheAtomicCacheCall>(_engine, request);
  call->execute();
  call->waitFinish();
  if (!call->isSuccess()) {
    code = call->getErrCode();
    message = call->getErrMsg();
    return nullptr;
  }
  return call->getResult();
}

int32_t QvfsxAtomicCacheExecutor::initAtomicCache() {
  int32_t code = 0;
  Bytes message;
  const auto reply = send(QvfsxAtomicCacheCmd::INIT, 0, 0, code, message);
  Bytes taskId = reply ? reply->getTaskId() : nullptr;
  // The call itself succeeded here, so code is still 0 and message null; without these values the
  // context would be given an error code of 0.
  if (reply && !taskId) {
    code = kFailed;
    message = text("Failed to parse atomic cache reply");
  }
  if (!taskId) {
    LOG(WARNING) << "Failed to init atomic cache, " << QvoStrUtil::toPrint(message);
    fail(code, message);
    return -1;
  }
  _taskId = std::move(taskId);
  LOG(INFO) << "Successfully init atomic cache task for " << QvoStrUtil::toPrint(_path) << ", task id " << *_taskId;
  return 0;
}

// Fetches and caches page after page until both markers come back as -1. For example, the start
// markers 0 and 0 may be answered with 100 and -1, which are sent with the next request; an answer
// of -1 and -1 makes that page the last. Returns -1 with the error already in the context.
int32_t QvfsxAtomicCacheExecutor::cacheFiles() {
  // Without an engine the default timing applies, so the code below can use the pointer unchecked.
  const auto timing = _engine ? _engine->getExecutorTiming() : std::make_shared<QvfsxCacheExecutorTiming>();
  int32_t updated = 0;
  int32_t unchanged = 0;
  // Start of the current wait for meta sync, or -1 when not waiting.
  int64_t waitingSince = -1;
  for (;;) {
    int32_t code = 0;
    Bytes message;
    const auto reply = send(QvfsxAtomicCacheCmd::FETCH_FILES, updated, unchanged, code, message);
    if (!reply) {
      LOG(WARNING) << "Failed to fetch files for atomic cache, " << QvoStrUtil::toPrint(message);
      fail(code, message);
      return -1;
    }
    // Until the sync is done, the reply's markers and file lists are ignored and the same start
    // markers are sent again.
    if (!reply->getMetaSynced()) {
      const int64_t now = timing->nowMs();
      if (waitingSince < 0) waitingSince = now;
      // Checked only between sleeps, so the wait can overrun the limit. With a limit of 5000 ms
      // and instant replies, the checks fall at 0, 2000, 4000 and 6000 ms, and the last one fails.
      if (now - waitingSince >= timing->metaSyncTimeoutMs) {
        LOG(WARNING) << "Atomic cache meta sync timed out after " << now - waitingSince << " ms";
        fail(kFailed, text("Atomic cache meta sync timed out"));
        return -1;
      }
      LOG(INFO) << "Meta sync has not finished, wait for finish";
      timing->sleepMs(kMetaSyncWaitMs);
      continue;
    }
    // A later wait gets the full timeout again instead of inheriting the time already spent.
    waitingSince = -1;
    const int32_t nextUpdated = reply->getNextMarker4Updated();
    const int32_t nextUnchanged = reply->getNextMarker4Unchanged();
    // One marker at -1 is not enough, as the other list may still have pages.
    const bool last = nextUpdated == -1 && nextUnchanged == -1;
    // The same markers would fetch the same page forever. A change in either one counts as
    // progress.
    if (!last && nextUpdated == updated && nextUnchanged == unchanged) {
      LOG(WARNING) << "Atomic cache made no progress: the namespace answered the start markers " << updated << " and "
                   << unchanged << " again";
      fail(kFailed, text("Atomic cache made no progress"));
      return -1;
    }
    const auto unchangedFiles = filesOf(reply->getUnchangedFiles());
    const auto updatedFiles = filesOf(reply->getUpdatedFiles());
    // Either list may be null and then counts as zero; the sum is used only for the progress line.
    const std::size_t n = (unchangedFiles ? unchangedFiles->size() : 0) + (updatedFiles ? updatedFiles->size() : 0);
    qvfsxbatch::writeStderr("=========Current file batch count " + std::to_string(n) + "==========\n");
    QvfsxSyncBlockletCacheExecutor batch(_engine, unchangedFiles, _header, _loadMemory, _replica, !_smallfile,
                                         _shouldPin, updatedFiles);
    // The last page is cached too before the loop ends, and the markers move on only after a batch
    // succeeds.
    if (batch.execute() != 0) {
      LOG(WARNING) << "Failed to data cache";
      fail(kFailed, text("Failed to data cache"));
      return -1;
    }
    if (last) {
      LOG(INFO) << "Data cache completed for all files";
      return 0;
    }
    updated = nextUpdated;
    unchanged = nextUnchanged;
  }
}

int32_t QvfsxAtomicCacheExecutor::abortAtomicCache() {
  int32_t code = 0;
  Bytes message;
  // The outcome is dropped on purpose: the context already holds the error that led to the abort,
  // and a failed ABORT must not replace it.
  send(QvfsxAtomicCacheCmd::ABORT, 0, 0, code, message);
  return 0;
}

int32_t QvfsxAtomicCacheExecutor::completeAtomicCache() {
  LOG(INFO) << "Complete atomic cache for path " << QvoStrUtil::toPrint(_path);
  int32_t code = 0;
  Bytes message;
  if (!send(QvfsxAtomicCacheCmd::COMPLETE, 0, 0, code, message)) {
    LOG(WARNING) << "Failed to complete atomic cache, " << QvoStrUtil::toPrint(message);
    // execute does not look at the return value, so the context is how this failure reaches the
    // caller.
    fail(code, message);
    return -1;
  }
  return 0;
}
