/*
 * Serves reads of one stored file in three ways. read goes through a read-ahead controller, or
 * through the prefetcher alone when there is none; pread goes directly to the backend unless the
 * configuration sends it to read; preadv sorts its ranges, merges close ones into spans and
 * fetches the spans as a group of tasks. init must run first, because it builds the reader
 * context, metrics, prefetcher and controller that these paths use. The file length given there
 * stays fixed and bounds the direct and vectored reads.
 */
#include "core/io/qvdc_common_reader.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/io/qvdc_prefetcher.h"
#include "core/io/qvdc_preread_metrics.h"
#include "core/io/qvdc_reader_context.h"
#include "core/qvcom_preread_controller.h"
#include "core/qvcom_util.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_io_options.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "runtime/coro/collect.h"
#include <fmt/format.h>
#include "runtime/coro/sync_await.h"

namespace {

std::string spanText(int64_t start, int64_t length) {
  return "[ off = " + std::to_string(start) + ", len = " + std::to_string(length) + " ]";
}

}  // namespace

QvdcCommonReader::QvdcCommonReader(std::shared_ptr<QvdcObjectHttpOptions> httpOptions,
                                   std::shared_ptr<QvdcStoreConfig> storeConfig, std::shared_ptr<std::string> uuid)
    : _httpOptions(std::move(httpOptions)), _storeConfig(std::move(storeConfig)), _uuid(std::move(uuid)) {}

QvdcCommonReader::~QvdcCommonReader() = default;

void QvdcCommonReader::init(const CtxPtr&, std::shared_ptr<std::string> path, int64_t fileLength, bool columnar) {
  _path = std::move(path);
  _fileLength = fileLength;
  _readerContext = std::make_shared<QvdcReaderContext>(_path, _httpOptions);
  _columnar = columnar;
  // The metrics must exist before buildController, which passes them to the controller.
  _metrics = std::make_shared<QvdcPrereadMetrics>(_uuid);
  buildController();
}

// The prefetcher is kept in a member even when the factory gives no controller, since
// readThroughController then fetches through it directly. Without a store configuration the
// factory gets an empty option map.
void QvdcCommonReader::buildController() {
  _prefetcher = std::make_shared<QvdcPrefetcher>(_httpOptions, _path);
  std::unordered_map<std::string, std::string> options;
  if (_storeConfig) {
    auto map = _storeConfig->getPrereadControllerOptions(_path ? *_path : std::string(), _columnar);
    if (map) options.insert(map->begin(), map->end());
  }
  _controller = QvcomPrereadController::factory(_prefetcher, _fileLength, options, _metrics);
  if (!_controller) {
    LOG(WARNING) << "No read-ahead for path " << QvoStrUtil::toPrint(_path) << ", reading without it";
  }
}

void QvdcCommonReader::readThroughController(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer) {
  CommonTimer timer;
  VLOG(99) << "Cache mode blocklet reader starts to read path " << QvoStrUtil::toPrint(_path) << ", offset "
           << offset << ", length " << length;
  if (_controller) {
    _controller->read(ctx, offset, length, buffer);
  } else {
    _prefetcher->fetch(ctx, offset, length, buffer, _metrics);
  }
  VLOG(99) << "Current buffer usage "
           << QvoStoreCore::getInstance().getIOBufferService()->getTotalConsumedBytes();
  VLOG(99) << "Successfully read path " << QvoStrUtil::toPrint(_path) << ", offset " << offset << ", length "
           << length << ", dur " << timer.elapsed2();
  // Failures on this path are folded into code 1000 with their message kept, so callers cannot
  // tell the original codes apart.
  if (!ctx->isOk()) ctx->setError(1000, ctx->getErrMsg());
}

void QvdcCommonReader::read(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer) {
  readThroughController(ctx, offset, length, buffer);
}

void QvdcCommonReader::pread(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer) {
  if (_storeConfig && _storeConfig->getEnablePrefetchForPread(_columnar)) {
    VLOG(99) << "Delegating to read since prefetch for pread is enabled";
    read(ctx, offset, length, buffer);
    return;
  }
  // A range past the end is refused as a whole and not shortened: offset 90 with length 20 in a
  // 100-byte file reaches 110 and gives error 1001.
  if (offset + length > _fileLength) {
    ctx->setError(1001, "Request length exceeds file length");
    return;
  }
  _readerContext->preadBackend(ctx, buffer, offset, length);
}

void QvdcCommonReader::preadv(const CtxPtr& ctx, RangeList& ranges) { doPreadv(ctx, ranges, PreadvLog::kCommon); }

void QvdcCommonReader::close(const CtxPtr&) {
  if (_controller) _controller->close();
}

int64_t QvdcCommonReader::updateFileSizeIfNeed(const CtxPtr&, int64_t, int64_t) { return _fileLength; }

