/*
 * Reads a cloud-stored file sequentially, at a given position or as a batch of ranges, through a
 * map of block locations fetched from the namespace one window at a time. An offset is resolved to
 * a slice of the window, the slice to an opened block, and the block to a reader. Sequential reads
 * move a cursor and keep one reader, while positional and vectored reads leave the cursor alone.
 * _rwLock guards the map and is upgraded to exclusive before a read replaces it; a separate gate
 * makes close wait for positional and vectored reads. A stream must be opened before it is read.
 */
#include "core/io/qvfs_file_input_stream.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <iterator>
#include <thread>

#include "ccapi/common/qvfs_store_config.h"
#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/common/qvfs_store_system.h"
#include "ccapi/qvfs_constant.h"
#include "ccapi/qvfs_url.h"
#include "core/cloudbackend/qvfs_cloud_backend_service.h"
#include "core/http/qvfs_http_options.h"
#include "core/io/qvfs_block_reader.h"
#include "core/io/qvfs_cloud_block.h"
#include "core/io/qvfs_cloud_block_verify_checksum.h"
#include "core/io/qvfs_delta_block_kinds.h"
#include "core/io/qvfs_delta_block_reader.h"
#include "core/io/qvfs_delta_hole_block.h"
#include "core/io/qvfs_delta_located_blocks.h"
#include "core/io/qvfs_normal_block_reader.h"
#include "core/io/qvfs_read_slice.h"
#include "core/meta/call/qvfs_file_write_calls.h"
#include "core/qvcom_util.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_io_context.h"
#include "core/qvo_io_options.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_options.h"
#include "core/qvo_page.h"
#include "core/qvo_store_core.h"
#include "core/storage/qvfs_located_block.h"
#include "core/storage/qvfs_located_blocks.h"
#include "core/vev2_glog.h"
#include "runtime/coro/collect.h"
#include "runtime/coro/lazy.h"
#include "runtime/coro/sync_await.h"

namespace {

constexpr const char* kReadPolicyKey = "fs.option.openfile.read.policy";
// Each word is looked for as a case-sensitive substring of the read policy, so a policy that lists
// several formats needs only one match.
constexpr const char* kColumnarWords[] = {"parquet", "orc", "columnar", "vector", "random"};

// Null and empty must stay apart in the keys and comparisons built from this, so null becomes a
// visible word instead of an empty string.
std::string text(const std::shared_ptr<std::string>& s) { return s ? *s : std::string("<null>"); }

// A located block's generation, length, location and token: setting the block up again gives
// another outcome only when one of them changed.
std::string locatedIdentity(const QvfsLocatedBlock& located) {
  const auto& b = located.getBlock();
  auto token = located.getToken();
  auto password = token ? token->getPassword() : nullptr;
  // Generation 5, 1024 bytes, location "loc" and password "abc" give "5/1024/loc/abc"; without a
  // token the last part is empty. The result carries the password, so it serves as a comparison
  // key and must stay out of the log.
  return std::to_string(b->getGenerationStamp()) + "/" + std::to_string(b->getNumBytes()) + "/" +
         text(b->getBackendLocation()) + "/" + (password ? *password : std::string());
}

// A negative length is refused (30004) and none reads 0 bytes: true when the read ends here.
bool endsBeforeReading(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, int64_t length, int64_t& bytesRead) {
  // bytesRead is written only for a zero length. For a negative one it keeps the caller's value,
  // and the status tells the outcome.
  if (length < 0) {
    ctx->setQvfsStatus(QvfsStatus::InvalidArgument("Read size " + std::to_string(length) + " should not less than zero"));
    return true;
  }
  if (length == 0) bytesRead = 0;
  return length == 0;
}

}  // namespace

// The pause is a replaceable function object. readInternal calls it between two attempts of a
// sequential read, unless the failed attempt asked to be repeated at once; an empty one means no
// pause.
QvfsFileInputStream::QvfsFileInputStream()
    : _status(QvfsStatus::OK()), _retryPause([] { std::this_thread::sleep_for(std::chrono::seconds(1)); }) {}

QvfsFileInputStream::~QvfsFileInputStream() = default;

std::string QvfsFileInputStream::toString() const {
  if (!_path || _path->empty()) return "QvfsInputStream (not opened)";
  return "QvfsInputStream for path " + *_path;
}

// close drops the config, so a closed stream answers false.
bool QvfsFileInputStream::readOnly() const { return _config && _config->isReadOnly(); }

// ---- opening

void QvfsFileInputStream::open(const CtxPtr& ctx, const std::shared_ptr<QvfsStoreSystem>& storeSystem,
                               const StringPtr& path, bool verifyChecksum,
                               const std::shared_ptr<QvoOperationOptions>& options, const StringPtr& uuid) {
  // On failure close releases the path, the config and the store system again. It does not touch
  // its context argument, so the failure status reaches the caller.
  openInternal(ctx, storeSystem, path, verifyChecksum, options, uuid);
  if (!ctx->isOk()) close(ctx);
}

// Fills the fields in the order in which later steps need them, then asks for the first window of
// blocks. _closed is cleared as the last step, so a stream that was closed refuses reads until the
// whole set-up has succeeded.
void QvfsFileInputStream::openInternal(const CtxPtr& ctx, const std::shared_ptr<QvfsStoreSystem>& storeSystem,
                                       const StringPtr& path, bool verifyChecksum,
                                       const std::shared_ptr<QvoOperationOptions>& options, const StringPtr& uuid) {
  if (!path || path->empty()) {
    ctx->setQvfsStatus(QvfsStatus::InvalidArgument("path is invalid."));
    return;
  }
  _uuid = uuid;
  _storeSystem = storeSystem;
  _storeContext = storeSystem ? storeSystem->getQvfsStoreContext() : nullptr;
  _backend = _storeContext ? _storeContext->getBackendService() : nullptr;
  // _backend can be set only when _storeContext is, so testing it first means getConfig is not
  // called through a null pointer.
  if (!_backend || !_storeContext->getConfig()) {
    ctx->setQvfsStatus(QvfsStatus::IOError("Failed to initialize cloud backend service"));
    return;
  }
  _httpOptions = _storeContext->getQvfsHttpOptions(options, false);
  _verifyChecksum = verifyChecksum;
  _path = path;
  _config = _storeContext->getConfig();
  // This is the usual length of a window in bytes: a default block size of 128 MiB and a prefetch
  // size of 10 ask for the locations of 1280 MiB at once.
  _prefetchLength = _config->getDefaultBlockSize() * static_cast<int64_t>(_config->getPrefetchSize());
  _maxGetBlockInfoRetry = _config->getMaxGetBlockInfoRetry();
  _updateInterval = _config->getWykeBlocksUpdateInterval();
  _isColumnar = checkIsColumar(_config, options);

  // In benchmark mode, with a named operation and no read to follow, opening skips the namespace
  // request. _blockInfosFetched is then left as it was, and the first call that needs the file
  // length makes the request instead.
  auto operation = _config->getTestNNBenchOperation();
  const bool skipFetch = _config->isTestNNBenchEnable() && operation && !operation->empty() &&
                         !_config->isTestNNBenchReadAfterOpen();
  bool fetched = false;
  // Tested once without the lock to avoid a needless wait, and again under it, because another
  // thread may have fetched the blocks in between.
  if (!skipFetch && !_blockInfosFetched.load()) {
    qvrt::coro::ExclusiveLockHolder lock(_rwLock);
    if (!_blockInfosFetched.load()) {
      updateBlockInfos(ctx);
      fetched = true;
    }
  }
  if (!ctx->isOk()) return;
  LOG(INFO) << reinterpret_cast<uintptr_t>(this) << ", open file " << *_path << " for read, verfyChecksum is "
            << (_verifyChecksum ? "true" : "false") << " readOnly " << (readOnly() ? 1 : 0) << " updateInterval "
            << _updateInterval << " hasDelta " << (_hasDelta ? "true" : "false") << " hasMigrate "
            << (_hasMigrate ? "true" : "false") << " hasGetBlockLocation " << (fetched ? "true" : "false");
  _closed = false;
}

// Needs the read profile switched on as well as a matching policy: "parquet, vector" then counts
// as columnar and "sequential" does not. A missing config or missing options count as not
// columnar. The answer is taken at open and handed to the readers built later.
bool QvfsFileInputStream::checkIsColumar(const std::shared_ptr<QvfsStoreConfig>& config,
                                         const std::shared_ptr<QvoOperationOptions>& options) {
  if (!config || !config->getReadProfileEnable() || !options) return false;
  const std::string policy = options->getString(kReadPolicyKey, "");
  for (const char* word : kColumnarWords) {
    if (policy.find(word) != std::string::npos) return true;
  }
  return false;
}

// ---- block map

void QvfsFileInputStream::updateBlockInfos(const CtxPtr& ctx) {
  // The window starts at the cursor, so a sequential read gets the blocks it is about to need.
  updateBlockInfos(ctx, _cursor, _prefetchLength);
  _blockInfosFetched.store(true);
}

