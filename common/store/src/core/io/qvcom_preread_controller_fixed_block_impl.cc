/*
 * Serves file reads through fixed-size blocks and starts reading ahead once access looks
 * sequential. read cuts a request at block borders and copies from the current buffer; when
 * another block is needed, bufferMore takes it from a prefetch task or reads it directly, then
 * submits tasks for the blocks that follow. A jump beyond the ignored seek range drops the tasks
 * and the counters. Hits counted over a window steer how many blocks are kept in flight. Trouble
 * with buffering does not fail a read by itself, since read then fetches the remaining bytes
 * straight into the caller's memory.
 */
#include "core/qvcom_preread_controller_fixed_block_impl.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/qvcom_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_options.h"
#include "core/qvo_page.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

// strtoll's reading of a decimal number; false when the text does not start with one or the
// number does not fit [lo, hi].
bool convert(const std::string& text, int64_t lo, int64_t hi, int64_t* out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  long long v = std::strtoll(begin, &end, 10);
  // Text after the digits is accepted, so "4k" reads as 4. On failure out is left untouched, which
  // lets option keep its default.
  if (end == begin || errno == ERANGE || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Loads the default first and lets the supplied text overwrite it only if it converts, so a
// missing, malformed or out-of-range value yields the default. A key without a default makes at()
// throw, which factory turns into a null result.
int64_t option(const std::unordered_map<std::string, std::string>& options,
               const std::unordered_map<std::string, std::string>& defaults, const std::string& key, int64_t lo,
               int64_t hi) {
  int64_t value = 0;
  convert(defaults.at(key), lo, hi, &value);
  auto it = options.find(key);
  if (it == options.end()) {
    LOG(INFO) << "Failed to find key " << key << " from supplied options";
  } else if (!convert(it->second, lo, hi, &value)) {
    LOG(WARNING) << "Failed to convert " << key << " option value " << it->second;
  }
  return value;
}

// The 32-bit limits are held as 64-bit values so that convert can compare before factory narrows
// the result.
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

}  // namespace

// Stores the values unchecked. The bufferSize test sits in factory, and read has its own branch
// for an object built with a size below 1.
QvcomPrereadControllerFixedBlockImpl::QvcomPrereadControllerFixedBlockImpl(
    std::shared_ptr<QvcomPrefetcher> prefetcher, std::string fileName, int64_t fileSize, int64_t bufferSize,
    int32_t triggerThreshold, int32_t maxPrereadCnt, int64_t seekIgnoreRange,
    std::shared_ptr<QvcomPrefetchMetrics> metrics)
    : QvcomPrereadControllerImpl(std::move(metrics)),
      _prefetcher(std::move(prefetcher)),
      _fileName(std::move(fileName)),
      _fileSize(fileSize),
      _bufferSize(bufferSize),
      _triggerThreshold(triggerThreshold),
      _maxPrereadCnt(maxPrereadCnt),
      _seekIgnoreRange(seekIgnoreRange) {}

// Kept as text because option parses defaults and supplied values the same way. Each key that
// factory asks option for needs an entry here.
std::unordered_map<std::string, std::string> QvcomPrereadControllerFixedBlockImpl::getDefaultOptions() {
  return {{"bufferSize", "1048576"}, {"triggerThreshold", "4"}, {"maxPrereadCnt", "48"}, {"seekIgnoreRange", "1048576"}};
}

// Returns null when the block size is refused or anything throws, so callers must check the result
// before use.
std::shared_ptr<QvcomPrereadControllerFixedBlockImpl> QvcomPrereadControllerFixedBlockImpl::factory(
    std::shared_ptr<QvcomPrefetcher> prefetcher, int64_t fileSize,
    const std::unordered_map<std::string, std::string>& options, std::shared_ptr<QvcomPrefetchMetrics> metrics) {
  try {
    auto defaults = getDefaultOptions();
    auto name = options.find("fileName");
    std::string fileName = name == options.end() ? std::string() : name->second;
    int64_t bufferSize = option(options, defaults, "bufferSize", kInt64Min, kInt64Max);
    auto triggerThreshold = static_cast<int32_t>(option(options, defaults, "triggerThreshold", kInt32Min, kInt32Max));
    auto maxPrereadCnt = static_cast<int32_t>(option(options, defaults, "maxPrereadCnt", kInt32Min, kInt32Max));
    // Held to the 32-bit range although the field is 64 bits wide; a larger number is logged and
    // replaced by the default.
    int64_t seekIgnoreRange = option(options, defaults, "seekIgnoreRange", kInt32Min, kInt32Max);
    VLOG(99) << "Initializing prereader on file " << fileName << " with options " << " bufferSize " << bufferSize
             << " triggerThreshold " << triggerThreshold << " maxPrereadCnt " << maxPrereadCnt << " seekIgnoreRange "
             << seekIgnoreRange;
    // Blocks of no bytes cannot cut the file; the caller then reads without read-ahead.
    if (bufferSize < 1) {
      LOG(WARNING) << fileName << " Refusing read-ahead with bufferSize " << bufferSize;
      return nullptr;
    }
    return std::make_shared<QvcomPrereadControllerFixedBlockImpl>(std::move(prefetcher), fileName, fileSize,
                                                                  bufferSize, triggerThreshold, maxPrereadCnt,
                                                                  seekIgnoreRange, std::move(metrics));
  } catch (...) {
    return nullptr;
  }
}

// The last block is cut at the end of the file: with 10 bytes and blocks of 4, the block at 8 has
// length 2.
int64_t QvcomPrereadControllerFixedBlockImpl::blockLengthAt(int64_t blockOffset) const {
  return std::min(_fileSize - blockOffset, _bufferSize);
}

void QvcomPrereadControllerFixedBlockImpl::read(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length,
                                                char* buffer) {
  CommonTimer timer;
  const int64_t requestOffset = offset;
  const int64_t requestLength = length;
  // Comparing length with the bytes left avoids computing offset + length, which could overflow.
  // The earlier tests ensure that the subtraction is not negative. An empty read exactly at the
  // end of the file passes.
  if (offset < 0 || length < 0 || offset > _fileSize || length > _fileSize - offset) {
    LOG(WARNING) << _fileName << " Request out of range fileSize " << _fileSize << " request " << offset << "~"
                 << length;
    ctx->setError(1000, "Request out of range");
    return;
  }
  // Must precede the loop, which divides by _bufferSize.
  if (_bufferSize < 1) {
    _prefetcher->fetch(ctx, offset, length, buffer, _metrics);
    return;
  }
  while (length > 0) {
    // Rounds down to the block start. With blocks of 4, a read of 5 bytes at offset 6 takes 2
    // bytes from block 4, then 3 from block 8.
    int64_t blockOffset = (offset / _bufferSize) * _bufferSize;
    int64_t n = std::min(blockOffset + _bufferSize - offset, length);
    std::shared_ptr<std::string> data;
    // Further reads inside the current block bypass bufferMore, so many small reads count as one
    // step of the sequence.
    if (blockOffset == _curBufferOffset && _curBuffer) {
      data = blockData(ctx, blockOffset);
    } else {
      bufferMore(ctx, blockOffset);
      if (ctx->isOk()) data = blockData(ctx, blockOffset);
    }
    if (!ctx->isOk() || !data) {
      VLOG(99) << _fileName << " Cannot buffer more with error " << QvoStrUtil::toPrint(ctx->getErrMsg())
               << ", will try to direct read offset " << offset << " length " << length;
      // Clears the buffering error so that the context reports only the outcome of the direct
      // fetch below.
      ctx->clear();
      if (_metrics) {
        _metrics->incCounter(QvcomPrefetchMetrics::MetricsType::STATIC,
                             "tarvosdk_prefetch_fallback_mem_insufficient_count", 2, 1);
      }
      // offset, buffer and length have already advanced past the copied blocks, so this fetches
      // just the rest, and the loop ends afterwards.
      _prefetcher->fetch(ctx, offset, length, buffer, _metrics);
      if (!ctx->isOk()) return;
      break;
    }
    // blockData returns at least the block's full length, and n stops at both the block border and
    // the request's end, so the copy stays within data.
    std::memcpy(buffer, data->data() + (offset - blockOffset), static_cast<size_t>(n));
    offset += n;
    buffer += n;
    length -= n;
  }
  VLOG(2) << _fileName << " Finished read request offset " << requestOffset << " length " << requestLength << " in "
          << timer.elapsed2();
}

// The current buffer's bytes of the block. A buffer whose page the pool took back meanwhile (a
// prefetched page is evictable) is read again rather than failing the caller's read.
std::shared_ptr<std::string> QvcomPrereadControllerFixedBlockImpl::blockData(const QvoHandleCtxPtr& ctx,
                                                                             int64_t blockOffset) {
  const auto need = static_cast<size_t>(blockLengthAt(blockOffset));
  auto data = _curBuffer->getPageData(ctx);
  if (ctx->isOk() && data && data->size() >= need) return data;
  VLOG(50) << _fileName << " Buffer of block " << blockOffset << " is gone (" << QvoStrUtil::toPrint(ctx->getErrMsg())
           << "), reading it again";
  ctx->clear();
  // Goes to directRead rather than bufferMore, so the block is not counted a second time in the
  // sequence or the hit window.
  directRead(ctx, blockOffset, static_cast<int64_t>(need));
  if (!ctx->isOk()) return nullptr;
  _curBufferOffset = blockOffset;
  data = _curBuffer->getPageData(ctx);
  // A short page right after a fresh read becomes an error, which sends read to its direct fetch
  // instead of a third attempt.
  if (ctx->isOk() && (!data || data->size() < need)) ctx->setError(1000, "page data length not match");
  return ctx->isOk() ? data : nullptr;
}

// Makes blockOffset the current block and keeps read-ahead going. A _curPrereadCnt of 0 means no
// read-ahead is active. On failure the error stays in ctx and _curBuffer is empty.
void QvcomPrereadControllerFixedBlockImpl::bufferMore(const QvoHandleCtxPtr& ctx, int64_t blockOffset) {
  const int64_t next = blockOffset + _bufferSize;
  const int64_t blockLength = blockLengthAt(blockOffset);
  const int64_t d = blockOffset - _lastOffset;
  // Measured between block starts in both directions, and equality is still tolerated. With the
  // default sizes of 1048576, moving to the next block keeps the sequence, while skipping one
  // block gives 2097152 and resets it.
  if (d > _seekIgnoreRange || d < -_seekIgnoreRange) {
    VLOG(99) << _fileName << " Current offset " << blockOffset << ", last offset " << _lastOffset
             << ", exceeds seek ignore range " << _seekIgnoreRange << ", will reset preread";
    resetPreread();
  }
  // Counted after a possible reset, so the block that broke a sequence is number 1 of the next.
  _sequentialCount += 1;
  _lastOffset = blockOffset;
  if (_curPrereadCnt == 0) {
    VLOG(99) << _fileName << " No preread for offset " << blockOffset;
    directRead(ctx, blockOffset, blockLength);
    if (!ctx->isOk()) return;
    // With the default threshold of 4, the fourth block in sequence starts read-ahead; a
    // _maxPrereadCnt of 0 or less disables it.
    if (_maxPrereadCnt > 0 && _sequentialCount >= _triggerThreshold) {
      VLOG(99) << _fileName << " Start preread at offset " << blockOffset;
      _curPrereadCnt = 2;
      // Hit counting begins two blocks ahead. The block right after this one is requested only
      // now, so its readiness would say little about the window size.
      _triggerOffset = blockOffset + 2 * _bufferSize;
      resetHitRate();
    }
  } else {
    bool hit = true;
    auto task = locatePrefetchTask(blockOffset);
    if (!task) {
      VLOG(99) << _fileName << " Miss preread for offset " << blockOffset;
      directRead(ctx, blockOffset, blockLength);
      if (!ctx->isOk()) return;
    } else {
      // Must be asked before getBuffer, which may wait for the task; afterwards a late block would
      // look like one that was ready in time.
      hit = task->isReady();
      VLOG(99) << _fileName << " Hit preread task for offset " << blockOffset << ", ready " << (hit ? "true" : "false");
      CommonTimer wait;
      _curBuffer = task->getBuffer(ctx, _metrics);
      if (!hit) VLOG(2) << _fileName << " Wait preread task ready for offset " << blockOffset << " for " << wait.elapsed2();
      if (ctx->hasErr() || !_curBuffer) {
        LOG(WARNING) << _fileName << " Error when get buffer from preread tasks for offset " << blockOffset << ", "
                     << QvoStrUtil::toPrint(ctx->getErrMsg());
        // A failed task is not the caller's error: the context is cleared and the block read
        // directly.
        ctx->clear();
        directRead(ctx, blockOffset, blockLength);
        if (!ctx->isOk()) return;
      }
    }
    if (blockOffset >= _triggerOffset) {
      VLOG(99) << _fileName << " Update hit rate, current hit " << (hit ? 1 : 0);
      // Runs before prefetch so that a changed count already applies to the tasks submitted in
      // this call.
      updateHitRate(hit, next);
    }
  }
  VLOG(99) << _fileName << " Current preread count is " << _curPrereadCnt << ", real preread count is "
           << _realPrereadCnt;
  if (_curPrereadCnt > 0) prefetch(next);
  // The early returns above follow a failed directRead, which leaves _curBuffer empty, so the old
  // offset kept in that case cannot match in read.
  _curBufferOffset = blockOffset;
}

// Ends either with a filled _curBuffer or with an empty one and an error in ctx; the callers
// depend on there being no third outcome.
void QvcomPrereadControllerFixedBlockImpl::directRead(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length) {
  _curBuffer.reset();
  auto options = std::make_shared<QvoOptions>();
  options->setInt32(QVO_IO_BUFFER_INIT_STATE, QvoPage::covertStateToInt8(QvoPage::READING));
  _curBuffer = QvoStoreCore::getInstance().getIOBufferService()->acquire(ctx, length, options);
  if (!ctx->isOk()) {
    _curBuffer.reset();
    return;
  }
  // Turns a missing buffer without an error into an error, so callers need to test only ctx.
  if (!_curBuffer) {
    ctx->setError(1000, "Failed to allocate buffer");
    return;
  }
  _prefetcher->bufferFetch(ctx, offset, length, _curBuffer, _metrics);
  if (!ctx->isOk()) _curBuffer.reset();
}

// The scan stops at the first task not below the block, so it relies on the tasks being ordered by
// offset. A task that is found stays in the map.
std::shared_ptr<QvcomPrefetchTask> QvcomPrereadControllerFixedBlockImpl::locatePrefetchTask(int64_t offset) {
  const int64_t blockOffset = (offset / _bufferSize) * _bufferSize;
  auto it = _prefetchTasks.begin();
  while (it != _prefetchTasks.end() && it->first < blockOffset) {
    // Tasks slightly behind are kept for small backward seeks. With a range of 1048576 and the
    // block at 3145728, those below 2097152 are removed.
    if (it->first < blockOffset - _seekIgnoreRange) {
      VLOG(99) << _fileName << " Remove prefetch task at offset " << it->first << ", current offset " << blockOffset;
      it = _prefetchTasks.erase(it);
    } else {
      ++it;
    }
  }
  if (it != _prefetchTasks.end() && it->first == blockOffset) {
    VLOG(99) << _fileName << " Found prefetch task at offset " << it->first;
    return it->second;
  }
  return nullptr;
}

// Tops up the window from offset on; _realPrereadCnt ends as the number of blocks in it that have
// a task.
void QvcomPrereadControllerFixedBlockImpl::prefetch(int64_t offset) {
  VLOG(99) << _fileName << " Start to prefetch from offset " << offset << ", total count " << _curPrereadCnt;
  _realPrereadCnt = 0;
  int64_t o = offset;
  while (_realPrereadCnt < _curPrereadCnt && o < _fileSize) {
    // Blocks that already have a task count without being submitted again: with a window of 4 and
    // 3 tasks present, one new task is created.
    if (_prefetchTasks.find(o) == _prefetchTasks.end()) {
      int64_t taskLength = std::min(_fileSize - o, _bufferSize);
      // Each task gets its own context, so a failed prefetch leaves the caller's read unaffected.
      auto taskCtx = std::make_shared<QvoHandleCtx>();
      auto task = _prefetcher->submitPrefetchTask(taskCtx, o, taskLength, _metrics);
      if (taskCtx->isOk() && task) {
        VLOG(2) << _fileName << " Add prefetch task at offset " << o;
        _prefetchTasks.emplace(o, task);
      } else {
        VLOG(99) << _fileName << " Prefetch task failed for " << QvoStrUtil::toPrint(taskCtx->getErrMsg())
                 << ", abandon prefetch";
        // Leaves _realPrereadCnt below _curPrereadCnt, and updateHitRate then does not enlarge the
        // window. Reaching the end of the file has the same effect.
        return;
      }
    }
    _realPrereadCnt += 1;
    o += _bufferSize;
  }
}

void QvcomPrereadControllerFixedBlockImpl::abortAll() {
  for (auto& [offset, task] : _prefetchTasks) task->abort();
  _prefetchTasks.clear();
}

// Keeps _lastOffset and the current buffer; bufferMore sets _lastOffset itself right after the
// reset.
void QvcomPrereadControllerFixedBlockImpl::resetPreread() {
  abortAll();
  _triggerOffset = 0;
  resetHitRate();
  _sequentialCount = 0;
  _curPrereadCnt = 0;
  _realPrereadCnt = 0;
}

// Decides once per _hitWindow blocks. A window of nothing but hits goes to decreaseHitRate;
// otherwise the count grows, provided the last prefetch reached its full count.
void QvcomPrereadControllerFixedBlockImpl::updateHitRate(bool hit, int64_t nextOffset) {
  _windowCount += 1;
  if (hit) _hitCount += 1;
  if (_windowCount != _hitWindow) return;
  if (_hitCount >= _hitWindow) {
    decreaseHitRate(nextOffset);
  } else if (_realPrereadCnt == _curPrereadCnt) {
    increaseHitRate(nextOffset);
  }
  VLOG(99) << _fileName << " Current hit rate " << (static_cast<double>(_hitCount) / _hitWindow)
           << ", prepread count set to " << _curPrereadCnt;
  resetHitRate();
}

void QvcomPrereadControllerFixedBlockImpl::increaseHitRate(int64_t nextOffset) {
  // Fewer hits give a larger factor: with _increaseFactor 2, 3 hits in a window of 4 and a count
  // of 4, x is 2 * 1.25 * 4 = 10.
  double x = _increaseFactor * (2.0 - static_cast<double>(_hitCount) / _hitWindow) * _curPrereadCnt;
  // The cap is applied while the value is still a double, so a large product is cut to
  // _maxPrereadCnt before the cast to 32 bits.
  auto newCount = static_cast<int32_t>(std::min<double>(std::round(x), _maxPrereadCnt));
  if (newCount > _curPrereadCnt) {
    // After growth, counting pauses for half the old count, rounded down: a count of 5 skips 2
    // blocks. If the cap prevented growth, counting goes on with the next block.
    _triggerOffset = nextOffset + (_curPrereadCnt / 2) * _bufferSize;
  } else {
    _triggerOffset = nextOffset;
  }
  _curPrereadCnt = newCount;
}

// Can be repeated, since a second call finds no tasks and no buffer.
void QvcomPrereadControllerFixedBlockImpl::close() {
  VLOG(99) << _fileName << " Close preread controller";
  abortAll();
  _curBuffer.reset();
}
