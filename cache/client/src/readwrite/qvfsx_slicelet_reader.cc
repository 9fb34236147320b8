/*
 * Serves file reads out of one slicelet kept in memory, fetched through the cache engine, and
 * turns to the backend when a fetch fails. init must run first, since it supplies the context,
 * file status and engine that the reads use. Both read and pread go through serve, which refreshes
 * the held slicelet under the mutex, takes a snapshot of it and copies from that snapshot with the
 * mutex released. The outcome, end of file and errors included, is reported by completing the
 * call.
 */
#include "readwrite/qvfsx_slicelet_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "client/qvfsx_cache_engine.h"
#include "client/qvfsx_client_call_base.h"
#include "client/qvfsx_client_main.h"
#include "client/qvfsx_client_metrics_system.h"
#include "common/qvfsx_inode_info.h"
#include "core/qvcom_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "readwrite/qvfsx_read_context.h"

namespace {

constexpr int32_t kReachEof = 13005;
constexpr int32_t kInvalidArgument = 14120;

}  // namespace

QvfsxSliceletReader::QvfsxSliceletReader(std::shared_ptr<QvfsxClientMain> main) : _main(std::move(main)) {}

QvfsxSliceletReader::~QvfsxSliceletReader() = default;

// The context must not be null. A missing engine or file status is not an init failure: it shows
// at the first fetch, which then fails and sends the read to the backend.
int QvfsxSliceletReader::init(std::shared_ptr<QvfsxReadContext> context, std::shared_ptr<QvoHandleCtx>) {
  std::lock_guard<std::mutex> lock(_mutex);
  _readContext = std::move(context);
  if (!_main) _main = _readContext->getMain();
  _fileStatus = _readContext->getFileletStatus();
  _fileSize = _fileStatus ? _fileStatus->getSize() : 0;
  _engine = _main ? _main->getCacheConnector() : nullptr;
  if (VLOG_IS_ON(99)) {
    if (_fileStatus) {
      VLOG(99) << "Cache mode slicelet reader initialized successfully for " << *_fileStatus;
    } else {
      VLOG(99) << "Cache mode slicelet reader initialized successfully for <null>";
    }
  }
  return 0;
}

int64_t QvfsxSliceletReader::getFileSize() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _fileSize;
}

// Only checks the range and moves nothing, as each read carries its own offset. The position equal
// to the file size is accepted.
int QvfsxSliceletReader::seek(int position) {
  const int64_t size = getFileSize();
  VLOG(99) << "seek with <offset>:" << position << " <fileSize>:" << size;
  return position >= 0 && position <= size ? 0 : -1;
}

int QvfsxSliceletReader::readSlicelet(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) {
  if (!_engine || !_fileStatus) return -1;
  return _engine->sliceletRead(_fileStatus, call);
}

// Runs with the mutex held. A failed fetch returns before any member changes, so the slicelet held
// earlier stays usable.
int QvfsxSliceletReader::fetchSlicelet(int64_t position) {
  // The whole slicelet holding `position`: the node answers it from its first byte, whichever
  // part of it a read needs.
  const int64_t start = position - position % _sliceletSize;
  // A call of its own keeps the fetch from completing the caller's call or touching its buffer.
  auto fetch = std::make_shared<QvfsxBlockletReaderReadCall>(_main, std::make_shared<QvfsxSimpleRequest>());
  fetch->setOffset(start);
  fetch->setLength(_sliceletSize);
  fetch->setIsPread(true);
  const int rc = readSlicelet(fetch);
  if (rc != 0) return rc;
  const auto& data = fetch->getDhtData();
  _heldSlicelet = data ? std::shared_ptr<const std::string>(data) : std::make_shared<const std::string>();
  _heldOffset = start;
  _fileSize = fetch->getFileSize();
  _servedByBackend = fetch->getBackend();
  // The whole file is in memory, e.g. 60 bytes held from offset 0 for a file of 60, so later reads
  // need no fetch.
  if (_sliceletSize >= _fileSize && start == 0 && static_cast<int64_t>(_heldSlicelet->size()) >= _fileSize) {
    _fetchNeeded = false;
  }
  return 0;
}

// Until the whole file is held, every read fetches again, even for an offset already covered,
// which also renews the file size.
int QvfsxSliceletReader::readSmallFile(int64_t position) { return _fetchNeeded ? fetchSlicelet(position) : 0; }

void QvfsxSliceletReader::read(std::shared_ptr<QvfsxBlockletReaderReadCall> call) { serve(call, Op::kRead); }

void QvfsxSliceletReader::pread(std::shared_ptr<QvfsxBlockletReaderReadCall> call) { serve(call, Op::kPread); }