// Asks the namespace for the blocks of a byte range, joins the answer to the known map and makes
// the range the current window. The read paths call it with _rwLock held exclusively, because it
// replaces fields that concurrent positional reads look at.
void QvfsFileInputStream::updateBlockInfos(const CtxPtr& ctx, int64_t offset, int64_t length) {
  // A limit below 1 turns the request off. ctx stays as it is, and a missing map is reported later
  // by getFileLengthInternal.
  if (_maxGetBlockInfoRetry < 1) return;
  if (!_path || !_httpOptions) {
    ctx->setQvfsStatus(QvfsStatus::IOError("QvfsInputStream: stream is not opened."));
    return;
  }
  VLOG(99) << "Request block locations from namespace, path " << text(_path) << ", start " << offset << ", length "
           << length << ", retry 0";
  QvfsGetBlockLocationsCall call(_httpOptions);
  call.setPath(_path);
  call.setOffset(offset);
  call.setLength(length);
  call.execute(ctx);
  if (!ctx->isOk()) return;
  std::shared_ptr<QvfsLocatedBlocksInfo> received = call.getResponse() ? call.getResponse()->getBlocks() : nullptr;
  if (!received) {
    ctx->setQvfsStatus(QvfsStatus::IOError("QvfsInputStream: no block information received for file " + *_path));
    return;
  }
  // The reply's lengths bound every window: a negative one, or one that the bytes of the block
  // being written carry past the signed range, is no answer.
  const auto& lastBlock = received->getLastLocatedBlock();
  const int64_t writing = received->isLastBlockComplete() || !lastBlock ? 0 : lastBlock->getNumBytes();
  // Subtracting from INT64_MAX keeps the comparison itself within range, where adding the two
  // lengths first could overflow. The test runs before any field changes, so a refused answer
  // leaves the former map and window in place.
  if (received->getFileLength() < 0 || writing < 0 || writing > INT64_MAX - received->getFileLength()) {
    ctx->setQvfsStatus(QvfsStatus::Corruption("QvfsInputStream: invalid file length " +
                                              std::to_string(received->getFileLength()) + " (block being written " +
                                              std::to_string(writing) + ") for file " + *_path));
    return;
  }
  // The bytes of an unfinished last block are kept in a field of their own, because
  // getFileLengthInternal adds them to the file length that the map reports.
  if (received->isLastBlockComplete()) {
    _lastBlockBeingWrittenLength = 0;
  } else {
    VLOG(99) << "Last block not completed, calculate bytes being written";
    if (const auto& last = received->getLastLocatedBlock()) {
      _lastBlockBeingWrittenLength = last->getNumBytes();
      VLOG(99) << "Set last block size to " << _lastBlockBeingWrittenLength << ", original size "
               << last->getNumBytes();
      last->setNumBytes(_lastBlockBeingWrittenLength);
    } else {
      VLOG(99) << "Last block null, set last block size to zero";
      _lastBlockBeingWrittenLength = 0;
    }
  }
  _lastUpdateMs = currentTimeMillis();
  // The first answer becomes the map and later ones are merged into it, so blocks learned from
  // earlier windows stay known. After a failed merge windowFromKnownBlocks refuses to work until
  // dropBlockMap starts a new map.
  if (!_locatedBlocks) {
    _locatedBlocks = received;
  } else if (!_locatedBlocks->merge(*received)) {
    _knownBlocksMerged = false;
  }
  // Records that the namespace has answered for this whole range. The end is capped at INT64_MAX,
  // as offset plus length could overflow for a huge length.
  noteAnsweredRange(offset, length > INT64_MAX - offset ? INT64_MAX : offset + length);
  // A fresh answer settles the doubt raised by a failed read, so windows from known blocks become
  // possible again.
  _knownBlocksSuspect.store(false);
  const int64_t fileLength = getFileLengthInternal(ctx);
  if (!ctx->isOk()) return;
  // A window starting past the end is empty: the caller then answers end of file.
  const int64_t window = offset > fileLength || length > fileLength - offset ? std::max<int64_t>(fileLength - offset, 0)
                                                                             : length;
  _fileId = _locatedBlocks->getFileId();
  // In a file of 1000 bytes, offset 900 with length 400 gives a window of 100 bytes. Offset 1200
  // gives an empty window, in which findInWindow finds nothing.
  _deltaLocatedBlocks = std::make_shared<QvfsDeltaLocatedBlocks>(offset, window, _locatedBlocks);
  _windowOffset = offset;
  _windowEnd = offset + std::max<int64_t>(window, 0);
  // Marks the window as the namespace's own answer. A failed read in such a window is repeated
  // only if tokenTurnedOver agrees, while a failure in a reused window is repeated as long as the
  // budget lasts.
  _windowReused = false;
  auto status = _deltaLocatedBlocks->init();
  if (!status->isOk()) {
    LOG(WARNING) << "Failed to init delta block, err " << status->toString();
    ctx->setQvfsStatus(status);
    return;
  }
  // Once raised, both flags stay raised, even if a later window shows no such slice. They decide
  // whether refreshDue refreshes by time, and either one keeps windowFromKnownBlocks from making a
  // window.
  if (!_hasDelta && _deltaLocatedBlocks->hasDeltaSlice()) {
    VLOG(1) << "Found delta slices";
    _hasDelta = true;
  }
  if (!_hasMigrate && _deltaLocatedBlocks->hasMigrateSlice()) {
    VLOG(1) << "Found migrate slices";
    _hasMigrate = true;
  }
}

// With 300 bytes in the map's file length and 40 in the block being written, the result is 340.
// Without a map it is -1 with an error in ctx, so callers test ctx before they use the value.
int64_t QvfsFileInputStream::getFileLengthInternal(const CtxPtr& ctx) {
  if (!_locatedBlocks) {
    // The map was dropped (a timed refresh) and no request brought a new one.
    ctx->setQvfsStatus(QvfsStatus::IOError("QvfsInputStream: no block information for file " + text(_path)));
    return -1;
  }
  int64_t length = _locatedBlocks->getFileLength();
  if (!_locatedBlocks->isLastBlockComplete()) length += _lastBlockBeingWrittenLength;
  return length;
}

// Makes the first namespace request itself if there was none yet. A caller that holds _rwLock only
// shared must therefore upgrade it first, as pread and preadv do while _blockInfosFetched is
// false.
int64_t QvfsFileInputStream::getFileLength(const CtxPtr& ctx) {
  if (!_blockInfosFetched.load()) {
    updateBlockInfos(ctx);
    if (!ctx->isOk()) return -1;
  }
  return getFileLengthInternal(ctx);
}

// Keeps _answeredRanges as ranges that neither overlap nor touch, with the start as key and the
// end as value. Adding 100 to 200 to the ranges 0 to 100 and 200 to 300 leaves the single range 0
// to 300. An empty range is ignored.
void QvfsFileInputStream::noteAnsweredRange(int64_t offset, int64_t end) {
  if (end <= offset) return;
  constexpr size_t kMaxAnsweredRanges = 1024;  // scattered answers: start over rather than grow
  // Forgetting the ranges costs only extra requests: windowFromKnownBlocks finds no range around
  // its offset, and the namespace is asked instead.
  if (_answeredRanges.size() >= kMaxAnsweredRanges) _answeredRanges.clear();
  // Merge with every range it touches.
  auto it = _answeredRanges.upper_bound(offset);
  // upper_bound gives the first range that starts after offset. The one before it starts at or
  // before offset, and is included if it reaches that far.
  if (it != _answeredRanges.begin() && std::prev(it)->second >= offset) --it;
  while (it != _answeredRanges.end() && it->first <= end) {
    offset = std::min(offset, it->first);
    end = std::max(end, it->second);
    it = _answeredRanges.erase(it);
  }
  _answeredRanges.emplace(offset, end);
}

// Tells whether the known blocks fill the range without a gap; the binary search needs them sorted
// by start offset. With blocks 0 to 100 and 100 to 200 and the range 50 to 150, the position moves
// from 50 to 100 to 200 and the answer is true. If the second block started at 120, there would be
// a hole and the answer would be false.
bool QvfsFileInputStream::knownBlocksCover(int64_t offset, int64_t end) const {
  const auto& blocks = _locatedBlocks->getLocatedBlocks();
  if (!blocks) return false;
  // The block holding `offset`, then blocks back to back up to `end`.
  auto it = std::upper_bound(blocks->begin(), blocks->end(), offset,
                             [](int64_t o, const std::shared_ptr<QvfsLocatedBlock>& b) {
                               return b && o < b->getStartOffset();
                             });
  if (it == blocks->begin()) return false;
  --it;
  for (int64_t at = offset; at < end; ++it) {
    if (it == blocks->end() || !*it || !(*it)->getBlock()) return false;
    const int64_t start = (*it)->getStartOffset();
    const int64_t size = (*it)->getNumBytes();
    if (size <= 0 || start > at || start + size <= at) return false;
    at = start + size;
  }
  return true;
}

// Builds the window at offset from blocks already in the map and so spares a namespace request. It
// refuses when the map may be incomplete or out of date: after a failed merge or read, with delta
// or migrated slices, or with a block still being written. On false the current window is
// unchanged and the caller asks the namespace.
bool QvfsFileInputStream::windowFromKnownBlocks(int64_t offset) {
  if (!_locatedBlocks || !_knownBlocksMerged || _knownBlocksSuspect.load() || _hasDelta || _hasMigrate ||
      _locatedBlocks->isUnderConstruction() || !_locatedBlocks->isLastBlockComplete() ||
      _lastBlockBeingWrittenLength != 0) {
    return false;
  }
  if (const auto& deltas = _locatedBlocks->getDeltaBlocks(); deltas && !deltas->empty()) return false;
  const int64_t fileLength = _locatedBlocks->getFileLength();
  if (offset < 0 || offset >= fileLength || _prefetchLength <= 0) return false;
  // The window ends where the range answered around `offset` ends: delta ranges are listed only
  // for the range asked.
  auto answered = _answeredRanges.upper_bound(offset);
  if (answered == _answeredRanges.begin() || std::prev(answered)->second <= offset) return false;
  // The smallest limit wins. With a prefetch length of 500, a file of 1000 bytes, offset 700 and
  // an answered range up to 900, the window is the least of 500, 300 and 200, that is 200 bytes.
  const int64_t window = std::min({_prefetchLength, fileLength - offset, std::prev(answered)->second - offset});
  if (!knownBlocksCover(offset, offset + window)) return false;
  auto map = std::make_shared<QvfsDeltaLocatedBlocks>(offset, window, _locatedBlocks);
  auto status = map->init();
  // The new map stays in a local variable until it passes this test. A delta or migrated slice
  // found now means that the plain blocks do not describe the range by themselves.
  if (!status->isOk() || map->hasDeltaSlice() || map->hasMigrateSlice()) {
    VLOG(1) << "Known blocks do not make the window at " << offset << ": " << status->toString();
    return false;
  }
  VLOG(99) << "Window at " << offset << ", length " << window << " made from known blocks";
  _deltaLocatedBlocks = map;
  _windowOffset = offset;
  _windowEnd = offset + window;
  _windowReused = true;
  // pread compares this counter before and after it collects slices. _windowReused alone would
  // miss a reused window that a namespace answer has already replaced within the same pass.
  ++_knownWindowsMade;
  return true;
}