// Expects ranges in ascending offset order, because the start of a span is not moved once set. The
// first range is taken whatever its size, so one larger than the merge limit still gets a span of
// its own. A refused range changes neither group nor length and can open the next span.
bool QvdcCommonReader::tryMergePreadRange(std::vector<std::shared_ptr<QvoPreadRange>>& group, int64_t& start,
                                          int64_t& length, const std::shared_ptr<QvoPreadRange>& range) const {
  if (group.empty()) {
    start = range->getOffset();
    length = range->getLength();
    group.push_back(range);
    return true;
  }
  const int64_t minSeek = _storeConfig ? _storeConfig->getMinSeekForVectoredReads() : 16384;
  const int64_t maxMerged = _storeConfig ? _storeConfig->getMaxReadSizeForVectoredReads() : 2097152;
  const int64_t end = start + length;
  int64_t newLength;
  if (range->getOffset() < end) {
    // The maximum covers a range lying inside the span: with a span of 0 to 1000, a range of 100
    // bytes at 200 leaves the length at 1000.
    newLength = std::max(length, range->getOffset() + range->getLength() - start);
    if (newLength > maxMerged) return false;
  } else {
    if (range->getOffset() - end > minSeek) return false;
    // The gap is fetched along with the data. With the default of 16384, a span of 0 to 1000 takes
    // 500 bytes at 10000 and grows to 10500, while a range at 20000 would leave a gap of 19000 and
    // is refused.
    newLength = range->getOffset() + range->getLength() - start;
    if (newLength > maxMerged) return false;
  }
  length = newLength;
  group.push_back(range);
  return true;
}

void QvdcCommonReader::doPreadv(const CtxPtr& ctx, RangeList& ranges, PreadvLog log) {
  CommonTimer timer;
  const int64_t startMicros = CommonTimer::currentTimeMicros();
  const int32_t n = static_cast<int32_t>(ranges.size());
  std::string listText;
  int64_t inputTotal = 0;
  for (const auto& range : ranges) {
    listText += " " + range->toString();
    inputTotal += range->getLength();
    // The ranges are checked before a task is created, so one bad range fails the call with
    // nothing fetched.
    if (range->getOffset() + range->getLength() > _fileLength) {
      ctx->setError(1001, "Request length exceeds file length");
      return;
    }
  }
  if (log == PreadvLog::kCommon) {
    VLOG(99) << "Preadv input ranges " << listText;
  } else {
    VLOG(99) << "preadv ranges: " << listText;
  }
  listText.clear();

  // Merging relies on this order. The caller's own list is sorted, so it comes back rearranged.
  std::sort(ranges.begin(), ranges.end(),
            [](const std::shared_ptr<QvoPreadRange>& a, const std::shared_ptr<QvoPreadRange>& b) { return *a < *b; });

  std::vector<std::shared_ptr<QvdcStoreHandleCtx>> taskCtxs;
  std::vector<qvrt::coro::Lazy<void>> tasks;
  int64_t mergedTotal = 0;
  // Each round builds one span from i up to j. It moves forward by at least one range, because an
  // empty group accepts its first range.
  for (int32_t i = 0; i < n;) {
    // Each span reports into a status of its own, sharing the caller's store and stream.
    auto taskCtx = std::make_shared<QvdcStoreHandleCtx>(ctx->getStoreSystem(), ctx->getStoreContext(),
                                                        ctx->getIOContext());
    auto group = std::make_shared<RangeList>();
    int64_t start = 0, length = 0;
    int32_t j = i;
    while (j < n && tryMergePreadRange(*group, start, length, ranges[j])) ++j;
    i = j;
    mergedTotal += length;
    listText += " " + spanText(start, length);
    tasks.push_back(_readerContext->lazyPreadBackend(taskCtx, start, length, group));
    taskCtxs.push_back(std::move(taskCtx));
  }
  if (log == PreadvLog::kCommon) {
    VLOG(99) << "Preadv submit " << tasks.size() << " tasks for ranges " << listText;
  } else {
    VLOG(99) << "submit preadv tasks " << tasks.size() << " tasks";
  }

  if (!tasks.empty()) {
    // The calling thread blocks here until the spans have ended, so the ranges and their
    // destinations must stay valid for the whole call.
    auto results = qvrt::coro::syncAwait(qvrt::coro::collectAll(std::move(tasks)));
    // A span whose coroutine ended by an exception has not reported into its context.
    for (size_t k = 0; k < results.size() && k < taskCtxs.size(); ++k) {
      if (results[k].hasError() && taskCtxs[k]->isOk()) taskCtxs[k]->setError(1000, "Vectored read task failed");
    }
  }
  if (log == PreadvLog::kCommon) {
    VLOG(99) << fmt::format("Successfully preadv with {} ranges, inputTotalSize {}, mergedTotalSize {}, dur {}", n,
                            inputTotal, mergedTotal, timer.elapsed2());
  } else {
    VLOG(99) << "preadv use time " << (CommonTimer::currentTimeMicros() - startMicros) << " us";
  }
  // The first failed span in offset order gives the caller its error. Other spans may have been
  // read successfully by then.
  for (const auto& taskCtx : taskCtxs) {
    if (!taskCtx->isOk()) {
      ctx->setError(taskCtx->getErrCode(), taskCtx->getErrMsg());
      return;
    }
  }
}