void QvfsxSliceletReader::serve(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call, Op op) {
  const int64_t offset = call->getOffset();
  const int64_t length = call->getLength();
  char* buffer = call->getBuffer();
  if (offset < 0 || length < 0 || (length > 0 && !buffer)) {
    call->setReadSize(-1);
    call->processError(kInvalidArgument, std::make_shared<std::string>("Invalid argument."));
    return;
  }
  CommonTimer timer;
  Held held;
  int rc = 0;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    rc = readSmallFile(offset);
    held = heldLocked();
  }
  // A negative size means it is still unknown; the checks below need a real one. On false the call
  // has already been completed.
  if (rc != 0 && held.fileSize < 0 && !learnBackendSize(call, held)) return;
  // A full read may not come up short: offset 90 with length 20 in a file of 100 fails here, while
  // pread would return 10 bytes.
  if (op == Op::kRead && call->getReadFully() && (offset >= held.fileSize || offset + length > held.fileSize)) {
    call->setReadSize(-1);
    call->processError(kReachEof, std::make_shared<std::string>("Reach EOF"));
    return;
  }
  if (rc != 0) {
    LOG(WARNING) << (op == Op::kRead ? "Failed to read dht file from storage service, will read directly from backend"
                                     : "Failed to read slicelet from storage service, will read directly from backend");
    readFromBackend(call, offset, std::min(length, held.fileSize - offset), 0);
    return;
  }
  const int64_t remaining = held.fileSize - offset;
  // At or past the end the call succeeds with read size -1.
  if (remaining <= 0) {
    call->setReadSize(-1);
    call->processReply(nullptr);
    return;
  }
  const int64_t count = std::min(remaining, length);
  int64_t copied = 0;
  // With slicelets of 100, 50 bytes from offset 80 are copied as 20 from the first slicelet and 30
  // from the next.
  while (copied < count) {
    const int64_t at = offset + copied;
    if (!held.covers(at)) {
      {
        std::lock_guard<std::mutex> lock(_mutex);
        rc = fetchSlicelet(at);
        held = heldLocked();
      }
      if (rc != 0) {
        LOG(WARNING) << "Failed to read slicelet from storage service, will read directly from backend";
        readFromBackend(call, offset, count, copied);
        return;
      }
      // The file ends before this slicelet now: what was copied is what there is.
      if (!held.covers(at)) break;
    }
    const int64_t n = std::min(count - copied, held.end() - at);
    std::memcpy(buffer + copied, held.data->data() + (at - held.offset), static_cast<std::size_t>(n));
    copied += n;
  }
  call->setReadSize(copied);
  if (const auto metrics = QvfsxClientMetricsSystem::getInstance()) {
    if (held.backend) {
      metrics->addRemoteRead(copied, timer.elapsedMicro());
    } else {
      metrics->addBackendRead(copied, timer.elapsedMicro());
    }
  }
  VLOG(99) << (op == Op::kRead ? "Successfully read ->" : "Successfully pread ->")
           << QvoStrUtil::toPrint(_fileStatus ? _fileStatus->getName() : nullptr) << " offset->" << offset
           << " length->" << length << " readSize->" << copied << " dur->" << timer.elapsed2();
  call->processReply(nullptr);
}

// Asks the backend with the mutex free, then takes it to store the size and renew the caller's
// snapshot. On failure it completes the call and returns false.
bool QvfsxSliceletReader::learnBackendSize(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call, Held& held) {
  int64_t length = -1;
  const auto outcome = _readContext->getBackendLength(length);
  if (!outcome->isOk() || length < 0) {
    call->setReadSize(-1);
    call->processError(outcome->isOk() ? kInvalidArgument : outcome->getErrCode(),
                       outcome->getErrMsg() ? outcome->getErrMsg()
                                            : std::make_shared<std::string>("The backend gave no file length"));
    return false;
  }
  std::lock_guard<std::mutex> lock(_mutex);
  // A fetch that ran meanwhile knows the size as well.
  if (_fileSize < 0) _fileSize = length;
  held = heldLocked();
  return true;
}

// `count` is the total for the call, including the `copied` bytes already in the buffer: 50 with
// 20 copied reads 30 more and reports 50.
void QvfsxSliceletReader::readFromBackend(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call, int64_t offset,
                                          int64_t count, int64_t copied) {
  if (count <= 0) {
    call->setReadSize(-1);
    call->processReply(nullptr);
    return;
  }
  CommonTimer timer;
  const auto ctx = _readContext->preadBackend(call->getBuffer() + copied, offset + copied, count - copied);
  if (!ctx->isOk()) {
    call->setReadSize(-1);
    call->processError(ctx->getErrCode(), ctx->getErrMsg() ? ctx->getErrMsg() : std::make_shared<std::string>());
    return;
  }
  if (const auto metrics = QvfsxClientMetricsSystem::getInstance()) {
    metrics->addBackendRead(count - copied, timer.elapsedMicro());
  }
  call->setReadSize(count);
  call->processReply(nullptr);
}

// The caller holds the mutex, so data, offset and size belong together. The shared pointer keeps
// the bytes alive when another read replaces the slicelet.
QvfsxSliceletReader::Held QvfsxSliceletReader::heldLocked() const {
  return Held{_heldSlicelet, _heldOffset, _fileSize, _servedByBackend};
}