// Returns the slice at offset, or null when it has to be fetched. No field of the stream changes,
// so positional reads can use it under the shared lock.
QvfsFileInputStream::SlicePtr QvfsFileInputStream::findInWindow(int64_t offset) const {
  if (!_deltaLocatedBlocks || offset < _windowOffset || offset >= _windowEnd) return nullptr;
  // A block read failed since this window was made from known blocks: ask again.
  if (_windowReused && _knownBlocksSuspect.load()) return nullptr;
  SlicePtr slice;
  _deltaLocatedBlocks->findSlice(offset, slice);
  // A slice may reach past the window, but the window vouches only for its own range. With a
  // window end of 100, a slice from 0 to 128 is cut to 100 bytes. The cut is made on a copy, so
  // the slice held by the map keeps its size.
  if (slice && slice->getEndPos() > _windowEnd) {
    auto cut = std::make_shared<QvfsReadSlice>(*slice);
    cut->setSize(_windowEnd - cut->getFileOffset());
    slice = cut;
  }
  return slice;
}

QvfsFileInputStream::SlicePtr QvfsFileInputStream::tryFindLocatedBlockAt(const CtxPtr& ctx, int64_t offset) {
  VLOG(99) << "Try fetch slice at " << offset;
  // Looks in the present window only. No request is sent, and a miss is a null result, not an
  // error.
  SlicePtr slice = findInWindow(offset);
  if (slice) VLOG(99) << "Found slice " << slice->toString();
  return slice;
}

// Tries the present window, then a window made from known blocks, then the namespace. With
// knownWindows false a reused window is passed over and no new one is made, so the slice rests on
// a namespace answer. The result can be null without an error in ctx, and the callers check for
// both.
QvfsFileInputStream::SlicePtr QvfsFileInputStream::fetchLocatedBlockAt(const CtxPtr& ctx, int64_t offset,
                                                                      bool knownWindows) {
  VLOG(99) << "Fetch slice at " << offset;
  SlicePtr slice = knownWindows || !_windowReused ? findInWindow(offset) : nullptr;
  if (!slice) {
    VLOG(99) << "Slice not found at " << offset;
    if (!knownWindows || !windowFromKnownBlocks(offset)) updateBlockInfos(ctx, offset, _prefetchLength);
    if (ctx->isOk()) slice = findInWindow(offset);
  } else {
    VLOG(99) << "Found slice " << slice->toString();
  }
  return slice;
}

// Makes the slice current and sets _blockEnd to the file offset just past it: a slice at 1000 with
// 500 bytes gives 1500. The former reader is dropped and readOneBlock builds the next one on
// demand, unless the reader saved by timedRefresh still fits.
void QvfsFileInputStream::seekToSlice(const CtxPtr& ctx, const SlicePtr& slice) {
  VLOG(99) << "Seek to slice " << slice->toString() << ", cursor " << _cursor;
  _currentSlice = slice;
  _currentSliceReused = _windowReused;
  _blockEnd = slice->getFileOffset() + slice->getSize();
  _blockReader.reset();
  // The saved reader stands at the cursor it was saved with. It is taken up again only if the
  // cursor and the data are both unchanged, since it would otherwise deliver bytes from another
  // place. Fitting or not, it is given up after this one attempt.
  if (_setAside.reader && _setAside.cursor == _cursor && sameData(*_setAside.slice, *slice)) {
    VLOG(99) << "Slice unchanged by the refresh, reader kept";
    _blockReader = std::move(_setAside.reader);
  }
  _setAside = {};
}

// The fields compared here decide which stored bytes a slice stands for and where they belong in
// the file. A new field of that sort has to be added, or a reader of the old data would survive a
// refresh. Tokens are not compared, as they belong to the located block.
bool QvfsFileInputStream::sameData(const QvfsReadSlice& a, const QvfsReadSlice& b) {
  return a.getFileOffset() == b.getFileOffset() && a.getSize() == b.getSize() &&
         a.getBlockOffset() == b.getBlockOffset() && a.getBlockId() == b.getBlockId() && a.getType() == b.getType() &&
         a.isDeltaBlock() == b.isDeltaBlock() && a.getGeneration() == b.getGeneration() &&
         a.getSliceIndex() == b.getSliceIndex() && a.getDataType() == b.getDataType() &&
         a.getSliceType() == b.getSliceType() && text(a.getBackendLocation()) == text(b.getBackendLocation()) &&
         text(a.getMigrateFileId()) == text(b.getMigrateFileId());
}

// Runs after a failed read or set-up, possibly under the shared lock, hence the atomic flag and
// the mutex. The flag turns reused windows away until the namespace answers again. Delta blocks
// are forgotten because their cache key holds neither token nor length, so it would not show such
// a change; plain blocks stay, as openBlock compares both.
void QvfsFileInputStream::blockReadFailed() {
  _knownBlocksSuspect.store(true);
  std::lock_guard<std::mutex> guard(_openedMutex);
  _openedDeltaBlocks.clear();
}

// Only streams with delta slices and without migrated ones are refreshed by time. A negative
// interval switches the refresh off, and an interval of 0 makes it due at every check.
bool QvfsFileInputStream::refreshDue() const {
  if (!_hasDelta || _updateInterval < 0 || _hasMigrate) return false;
  // If the clock has stepped back, the difference is negative and the unsigned cast makes it huge,
  // so a refresh becomes due instead of being put off.
  const auto elapsed = static_cast<uint64_t>(currentTimeMillis() - _lastUpdateMs);
  return elapsed >= static_cast<uint64_t>(_updateInterval);
}

// Needs _rwLock held exclusively. The window in _deltaLocatedBlocks stays behind, so callers
// remember that they refreshed and go through updateBlockInfos before they look up a slice.
void QvfsFileInputStream::dropBlockMap() {
  _locatedBlocks.reset();
  _answeredRanges.clear();
  // The next answer starts a new map, so an earlier failed merge no longer matters.
  _knownBlocksMerged = true;
  // Opened blocks stay: each is taken again only while the identity it was probed for holds.
  _setAside = {};
  _blockReader.reset();
  _randomBlockReader.reset();
  _randomBlockReaderId.reset();
  _blockEnd = 0;
}

// Drops the map when a refresh is due, but saves the sequential reader with its slice and cursor.
// seekToSlice takes it up again if the new answer leaves the slice unchanged, so a long sequential
// read need not reopen its reader at each interval.
bool QvfsFileInputStream::timedRefresh(int64_t at) {
  if (!refreshDue()) return false;
  LOG(INFO) << "force update block info, at " << at << " interval " << _updateInterval;
  // The reader is moved out before dropBlockMap and stored in _setAside after it, because that
  // call resets both fields.
  SetAside kept{std::move(_blockReader), _currentSlice, _cursor};
  dropBlockMap();
  if (kept.reader && kept.slice) _setAside = std::move(kept);
  return true;
}

// Provides a window and a file length for a sequential read or a seek. The namespace is asked
// after a timed refresh, when the window is missing, and when position lies at or past the known
// end. A read-only stream takes the known end as final and answers end of file without a request.
// False means that ctx carries the reason.
bool QvfsFileInputStream::blockMapFor(const CtxPtr& ctx, int64_t position, int64_t& fileLength,
                                      const std::function<std::string(int64_t)>& readOnlyEnd) {
  fileLength = getFileLength(ctx);
  if (!ctx->isOk()) return false;
  const bool refreshed = timedRefresh(position);
  if (!refreshed && _deltaLocatedBlocks && position < fileLength) return true;
  if (readOnly() && position >= fileLength) {
    ctx->setQvfsStatus(QvfsStatus::EOFError(readOnlyEnd(fileLength), ""));
    return false;
  }
  // The window at the cursor, also for a seek: a file that grew is seen here.
  updateBlockInfos(ctx);
  if (!ctx->isOk()) return false;
  fileLength = getFileLength(ctx);
  return ctx->isOk();
}

// ---- request options

std::shared_ptr<QvoOperationOptions> QvfsFileInputStream::getBlockRequestOptions(
    const std::shared_ptr<QvfsLocatedBlock>& located) {
  return _httpOptions ? _httpOptions->getBlockOperationOptions(located.get()) : std::make_shared<QvoOperationOptions>();
}

std::shared_ptr<QvfsHttpOptions> QvfsFileInputStream::getDeltaBlockRequestOptions(const SlicePtr&) {
  return _httpOptions;
}

std::string QvfsFileInputStream::tokenOf(const SlicePtr& slice) const {
  // Delta slices give an empty token, which tokenTurnedOver does not count as a new one.
  if (!slice || slice->isDeltaBlock() || !_deltaLocatedBlocks) return {};
  auto located = _deltaLocatedBlocks->findLocatedBlock(slice->getBlockId());
  auto token = located ? located->getToken() : nullptr;
  auto password = token ? token->getPassword() : nullptr;
  return password ? *password : std::string();
}

// Joins the slice with the identity of its located block, token included. If the namespace answers
// with the same identity after a failed set-up, readOneBlock knows that nothing has changed and
// gives up.
std::string QvfsFileInputStream::setupIdentity(const SlicePtr& slice) const {
  if (!slice) return {};
  auto located = _deltaLocatedBlocks ? _deltaLocatedBlocks->findLocatedBlock(slice->getBlockId()) : nullptr;
  return slice->toString() + "|" + (located && located->getBlock() ? locatedIdentity(*located) : std::string());
}

