/*
 * Reads an object that may grow while it is open. Before `read` and `pread`, a range reaching past
 * the known length can trigger a size lookup, limited by the refresh interval; a changed size
 * replaces `_fileLength` and the read controller. The read then runs through that controller or
 * the common reader.
 */
#include "core/io/qvdc_appendable_reader.h"

#include <chrono>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/io/qvdc_reader_context.h"
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/qvcom_preread_controller.h"
#include "core/qvdc_url.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

int64_t wallClockSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The object's current size from the store; false when the lookup failed.
bool lookUpObjectSize(const std::shared_ptr<QvdcObjectHttpOptions>& options, const QvdcUrl& url, int64_t& size) {
  // The lookup runs on a context of its own, so a failure here does not mark the caller's read as
  // failed. `size` is written only on success.
  QvdcHeadObjectInnerCall call(options);
  call.setBucket(url.getBucket());
  call.setObject(url.getObjectKey());
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  call.execute(ctx);
  if (!ctx->isOk() || !call.getResponse()) {
    VLOG(99) << "Failed to refresh the length of " << QvoStrUtil::toPrint(url.getObjectKey()) << ": "
             << QvoStrUtil::toPrint(ctx->getErrMsg());
    return false;
  }
  size = call.getResponse()->getSize();
  return true;
}

}  // namespace

QvdcAppendableReader::QvdcAppendableReader(std::shared_ptr<QvdcObjectHttpOptions> httpOptions,
                                           std::shared_ptr<QvdcStoreConfig> storeConfig, int32_t refreshIntervalSeconds,
                                           std::shared_ptr<std::string> uuid, Clock clock)
    : QvdcCommonReader(std::move(httpOptions), std::move(storeConfig), std::move(uuid)),
      _refreshInterval(refreshIntervalSeconds),
      _clock(clock ? std::move(clock) : Clock(wallClockSeconds)) {
  // Counts opening as a refresh, so with a positive interval the first lookup waits until that
  // interval has passed.
  _lastRefreshTime = _clock();
}

QvdcAppendableReader::~QvdcAppendableReader() = default;

// The refresh has to come first, because it may replace the controller that the read goes through.
void QvdcAppendableReader::read(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer) {
  updateFileSizeIfNeed(ctx, offset, length);
  readThroughController(ctx, offset, length, buffer);
}

void QvdcAppendableReader::pread(const CtxPtr& ctx, int64_t offset, int64_t length, char* buffer) {
  updateFileSizeIfNeed(ctx, offset, length);
  QvdcCommonReader::pread(ctx, offset, length, buffer);
}

void QvdcAppendableReader::preadv(const CtxPtr& ctx, RangeList& ranges) {
  doPreadv(ctx, ranges, PreadvLog::kAppendable);
}

int64_t QvdcAppendableReader::updateFileSizeIfNeed(const CtxPtr& ctx, int64_t offset, int64_t length) {
  // Only a range past the known end goes on: with length 100, offset 90 and length 10 end at 100
  // and return here, while length 20 ends at 110 and may cause a lookup.
  if (_fileLength >= offset + length) return _fileLength;
  const int64_t now = _clock();
  // An interval of 0 or less turns the limit off, so each read past the known end asks the store.
  if (_refreshInterval > 0 && now - _lastRefreshTime < _refreshInterval) return _fileLength;
  QvdcUrl url(_path);
  url.init(ctx);
  if (!ctx->isOk()) return 0;
  int64_t size = 0;
  // A failed lookup keeps the old length and leaves the refresh time alone, so the next read past
  // the end may try again at once.
  if (!lookUpObjectSize(_httpOptions, url, size)) return _fileLength;
  if (size != _fileLength) {
    VLOG(99) << "Length of " << QvoStrUtil::toPrint(_path) << " changed from " << _fileLength << " to " << size;
    _fileLength = size;
    // The old controller is closed before its replacement is built, and `_fileLength` is already
    // updated by then.
    if (_controller) _controller->close();
    buildController();
  }
  _lastRefreshTime = now;
  return _fileLength;
}