// Tells whether a failed read is worth repeating because its token differs from the one that
// failed last, and stores the present token in refused. Starting from an empty refused, a failure
// with token A gives true, a second one with A gives false, and one with B gives true again.
bool QvfsFileInputStream::tokenTurnedOver(const SlicePtr& slice, std::string& refused) const {
  const std::string token = tokenOf(slice);
  const bool other = !token.empty() && token != refused;
  refused = token;
  return other;
}

// ---- block readers

std::shared_ptr<QvfsCloudBlock> QvfsFileInputStream::blockOfSlice(const CtxPtr& ctx, const SlicePtr& slice,
                                                                  std::shared_ptr<QvfsLocatedBlock>& located) {
  // The block is looked up by id in the present map. located is passed back as well, because the
  // reader is built from both it and the opened block.
  located = _deltaLocatedBlocks ? _deltaLocatedBlocks->findLocatedBlock(slice->getBlockId()) : nullptr;
  if (!located || !located->getBlock()) {
    ctx->setQvfsStatus(QvfsStatus::IOError("QvfsInputStream: no located block " + std::to_string(slice->getBlockId()) +
                                           " for slice " + slice->toString() + " of file " + *_path));
    return nullptr;
  }
  return openBlock(ctx, located);
}

// blockOffset counts from the start of the block, not of the file. A null result comes with the
// error in ctx.
std::shared_ptr<QvfsBlockReader> QvfsFileInputStream::newNormalReader(const CtxPtr& ctx, const SlicePtr& slice,
                                                                      int64_t blockOffset, int64_t length) {
  std::shared_ptr<QvfsLocatedBlock> located;
  auto block = blockOfSlice(ctx, slice, located);
  if (!block) return nullptr;
  return std::make_shared<QvfsNormalBlockReader>(_path, located, blockOffset, length, _verifyChecksum, _config, block,
                                                 _uuid, _isColumnar);
}

// Gives positional and vectored reads a reader for a whole slice. Readers are shared between
// threads and kept with the opened block under their block offset and size. The mutex covers only
// the lookups, so threads do not wait for each other while they build readers.
std::shared_ptr<QvfsBlockReader> QvfsFileInputStream::directReader(const CtxPtr& ctx, const SlicePtr& slice) {
  std::shared_ptr<QvfsLocatedBlock> located;
  auto block = blockOfSlice(ctx, slice, located);
  if (!block) return nullptr;
  const int64_t id = located->getBlock()->getBlockId();
  const std::pair<int64_t, int64_t> range{slice->getBlockOffset(), slice->getSize()};
  {
    std::lock_guard<std::mutex> guard(_openedMutex);
    auto found = _openedBlocks.find(id);
    // Another thread may have replaced or cleared the entry since the block was obtained, so a
    // reader is taken only if it belongs to the very block in hand.
    if (found != _openedBlocks.end() && found->second.block == block) {
      auto kept = found->second.directReaders.find(range);
      if (kept != found->second.directReaders.end()) return kept->second;
    }
  }
  auto reader = std::make_shared<QvfsNormalBlockReader>(_path, located, range.first, range.second, _verifyChecksum,
                                                        _config, block, _uuid, _isColumnar);
  constexpr size_t kMaxDirectReaders = 16;  // slices of one block: delta ranges cut it in pieces
  std::lock_guard<std::mutex> guard(_openedMutex);
  // Looked up again because the mutex was free in the meantime. If two threads built a reader for
  // the same range, emplace keeps the first, and the second thread uses its own without sharing
  // it.
  auto found = _openedBlocks.find(id);
  if (found != _openedBlocks.end() && found->second.block == block) {
    auto& readers = found->second.directReaders;
    if (readers.size() >= kMaxDirectReaders) readers.clear();
    readers.emplace(range, reader);
  }
  return reader;
}

// Returns the cached block while its identity is unchanged, and sets up a new one otherwise, for
// instance after a new token. init runs outside the mutex so that a slow set-up does not hold up
// other reads. Two threads may therefore set up the same block, and the entry stored last stays.
std::shared_ptr<QvfsCloudBlock> QvfsFileInputStream::openBlock(const CtxPtr& ctx,
                                                               const std::shared_ptr<QvfsLocatedBlock>& located) {
  const auto& b = located->getBlock();
  const std::string identity = locatedIdentity(*located);
  {
    std::lock_guard<std::mutex> guard(_openedMutex);
    auto found = _openedBlocks.find(b->getBlockId());
    if (found != _openedBlocks.end() && found->second.identity == identity) return found->second.block;
  }
  auto options = getBlockRequestOptions(located);
  std::shared_ptr<QvfsCloudBlock> block;
  if (_verifyChecksum) {
    block = std::make_shared<QvfsCloudBlockVerifyChecksum>(_backend, *b, options);
  } else {
    block = std::make_shared<QvfsCloudBlock>(_backend, *b, options, _config->isReadInitGetCrcFileStatus());
  }
  auto status = block->init();
  // A block whose set-up failed is not cached, so the next call tries it again.
  if (!status->isOk()) {
    LOG(ERROR) << status->toString();
    ctx->setQvfsStatus(status);
    return nullptr;
  }
  constexpr size_t kMaxOpenedBlocks = 256;
  std::lock_guard<std::mutex> guard(_openedMutex);
  // At the limit the whole cache is emptied. Blocks still in use live on through the shared
  // pointers of their holders.
  if (_openedBlocks.size() >= kMaxOpenedBlocks) _openedBlocks.clear();
  // Replacing the entry also drops the direct readers that were kept for the former block.
  _openedBlocks[b->getBlockId()] = {identity, block, {}};
  return block;
}

void QvfsFileInputStream::forgetOpenedBlocks() {
  std::lock_guard<std::mutex> guard(_openedMutex);
  _openedBlocks.clear();
  _openedDeltaBlocks.clear();
}

// Names a delta slice for its reader and for the remembered random reader. File 7, generation 3,
// index 0 at file offset 4096 with 512 bytes gives "7/3/0@4096~512". A migrated slice is named by
// migrate file id, index and generation without its range, which cachedReaderServes compares
// separately.
std::string QvfsFileInputStream::deltaReaderKey(const SlicePtr& slice) const {
  if (slice->getSliceType() == MigrateImport) {
    return text(slice->getMigrateFileId()) + "-" + std::to_string(slice->getSliceIndex()) + "/" +
           std::to_string(slice->getGeneration());
  }
  return std::to_string(_fileId) + "/" + std::to_string(slice->getGeneration()) + "/" +
         std::to_string(slice->getSliceIndex()) + "@" + std::to_string(slice->getFileOffset()) + "~" +
         std::to_string(slice->getSize());
}

// Returns the opened block of a delta slice, from the cache or newly set up. Callers hold _rwLock
// exclusively, because _hasMigrate may change here. A failed set-up gives null with the error in
// ctx and leaves the cache as it was.
std::shared_ptr<QvfsCloudBlockInter> QvfsFileInputStream::deltaBlockOf(const CtxPtr& ctx, const SlicePtr& slice) {
  const bool imported = slice->getSliceType() == MigrateImport || slice->getSliceType() == ObjDataImport;
  if (imported) _hasMigrate = true;
  // What names the object the set-up probes; not the part of it a window shows.
  const std::string identity = std::to_string(static_cast<int>(slice->getSliceType())) + "/" +
                               std::to_string(static_cast<int>(slice->getDataType())) + "/" +
                               std::to_string(_fileId) + "/" + std::to_string(slice->getGeneration()) + "/" +
                               std::to_string(slice->getSliceIndex()) + "/" + text(slice->getMigrateFileId()) +
                               "@" + text(slice->getBackendLocation());
  {
    std::lock_guard<std::mutex> guard(_openedMutex);
    auto found = _openedDeltaBlocks.find(identity);
    if (found != _openedDeltaBlocks.end()) return found->second;
  }
  auto options = getDeltaBlockRequestOptions(slice);
  std::shared_ptr<QvfsCloudBlockInter> block;
  // The slice type is tested before the data type, so an imported slice is read from its imported
  // object whatever its data type says. Of the other slices, those with normal data get a normal
  // block, and each remaining data type is treated as a hole.
  if (slice->getSliceType() == MigrateImport) {
    block = std::make_shared<QvfsDeltaMigrateImportBlock>(_backend, slice->getMigrateFileId(), slice, options);
  } else if (slice->getSliceType() == ObjDataImport) {
    block = std::make_shared<QvfsDeltaObjImportBlock>(_backend, slice, options);
  } else if (slice->getDataType() == QvfsDataType_NORMAL) {
    block = std::make_shared<QvfsDeltaNormalBlock>(_backend, _fileId, slice, options);
  } else {
    block = std::make_shared<QvfsDeltaHoleBlock>(_backend, _fileId, slice, options);
  }
  auto status = block->init();
  if (!status->isOk()) {
    LOG(ERROR) << status->toString();
    ctx->setQvfsStatus(status);
    return nullptr;
  }
  constexpr size_t kMaxOpenedDeltaBlocks = 256;
  std::lock_guard<std::mutex> guard(_openedMutex);
  if (_openedDeltaBlocks.size() >= kMaxOpenedDeltaBlocks) _openedDeltaBlocks.clear();
  _openedDeltaBlocks.emplace(identity, block);
  return block;
}

std::shared_ptr<QvfsBlockReader> QvfsFileInputStream::newDeltaReader(const CtxPtr& ctx, const SlicePtr& slice,
                                                                     int64_t blockOffset, int64_t length) {
  auto clientName = _storeContext->getClientName();
  auto block = deltaBlockOf(ctx, slice);
  if (!block) return nullptr;
  return std::make_shared<QvfsDeltaBlockReader>(_path, std::make_shared<std::string>(deltaReaderKey(slice)),
                                                blockOffset, length, clientName, _verifyChecksum, _config, block,
                                                _uuid, _isColumnar);
}

// The sequential reader starts at the cursor, not at the start of the slice. For a slice at file
// offset 1000 with 500 bytes and block offset 200, a cursor of 1100 gives a reader at block offset
// 300 for the remaining 400 bytes.
void QvfsFileInputStream::setupBlockReader4Cloud(const CtxPtr& ctx) {
  const int64_t delta = _cursor - _currentSlice->getFileOffset();
  _blockReader = newNormalReader(ctx, _currentSlice, _currentSlice->getBlockOffset() + delta,
                                 _currentSlice->getSize() - delta);
}

void QvfsFileInputStream::setupBlockReader4Delta(const CtxPtr& ctx) {
  const int64_t delta = _cursor - _currentSlice->getFileOffset();
  _blockReader = newDeltaReader(ctx, _currentSlice, _currentSlice->getBlockOffset() + delta,
                                _currentSlice->getSize() - delta);
}

// ---- random-access readers

bool QvfsFileInputStream::cachedReaderServes(const std::string& key, const SlicePtr& slice) const {
  // The key alone is not enough. A later window can cut the same block differently, and reads pass
  // offsets relative to the slice, so a reader built for another cut would return the wrong bytes.
  return _randomBlockReader && _randomBlockReaderId && *_randomBlockReaderId == key &&
         _randomSliceOffset == slice->getFileOffset() && _randomSliceSize == slice->getSize();
}

// One reader is remembered for the whole stream, and a read of another slice replaces it. The
// exclusive lock held by the callers keeps the four fields consistent with each other.
void QvfsFileInputStream::cacheRandomReader(const std::string& key, const SlicePtr& slice,
                                            const std::shared_ptr<QvfsBlockReader>& reader) {
  _randomBlockReader = reader;
  _randomBlockReaderId = std::make_shared<std::string>(key);
  _randomSliceOffset = slice->getFileOffset();
  _randomSliceSize = slice->getSize();
}

std::shared_ptr<QvfsBlockReader> QvfsFileInputStream::constructRandomBlockReader4Cloud(const CtxPtr& ctx,
                                                                                      const SlicePtr& slice) {
  return newNormalReader(ctx, slice, slice->getBlockOffset(), slice->getSize());
}

// With prefetch enabled, a positional read takes up the remembered reader and so profits from what
// an earlier read of the slice has fetched. A reader is remembered only if its set-up succeeded.
void QvfsFileInputStream::setupRandomBlockReader4Cloud(const CtxPtr& ctx, const SlicePtr& slice,
                                                       std::shared_ptr<QvfsBlockReader>& reader, bool isPread) {
  const bool enabled = _config->getEnablePrefetchForPread(_isColumnar);
  const std::string key = std::to_string(slice->getBlockId());
  if (enabled && isPread && cachedReaderServes(key, slice)) {
    reader = _randomBlockReader;
    return;
  }
  reader = constructRandomBlockReader4Cloud(ctx, slice);
  if (ctx->isOk() && enabled && isPread) cacheRandomReader(key, slice, reader);
}

void QvfsFileInputStream::setupRandomBlockReader4Delta(const CtxPtr& ctx, const SlicePtr& slice,
                                                       std::shared_ptr<QvfsBlockReader>& reader, bool isPread) {
  const std::string key = deltaReaderKey(slice);
  const bool enabled = _config->getEnablePrefetchForPread(_isColumnar);
  if (enabled && isPread && cachedReaderServes(key, slice)) {
    reader = _randomBlockReader;
    return;
  }
  auto fresh = newDeltaReader(ctx, slice, slice->getBlockOffset(), slice->getSize());
  if (!fresh) return;  // the reader argument stays as it was
  reader = fresh;
  if (enabled && isPread) cacheRandomReader(key, slice, reader);
}

// Collects the slices of a range from the present window, all or nothing: the output list grows
// only when the whole range is covered. For position 100 and length 300 with slices 0 to 256 and
// 256 to 512, the steps are 156 and 256, and the remainder goes from 300 to 144 to -112. With
// knownWindows false a reused window counts as a miss.
bool QvfsFileInputStream::tryFindBlockRange(const CtxPtr& ctx, int64_t position, int64_t length,
                                            std::vector<SlicePtr>& slices, bool knownWindows) {
  if (!knownWindows && _windowReused) return false;
  std::vector<SlicePtr> found;
  for (int64_t remaining = length, p = position; remaining > 0;) {
    auto slice = tryFindLocatedBlockAt(ctx, p);
    if (!ctx->isOk() || !slice) return false;
    const int64_t step = slice->getFileOffset() + slice->getSize() - p;
    // A slice that does not reach past p would make no progress and keep the loop running.
    if (step <= 0) return false;
    found.push_back(slice);
    p += step;
    remaining -= step;
  }
  slices.insert(slices.end(), found.begin(), found.end());
  return true;
}

// Collects slices like tryFindBlockRange but fetches what is missing, which can replace the window
// several times in one call; the callers hold _rwLock exclusively for that. Slices found before an
// error stay in the list, so ctx must be tested before the list is used.
void QvfsFileInputStream::getBlockRange(const CtxPtr& ctx, int64_t position, int64_t length,
                                        std::vector<SlicePtr>* slices, bool knownWindows) {
  for (int64_t remaining = length, p = position; remaining > 0;) {
    auto slice = fetchLocatedBlockAt(ctx, p, knownWindows);
    if (!ctx->isOk()) return;
    const int64_t step = slice ? slice->getFileOffset() + slice->getSize() - p : 0;
    if (step <= 0) {
      ctx->setQvfsStatus(QvfsStatus::IOError("Failed to find located block at position " + std::to_string(p)));
      return;
    }
    // With a null list the call only brings the blocks into the map.
    if (slices) slices->push_back(slice);
    p += step;
    remaining -= step;
  }
}

// Picks the reader for one slice. Delta slices and positional reads with prefetch go through
// fields of the stream, so the lock is upgraded first. Other cloud slices use directReader, which
// has its own mutex, so that such reads can go on in parallel under the shared lock.
std::shared_ptr<QvfsBlockReader> QvfsFileInputStream::randomReaderFor(const CtxPtr& ctx,
                                                                      qvrt::coro::UpgradableLock& lock,
                                                                      const SlicePtr& slice, bool isPread) {
  std::shared_ptr<QvfsBlockReader> reader;
  if (slice->isDeltaBlock()) {
    lock.upgrade();
    setupRandomBlockReader4Delta(ctx, slice, reader, isPread);
  } else if (slice->getType() != QvfsBackendType_CLOUD) {
    ctx->setQvfsStatus(QvfsStatus::NotSupported("Random read not supported for local backend type"));
    return nullptr;
  } else if (isPread && _config->getEnablePrefetchForPread(_isColumnar)) {
    lock.upgrade();
    setupRandomBlockReader4Cloud(ctx, slice, reader, true);
  } else {
    reader = directReader(ctx, slice);
  }
  if (!ctx->isOk()) return nullptr;
  // The callers rely on getting either a reader or an error, so a missing reader without a status
  // is turned into one.
  if (!reader) ctx->setQvfsStatus(QvfsStatus::IOError("QvfsInputStream: no reader for slice " + slice->toString()));
  return reader;
}

// ---- positional reads

namespace {

// The per-stream read series, labelled with the stream's uuid, at metrics level 3 and above;
// counted whether the slice read succeeded or not.
void countSliceRead(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, int64_t bytes) {
  const auto& metrics = QvoStoreCore::getInstance().getMetricsService();
  if (!metrics || metrics->getMetricsLevel() <= 2) return;
  const auto& io = ctx->getIOContext();
  const std::vector<std::string> labels{io && io->getUUID() ? *io->getUUID() : std::string()};
  const std::pair<const char*, int64_t> series[] = {{"tarvosdk_stream_getObject_count", 1},
                                                     {"tarvosdk_stream_read_total_count", 1},
                                                     {"tarvosdk_stream_read_total_bytes", bytes}};
  for (const auto& [name, value] : series) {
    if (metrics->getMetricsLevel() > 2) metrics->incCounter(QvoMetricsType::DYNAMIC, name, labels, value);
  }
}

}  // namespace

void QvfsFileInputStream::read(const CtxPtr& ctx, int64_t position, char* buffer, int64_t length,
                               int64_t& bytesRead) {
  // The shared gate lets positional reads run side by side while it keeps close from clearing
  // fields under them. The status is tested after the gate is taken, so a read that had to wait
  // for close finds the stream closed.
  std::shared_lock<std::shared_mutex> gate(_closeGate);
  checkStatus(ctx);
  if (!ctx->isOk()) return;
  pread(ctx, position, buffer, length, bytesRead);
}

// Reads at a position without moving the cursor. It starts with the shared lock and upgrades it
// only to change the map or the remembered reader. bytesRead becomes the number of bytes asked
// for, cut at the end of the file, or -1 when position lies at or past that end. A read-only
// stream reports the latter as an error status instead.
void QvfsFileInputStream::pread(const CtxPtr& ctx, int64_t position, char* buffer, int64_t length,
                                int64_t& bytesRead) {
  qvrt::coro::UpgradableLock lock(_rwLock);
  VLOG(99) << reinterpret_cast<uintptr_t>(this) << " start to pread file " << text(_path) << " size is " << length
           << ", offset " << position << ", cursor " << _cursor;
  if (endsBeforeReading(ctx, length, bytesRead)) return;
  if (position < 0) {
    ctx->setQvfsStatus(QvfsStatus::InvalidArgument("Read position " + std::to_string(position) +
                                                   " should not less than zero"));
    return;
  }
  if (!_blockInfosFetched.load()) lock.upgrade();
  int64_t fileLength = getFileLength(ctx);
  if (!ctx->isOk()) return;
  bool refreshed = false;
  if (refreshDue()) {
    LOG(INFO) << "force update block info, at " << position << " interval " << _updateInterval;
    lock.upgrade();
    // Unlike timedRefresh, this does not save the sequential reader, so the next sequential read
    // builds a new one at its cursor.
    dropBlockMap();
    refreshed = true;
  }
  if (refreshed || !_deltaLocatedBlocks || position >= fileLength) {
    if (readOnly() && position >= fileLength) {
      ctx->setQvfsStatus(QvfsStatus::EOFError("QvfsInputStream: read over EOF, current position: " +
                                                  std::to_string(_cursor) + ",  read size: " + std::to_string(length) +
                                                  ", from file: " + *_path + ", size " + std::to_string(fileLength) +
                                                  " and fs.vos.read.only.enable set to true",
                                              ""));
      return;
    }
    lock.upgrade();
    // Asks for the range of this read only, not for the prefetch length; getBlockRange fetches
    // further windows if they are needed.
    updateBlockInfos(ctx, position, length);
    if (!ctx->isOk()) return;
    fileLength = getFileLength(ctx);
    if (!ctx->isOk()) return;
    if (position >= fileLength) {
      LOG(WARNING) << "QvfsInputStream: read over EOF, current position: " << position << ", read size: " << length
                   << ", from file: " << *_path << ", fileLen " << fileLength;
      // Past the end is not a failure here: -1 tells the caller, and ctx is left without an error.
      bytesRead = -1;
      ctx->clear();
      return;
    }
  }
  // With a file of 1000 bytes, position 800 and length 500, n is 200. bytesRead is set before the
  // bytes arrive, so it counts only if ctx shows no error at the end.
  const int64_t n = std::min(length, fileLength - position);
  bytesRead = n;
  // A window made from known blocks, or one whose tokens the service turned over since its answer,
  // may hold a stale block token: a slice of it that fails is read once more after the
  // namespace's answer, within the read's retry budget.
  int32_t budget = _config->getMaxReadBlockRetry();
  std::string refused;
  int64_t remaining = n;
  int64_t p = position;
  char* d = buffer;
  while (remaining > 0) {
    std::vector<SlicePtr> slices;
    bool reused = false;
    if (tryFindBlockRange(ctx, p, remaining, slices)) {
      reused = _windowReused;
    } else {
      ctx->clear();
      lock.upgrade();
      // Slices come from the present window only when it is not set aside after a failure.
      const bool wasReused = _windowReused && !_knownBlocksSuspect.load();
      const uint64_t made = _knownWindowsMade;
      getBlockRange(ctx, p, remaining, &slices);
      if (!ctx->isOk()) return;
      reused = wasReused || _windowReused || made != _knownWindowsMade;
    }
    bool again = false;
    for (const auto& slice : slices) {
      if (remaining <= 0) break;
      // Readers take offsets relative to their slice. For p at 300 in a slice from 256 to 512, o
      // is 44 and at most 212 bytes come from this slice.
      const int64_t o = p - slice->getFileOffset();
      const int64_t l = std::min(slice->getSize() - o, remaining);
      auto reader = randomReaderFor(ctx, lock, slice, true);
      QvfsStatusPtr status = reader ? reader->pread(o, d, l) : ctx->getQvfsStatus();
      if (reader) countSliceRead(ctx, l);
      if (!status->isOk()) {
        blockReadFailed();
        const bool turnedOver = tokenTurnedOver(slice, refused);
        // A failure is final unless a new namespace answer could cure it, which means a slice from
        // reused blocks or a token not refused before. The budget is shared by all slices of the
        // read.
        if (!(reused || turnedOver) || budget <= 0) {
          ctx->setQvfsStatus(status);
          return;
        }
        LOG(WARNING) << "QvfsInputStream: failed to read slice " << slice->toString() << " of file " << *_path
                     << ", retry after updating block informations: " << status->toString();
        --budget;
        ctx->clear();
        lock.upgrade();
        // The remembered reader may belong to the slice that just failed, and would otherwise be
        // taken up again.
        _randomBlockReader.reset();
        _randomBlockReaderId.reset();
        // The next pass asks the namespace: the answer's window is set aside too.
        if (turnedOver && !reused) _deltaLocatedBlocks.reset();
        again = true;
        break;
      }
      // Progress is recorded only after a slice has been read. A retry therefore goes on at the
      // failed slice and does not repeat the earlier ones.
      remaining -= l;
      p += l;
      d += l;
    }
    if (!again) return;
  }
}

// ---- sequential reads

QvfsStatusPtr QvfsFileInputStream::stickyStatus() const {
  // The mutex is needed because positional reads check the status while a sequential read or a
  // seek may be setting it.
  std::lock_guard<std::mutex> guard(_statusMutex);
  return _status;
}

void QvfsFileInputStream::setStickyStatus(QvfsStatusPtr status) {
  std::lock_guard<std::mutex> guard(_statusMutex);
  _status = std::move(status);
}

// Entry check of the public read and position calls. A closed stream is reported first. Otherwise
// the failure kept from an earlier sequential read or seek is returned again, until close resets
// it.
void QvfsFileInputStream::checkStatus(const CtxPtr& ctx) {
  if (_closed) {
    ctx->setQvfsStatus(QvfsStatus::IOError("QvfsInputStream: stream is not opened."));
  } else if (auto status = stickyStatus(); status && !status->isOk()) {
    ctx->setQvfsStatus(status);
  }
}

// Reads at the cursor and may deliver fewer bytes than asked, since readInternal stops at the end
// of a slice. End of file becomes bytesRead -1 with ctx cleared. Any other failure is kept in
// _status and refuses later calls.
void QvfsFileInputStream::read(const CtxPtr& ctx, char* buffer, int64_t length, int64_t& bytesRead) {
  checkStatus(ctx);
  if (!ctx->isOk()) return;
  VLOG(99) << reinterpret_cast<uintptr_t>(this) << " start to read file " << *_path << " size is " << length
           << ", offset " << _cursor;
  if (endsBeforeReading(ctx, length, bytesRead)) return;
  qvrt::coro::ExclusiveLockHolder lock(_rwLock);
  const int64_t start = _cursor;
  readInternal(ctx, buffer, length, bytesRead);
  if (!ctx->isOk()) {
    auto status = ctx->getQvfsStatus();
    if (status && status->isEOFError()) {
      ctx->clear();
      bytesRead = -1;
    } else {
      setStickyStatus(status);
      return;
    }
  }
  VLOG(99) << reinterpret_cast<uintptr_t>(this) << " read file " << *_path << " size is " << length << ", offset "
           << start << " done " << bytesRead << ", next pos " << _cursor;
}

// Each pass makes sure of the map, finds the slice at the cursor and lets readOneBlock read from
// it. The loop ends when ctx carries an error or bytesRead is not negative. A bytesRead of -1
// without an error means that the block information is to be fetched again for another pass.
void QvfsFileInputStream::readInternal(const CtxPtr& ctx, char* buffer, int64_t length, int64_t& bytesRead) {
  // The budget counts retries, not attempts: with 3, the passes see 3, 2, 1 and 0, and the fourth
  // is the last, because a retry is allowed only above 0.
  int32_t budget = _config->getMaxReadBlockRetry();
  // A set-up that failed in an earlier call must not end this one, so the remembered failure is
  // cleared first.
  _failedSetup.clear();
  _failedSetupStatus.reset();
  std::string refused;
  while (true) {
    int64_t fileLength = 0;
    const bool mapped = blockMapFor(ctx, _cursor, fileLength, [&](int64_t known) {
      return "QvfsInputStream: read over EOF, current position: " + std::to_string(_cursor) +
             ", read size: " + std::to_string(length) + ", from file: " + *_path + ", fileLen " +
             std::to_string(known) + " and fs.vos.read.only.enable set to true";
    });
    if (!mapped) return;
    if (_cursor >= fileLength) {
      ctx->setQvfsStatus(QvfsStatus::EOFError("QvfsInputStream: read over EOF, current position: " +
                                                  std::to_string(_cursor) + ", read size: " + std::to_string(length) +
                                                  ", from file: " + *_path + ", fileLen " + std::to_string(fileLength),
                                              ""));
      return;
    }
    // The slice is kept between calls while the cursor stays inside it. Setting _blockEnd to 0 is
    // how other steps force a new lookup, as no cursor lies below 0.
    if (!_currentSlice || _cursor < _currentSlice->getFileOffset() || _cursor >= _blockEnd) {
      auto slice = fetchLocatedBlockAt(ctx, _cursor);
      if (!ctx->isOk()) return;
      if (!slice) {
        ctx->setQvfsStatus(QvfsStatus::IOError("QvfsInputStream: cannot find block information at position: " +
                                               std::to_string(_cursor) + " for file: " + *_path));
        return;
      }
      seekToSlice(ctx, slice);
    }
    // Retries after a failed block set-up, an invalid block token included, spend the budget.
    const bool retryAllowed = budget > 0;
    bool atOnce = false;
    bytesRead = -1;
    if (_currentSlice->isDeltaBlock()) {
      readOneBlock(ctx, true, buffer, length, retryAllowed, bytesRead, refused, atOnce);
    } else if (_currentSlice->getType() == QvfsBackendType_CLOUD) {
      readOneBlock(ctx, false, buffer, length, retryAllowed, bytesRead, refused, atOnce);
    } else {
      ctx->setQvfsStatus(QvfsStatus::IOError("Unknow type of slice " + _currentSlice->toString()));
    }
    if (!ctx->isOk() || bytesRead >= 0) return;
    // Without a window blockMapFor asks the namespace in the next pass, and with _blockEnd at 0
    // the slice is looked up again in that answer.
    _deltaLocatedBlocks.reset();
    _blockEnd = 0;
    --budget;
    // A refused read is retried at once: the fresh answer it needs is due now.
    if (_retryPause && !atOnce) _retryPause();
  }
}

// Reads from the current slice and ends in one of three ways: an error in ctx is final, a
// bytesRead of 0 or more is the result, and -1 without an error asks for another pass. atOnce
// tells readInternal to skip the pause, and refused carries the last refused token from pass to
// pass.
void QvfsFileInputStream::readOneBlock(const CtxPtr& ctx, bool delta, char* buffer, int64_t length, bool retryAllowed,
                                       int64_t& bytesRead, std::string& refused, bool& atOnce) {
  if (delta) VLOG(1) << "Read " << length << " from delta block " << _currentSlice->toString();
  if (!_blockReader) {
    const std::string identity = setupIdentity(_currentSlice);
    if (_failedSetupStatus && identity == _failedSetup) {
      // The namespace answered what already failed: the store would answer as before.
      LOG(ERROR) << "QvfsInputStream: block " << _currentSlice->toString() << " of file " << *_path
                 << " is unchanged since its set-up failed: " << _failedSetupStatus->toString();
      ctx->setQvfsStatus(_failedSetupStatus);
      return;
    }
    if (delta) {
      setupBlockReader4Delta(ctx);
    } else {
      setupBlockReader4Cloud(ctx);
    }
    if (!ctx->isOk()) {
      blockReadFailed();
      if (retryAllowed) {
        LOG(ERROR) << "QvfsInputStream: failed to read Block: " << _currentSlice->toString() << " file " << *_path
                   << ", retry after updating block informations.";
        // A refused block token is asked for afresh whatever the namespace answers.
        auto status = ctx->getQvfsStatus();
        if (status && !status->isInvalidBlockToken()) {
          _failedSetup = identity;
          _failedSetupStatus = status;
        }
        ctx->clear();
        bytesRead = -1;
        atOnce = tokenTurnedOver(_currentSlice, refused);
      }
      return;
    }
  }
  // One call stays within one slice. With the cursor at 1400, _blockEnd at 1500 and length 300, it
  // asks for 100 bytes, and the caller has to read again for the rest.
  const int64_t count = std::min(length, _blockEnd - _cursor);
  int64_t n = 0;
  auto status = _blockReader->read(buffer, count, n);
  if (!status->isOk()) {
    blockReadFailed();
    // Its block token may be stale (a window from known blocks, or tokens turned over since the
    // answer): read again after the namespace's answer.
    const bool turnedOver = tokenTurnedOver(_currentSlice, refused);
    // A failed set-up may be repeated for any cause, but a failed read only if a stale token can
    // explain it. Other read failures go to the caller without a retry.
    if (retryAllowed && (_currentSliceReused || turnedOver)) {
      LOG(WARNING) << "QvfsInputStream: failed to read slice " << _currentSlice->toString() << " of file " << *_path
                   << ", retry after updating block informations: " << status->toString();
      _blockReader.reset();
      bytesRead = -1;
      atOnce = true;
      return;
    }
    ctx->setQvfsStatus(status);
    return;
  }
  _cursor += count;
  bytesRead = count;
}

// Delivers the whole length or leaves an error in ctx. Unlike read, it reports end of file as an
// error, but that one is not kept, so the stream stays usable.
void QvfsFileInputStream::readFully(const CtxPtr& ctx, char* buffer, int64_t length) {
  VLOG(99) << "readFully file " << text(_path) << " size is " << length << ", offset " << _cursor;
  checkStatus(ctx);
  if (!ctx->isOk()) return;
  if (length < 0) {
    ctx->setQvfsStatus(QvfsStatus::InvalidArgument("Read size " + std::to_string(length) + " should not less than zero"));
    return;
  }
  qvrt::coro::ExclusiveLockHolder lock(_rwLock);
  readFullyInternal(ctx, buffer, length);
  if (!ctx->isOk()) {
    auto status = ctx->getQvfsStatus();
    if (!status || !status->isEOFError()) setStickyStatus(status);
  }
}

void QvfsFileInputStream::readFullyInternal(const CtxPtr& ctx, char* buffer, int64_t length) {
  int64_t done = 0;
  while (done < length) {
    int64_t n = -1;
    // Each turn gets at most one slice and at most INT32_MAX bytes. Since readInternal starts anew
    // each time, every turn has its own retry budget.
    readInternal(ctx, buffer + done, std::min<int64_t>(length - done, INT32_MAX), n);
    if (!ctx->isOk()) return;
    // Guards the loop: a result of 0 bytes without an error would otherwise repeat without end.
    if (n <= 0) {
      ctx->setQvfsStatus(QvfsStatus::IOError("QvfsInputStream: no progress reading " + *_path + " at " +
                                             std::to_string(_cursor)));
      return;
    }
    done += n;
  }
}

// ---- positioning

void QvfsFileInputStream::seek(const CtxPtr& ctx, int64_t position) {
  VLOG(99) << reinterpret_cast<uintptr_t>(this) << " seek file " << text(_path) << " to " << position << ", offset "
           << _cursor;
  checkStatus(ctx);
  if (!ctx->isOk()) return;
  if (position < 0) {
    ctx->setQvfsStatus(
        QvfsStatus::InvalidArgument("Seek pos " + std::to_string(position) + " should not less than zero"));
    return;
  }
  qvrt::coro::ExclusiveLockHolder lock(_rwLock);
  seekInternal(ctx, position);
  if (!ctx->isOk()) {
    auto status = ctx->getQvfsStatus();
    // A seek past the end leaves the stream usable. Other failures are kept and refuse later
    // calls.
    if (!status || !status->isEOFError()) setStickyStatus(status);
  }
}

// Moves the cursor, inside the current slice by skipping in the open reader, and otherwise by
// dropping the reader so that the next read looks up the slice. The position is checked against
// the file length first, so on an end-of-file error the cursor has not moved.
void QvfsFileInputStream::seekInternal(const CtxPtr& ctx, int64_t target) {
  if (target == _cursor) return;
  int64_t fileLength = 0;
  const bool mapped = blockMapFor(ctx, target, fileLength, [&](int64_t known) {
    return "QvfsInputStream: read over EOF, current position: " + std::to_string(_cursor) +
           ", seek target: " + std::to_string(target) + ", in file: " + *_path + ", size " + std::to_string(known) +
           " and fs.vos.read.only.enable set to true";
  });
  if (!mapped) return;
  // A target equal to the length passes this test, and the next read then answers end of file. For
  // a read-only stream blockMapFor has already refused such a target.
  if (target > fileLength) {
    ctx->setQvfsStatus(QvfsStatus::EOFError("QvfsInputStream: seek over EOF, current position:" +
                                                std::to_string(_cursor) + ", seek target: " + std::to_string(target) +
                                                ", in file: " + *_path + " size " + std::to_string(fileLength),
                                            ""));
    return;
  }
  if (_blockReader && _currentSlice && target >= _currentSlice->getFileOffset() && target < _blockEnd) {
    // The count is negative for a seek backwards: from 500 to 450 it is -50. If the reader cannot
    // do the skip, the code below starts over with a new reader instead of failing the seek.
    const int64_t count = target - _cursor;
    auto status = _blockReader->skip(count);
    if (status->isOk()) {
      _cursor = target;
      return;
    }
    LOG(ERROR) << "QvfsInputStream: failed to skip " << count << " bytes in current block reader for file " << *_path
               << "\n"
               << status->toString();
    LOG(INFO) << "QvfsInputStream: retry to seek to position " << target << " for file " << *_path;
  }
  // The slice itself stays, but _blockEnd at 0 makes the next read look it up again before it
  // builds a reader at the new cursor.
  _blockEnd = 0;
  _blockReader.reset();
  _cursor = target;
}

void QvfsFileInputStream::tell(const CtxPtr& ctx, int64_t& position) {
  checkStatus(ctx);
  if (!ctx->isOk()) return;
  VLOG(99) << "tell file " << *_path << " at " << _cursor;
  position = _cursor;
}

void QvfsFileInputStream::available(const CtxPtr& ctx, int64_t& bytes) {
  checkStatus(ctx);
  if (!ctx->isOk()) return;
  // Counts what the current reader reports, not what is left of the file, so it is 0 after open or
  // a long seek until a read has built a reader.
  bytes = _blockReader ? _blockReader->available() : 0;
}

void QvfsFileInputStream::close(const CtxPtr&) {
  // Set before the gate is waited for: reads that start meanwhile end at once.
  _closed = true;
  // Taking the gate exclusively waits for the positional and vectored reads still running, which
  // use the config, the path and the opened blocks dropped below.
  std::unique_lock<std::shared_mutex> gate(_closeGate);
  VLOG(99) << reinterpret_cast<uintptr_t>(this) << " close file " << text(_path) << " for read";
  _verifyChecksum = true;
  _storeSystem.reset();
  _cursor = 0;
  _blockEnd = 0;
  _lastBlockBeingWrittenLength = 0;
  _prefetchLength = 0;
  _blockReader.reset();
  _currentSlice.reset();
  _randomBlockReader.reset();
  _randomBlockReaderId.reset();
  forgetOpenedBlocks();
  _config.reset();
  _path.reset();
  // A kept failure ends with the close, so a stream that is opened again does not inherit it.
  setStickyStatus(QvfsStatus::OK());
}

// ---- vectored reads

void QvfsFileInputStream::read(const CtxPtr& ctx, std::vector<std::shared_ptr<QvoPreadRange>>& ranges,
                               int64_t& total) {
  std::shared_lock<std::shared_mutex> gate(_closeGate);
  checkStatus(ctx);
  if (!ctx->isOk()) return;
  preadv(ctx, ranges, total);
}

// Adds a range to the group if the gap to it and the merged length stay within the configured
// limits. With a group covering 0 to 100 and a gap limit of 50, a range at 130 with 20 bytes
// extends it to 150, while one at 200 is refused. A range inside the group changes nothing but the
// member list. On false the group is unchanged.
bool QvfsFileInputStream::tryMergePreadRange(std::vector<std::shared_ptr<QvoPreadRange>>& group,
                                             int64_t& mergedOffset, int64_t& mergedLength,
                                             const std::shared_ptr<QvoPreadRange>& range) const {
  const int64_t o = range->getOffset();
  const int64_t n = range->getLength();
  // The first range is accepted whatever its size, so each round of the loop in preadv takes at
  // least one range and the loop ends.
  if (group.empty()) {
    mergedOffset = o;
    mergedLength = n;
    group.push_back(range);
    return true;
  }
  const int64_t end = mergedOffset + mergedLength;
  int64_t merged = 0;
  if (o < end) {
    merged = std::max(end, o + n) - mergedOffset;
  } else {
    if (o - end > static_cast<int64_t>(_config->getMinSeekForVectoredReads())) return false;
    merged = o + n - mergedOffset;
  }
  if (merged > static_cast<int64_t>(_config->getMaxReadSizeForVectoredReads())) return false;
  mergedLength = merged;
  group.push_back(range);
  return true;
}

// Reads many ranges at once. They are checked, sorted and merged into groups of neighbours; each
// group becomes one task, and all tasks are awaited together. Readers are built before the tasks
// start, so no task changes the map. There is no retry, and a failing group does not stop the
// others.
void QvfsFileInputStream::preadv(const CtxPtr& ctx, std::vector<std::shared_ptr<QvoPreadRange>>& ranges,
                                 int64_t& total) {
  using Group = std::vector<std::shared_ptr<QvoPreadRange>>;
  // Held until every task has ended: the tasks read through readers built here, and a blocking
  // request may not run on the I/O thread that resumes a task.
  qvrt::coro::UpgradableLock lock(_rwLock);
  VLOG(99) << reinterpret_cast<uintptr_t>(this) << " start to preadv file " << text(_path);
  if (!_blockInfosFetched.load()) lock.upgrade();
  int64_t fileLength = getFileLength(ctx);
  if (!ctx->isOk()) return;
  bool refreshed = false;
  if (refreshDue()) {
    LOG(INFO) << "force update block info, interval " << _updateInterval;
    lock.upgrade();
    dropBlockMap();
    refreshed = true;
  }
  std::string inputs;
  for (const auto& range : ranges) {
    // Negative offsets or lengths are refused before anything is sent.
    if (!range || range->getOffset() < 0 || range->getLength() < 0) {
      ctx->setQvfsStatus(QvfsStatus::InvalidArgument("Invalid range " + (range ? range->toString() : "<null>")));
      return;
    }
    inputs += " " + range->toString();
    // One range that reaches past the end refuses the whole request; nothing is cut short as in
    // pread.
    if (range->getOffset() + range->getLength() > fileLength) {
      ctx->setError(1001, "Request length exceeds file length");
      return;
    }
    if (range->getLength() == 0) continue;  // reads nothing, also at the end of the file
    if (refreshed || !_deltaLocatedBlocks || range->getOffset() >= fileLength) {
      if (readOnly() && range->getOffset() >= fileLength) {
        ctx->setQvfsStatus(QvfsStatus::EOFError(
            "QvfsInputStream: read over EOF, current position: " + std::to_string(_cursor) +
                ",  read size: " + std::to_string(range->getLength()) + ", from file: " + *_path + ", size " +
                std::to_string(fileLength) + " and fs.vos.read.only.enable set to true",
            ""));
        return;
      }
      lock.upgrade();
      updateBlockInfos(ctx, range->getOffset(), range->getLength());
      if (!ctx->isOk()) return;
      fileLength = getFileLength(ctx);
      if (!ctx->isOk()) return;
      if (range->getOffset() >= fileLength) {
        LOG(WARNING) << "QvfsInputStream: read over EOF, current position: " << range->getOffset()
                     << ", read size: " << range->getLength() << ", from file: " << *_path << ", fileLen "
                     << fileLength;
        ctx->clear();
        return;
      }
    }
  }
  VLOG(99) << "Preadv input ranges" << inputs;
  // tryMergePreadRange looks only at the end of its group, so it relies on this order. The sort
  // works on the caller's own vector, which comes back reordered.
  std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return *a < *b; });
  Group wanted;
  std::copy_if(ranges.begin(), ranges.end(), std::back_inserter(wanted),
               [](const auto& range) { return range->getLength() > 0; });
  std::vector<CtxPtr> contexts;
  std::vector<qvrt::coro::Lazy<void>> tasks;
  int64_t readTotal = 0;
  for (size_t i = 0; i < wanted.size();) {
    // Each group has a context of its own, so tasks that run in parallel do not overwrite each
    // other's status.
    auto groupCtx = std::make_shared<QvfsStoreHandleCtx>(ctx->getStoreSystem(), ctx->getStoreContext(),
                                                         ctx->getIOContext());
    auto group = std::make_shared<Group>();
    int64_t mergedOffset = 0;
    int64_t mergedLength = 0;
    size_t j = i;
    while (j < wanted.size() && tryMergePreadRange(*group, mergedOffset, mergedLength, wanted[j])) {
      // Lengths are added per range, so overlaps count twice: 0 to 100 and 50 to 150 add up to
      // 200, although the merged read covers 150 bytes.
      readTotal += wanted[j]->getLength();
      ++j;
    }
    i = j;
    contexts.push_back(groupCtx);
    auto pieces = slicePieces(groupCtx, lock, mergedOffset, std::min(mergedLength, fileLength - mergedOffset));
    // A group whose readers could not be built gets no task. Its context is already in the list,
    // so the error still reaches the caller.
    if (groupCtx->isOk()) tasks.push_back(preadvInternal(groupCtx, mergedOffset, mergedLength, group, pieces));
  }
  VLOG(99) << "Preadv submit " << tasks.size() << " tasks";
  // Blocks this thread until the last task has ended, which keeps the lock and the callers'
  // buffers in place for as long as the tasks use them.
  qvrt::coro::syncAwait(qvrt::coro::collectAll(std::move(tasks)));
  // Set before the statuses are looked at, so the total is the amount asked for and counts only if
  // ctx shows no error. Of several failures, the one of the first group in offset order is
  // reported.
  total = readTotal;
  for (const auto& c : contexts) {
    if (!c->isOk()) {
      blockReadFailed();
      ctx->setQvfsStatus(c->getQvfsStatus());
      break;
    }
  }
}

// Splits a merged range into pieces, each with its reader, an offset relative to the slice and a
// length. The pieces follow each other without a gap, which preadvInternal needs to fill its
// buffer in order. After an error the list may be incomplete, and the caller then starts no task
// for it.
std::vector<QvfsFileInputStream::Piece> QvfsFileInputStream::slicePieces(const CtxPtr& ctx,
                                                                        qvrt::coro::UpgradableLock& lock,
                                                                        int64_t position, int64_t length) {
  std::vector<Piece> pieces;
  std::vector<SlicePtr> slices;
  // Vectored reads have no retry: their slices come from the namespace's answers only.
  if (!tryFindBlockRange(ctx, position, length, slices, false)) {
    ctx->clear();
    lock.upgrade();
    getBlockRange(ctx, position, length, &slices, false);
    if (!ctx->isOk()) return pieces;
  }
  int64_t remaining = length;
  int64_t p = position;
  for (const auto& slice : slices) {
    if (remaining <= 0) break;
    const int64_t o = p - slice->getFileOffset();
    const int64_t l = std::min(slice->getSize() - o, remaining);
    auto reader = randomReaderFor(ctx, lock, slice, false);
    if (!reader) return pieces;
    pieces.push_back({reader, o, l});
    remaining -= l;
    p += l;
  }
  return pieces;
}

std::shared_ptr<std::string> QvfsFileInputStream::mergedRangeBuffer(const CtxPtr& ctx, int64_t length) {
  auto options = std::make_shared<QvoOptions>();
  options->setInt32(QVO_IO_BUFFER_INIT_STATE, QvoPage::covertStateToInt8(QvoPage::READING));
  auto buffer = QvoStoreCore::getInstance().getIOBufferService()->acquire(ctx, length, options);
  if (!ctx->isOk()) return nullptr;
  auto data = buffer ? buffer->getPageData(ctx) : nullptr;
  if (!ctx->isOk()) return nullptr;
  const int64_t size = data ? static_cast<int64_t>(data->size()) : 0;
  // The task writes up to length bytes through a plain pointer, so a page that came out smaller
  // has to be refused before the first read.
  if (size < length) {
    LOG(WARNING) << "buffer length is " << size << " expected " << length;
    ctx->setQvfsStatus(QvfsStatus::IOError(
        "QvfsInputStream: alloc buffer length is " + std::to_string(size) + " expected " + std::to_string(length), ""));
    return nullptr;
  }
  // The handle goes back to the pool here; the bytes stay with the caller.
  return data;
}

// The arguments are taken by value so that the coroutine owns them: it may run after the loop turn
// in preadv that made them has ended. A failure is left in the group's own context.
qvrt::coro::Lazy<void> QvfsFileInputStream::preadvInternal(
    CtxPtr ctx, int64_t position, int64_t length, std::shared_ptr<std::vector<std::shared_ptr<QvoPreadRange>>> group,
    std::vector<Piece> pieces) {
  VLOG(99) << "preadvInternal, position: " << position << ", length: " << length << ", from file: " << text(_path);
  // One member reads straight into its own buffer; several share one pooled buffer of the merged
  // range, whose bytes this task keeps until it ends.
  std::shared_ptr<std::string> merged;
  char* base = nullptr;
  if (group->size() == 1) {
    base = group->front()->getBuf();
  } else if (length > 0) {
    merged = mergedRangeBuffer(ctx, length);
    if (!merged) co_return;
    base = merged->data();
  }
  char* d = base;
  for (const auto& piece : pieces) {
    QvfsStatusPtr status = co_await piece.reader->asyncPread(piece.offset, d, piece.length);
    // The first failed piece ends the group. For a merged group no member is filled then, even if
    // earlier pieces arrived.
    if (!status->isOk()) {
      ctx->setQvfsStatus(status);
      co_return;
    }
    countSliceRead(ctx, piece.length);
    // The next piece continues in the file where this one ended, so the buffer fills without gaps.
    d += piece.length;
  }
  if (group->size() > 1) {
    // Members are filled only once the whole merged range is there. Each gets the buffer together
    // with the file offset of its first byte, which relates the member's own offset to a place in
    // the buffer.
    for (const auto& member : *group) member->copyFrom(base, length, position);
  }
}
