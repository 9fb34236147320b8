// The read stream of one file of the file-system service: the block map of a window of the file
// from the namespace, turned into read slices, each read through a block reader over its object.
// Sequential operations (read, readFully, seek) hold the stream's lock exclusively; the first
// failure other than end of file is kept and answered by every later operation until close.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ccapi/qvfs_status.h"
#include "runtime/coro/shared_mutex.h"

class QvfsBlockReader;
class QvfsCloudBackendService;
class QvfsCloudBlock;
class QvfsCloudBlockInter;
class QvfsDeltaLocatedBlocks;
class QvfsHttpOptions;
class QvfsLocatedBlock;
class QvfsLocatedBlocksInfo;
class QvfsReadSlice;
class QvfsStoreConfig;
class QvfsStoreContext;
class QvfsStoreHandleCtx;
class QvfsStoreSystem;
class QvoOperationOptions;
class QvoPreadRange;

namespace qvrt::coro {
template <typename T>
class Lazy;
}

class QvfsFileInputStream {
 public:
  using CtxPtr = std::shared_ptr<QvfsStoreHandleCtx>;
  using StringPtr = std::shared_ptr<std::string>;
  using SlicePtr = std::shared_ptr<QvfsReadSlice>;

  QvfsFileInputStream();
  virtual ~QvfsFileInputStream();
  QvfsFileInputStream(const QvfsFileInputStream&) = delete;
  QvfsFileInputStream& operator=(const QvfsFileInputStream&) = delete;

  void open(const CtxPtr& ctx, const std::shared_ptr<QvfsStoreSystem>& storeSystem, const StringPtr& path,
            bool verifyChecksum, const std::shared_ptr<QvoOperationOptions>& options, const StringPtr& uuid);
  void read(const CtxPtr& ctx, char* buffer, int64_t length, int64_t& bytesRead);
  void readFully(const CtxPtr& ctx, char* buffer, int64_t length);
  void seek(const CtxPtr& ctx, int64_t position);
  void tell(const CtxPtr& ctx, int64_t& position);
  void available(const CtxPtr& ctx, int64_t& bytes);
  int64_t getFileLength(const CtxPtr& ctx);
  void close(const CtxPtr& ctx);
  std::string toString() const;

  // Positional read: `length` bytes at `position` (fewer at the end of the file, -1 bytes at or
  // past it); the cursor and the sequential reader stay. Runs beside other positional reads under
  // the shared lock, upgrading to exclusive before it changes the stream's state. Never sets the
  // sticky failure.
  void read(const CtxPtr& ctx, int64_t position, char* buffer, int64_t length, int64_t& bytesRead);
  void pread(const CtxPtr& ctx, int64_t position, char* buffer, int64_t length, int64_t& bytesRead);
  // The slices covering [position, position + length) of the present slice map, appended to
  // `slices`; false (and nothing appended) when the map does not cover it, or when the map was
  // built from known blocks and `knownWindows` is false. No request.
  bool tryFindBlockRange(const CtxPtr& ctx, int64_t position, int64_t length, std::vector<SlicePtr>& slices,
                         bool knownWindows = true);
  // The same, building windows as needed (from known blocks when `knownWindows` and they cover
  // it, otherwise asking the namespace); failures in the context.
  void getBlockRange(const CtxPtr& ctx, int64_t position, int64_t length, std::vector<SlicePtr>* slices,
                     bool knownWindows = true);
  void setupRandomBlockReader4Cloud(const CtxPtr& ctx, const SlicePtr& slice,
                                    std::shared_ptr<QvfsBlockReader>& reader, bool isPread);
  void setupRandomBlockReader4Delta(const CtxPtr& ctx, const SlicePtr& slice,
                                    std::shared_ptr<QvfsBlockReader>& reader, bool isPread);
  std::shared_ptr<QvfsBlockReader> constructRandomBlockReader4Cloud(const CtxPtr& ctx, const SlicePtr& slice);

  // Vectored read: every range into its own buffer. The ranges are checked against the file
  // length, sorted in place, merged where the gap and the merged size allow, and each merged
  // range is read by a task of its own; `total` is the sum of the lengths, and the context holds
  // the first failure in offset order. Ranges past the end fail with 1001; nothing is read then.
  void read(const CtxPtr& ctx, std::vector<std::shared_ptr<QvoPreadRange>>& ranges, int64_t& total);
  void preadv(const CtxPtr& ctx, std::vector<std::shared_ptr<QvoPreadRange>>& ranges, int64_t& total);
  // Adds `range` (ranges arrive by offset) to the group when the gap to the merged range is at most
  // the minimum seek and the merged length stays within the maximum merged size.
  bool tryMergePreadRange(std::vector<std::shared_ptr<QvoPreadRange>>& group, int64_t& mergedOffset,
                          int64_t& mergedLength, const std::shared_ptr<QvoPreadRange>& range) const;

  // Shared with the positional and vectored reads.
  void checkStatus(const CtxPtr& ctx);
  void updateBlockInfos(const CtxPtr& ctx);
  void updateBlockInfos(const CtxPtr& ctx, int64_t offset, int64_t length);
  int64_t getFileLengthInternal(const CtxPtr& ctx);
  // The slice at `offset`; outside the present window a new window of the prefetch length is
  // built there, from the known blocks when `knownWindows` and `windowFromKnownBlocks` allow it,
  // otherwise from the namespace's answer.
  SlicePtr fetchLocatedBlockAt(const CtxPtr& ctx, int64_t offset, bool knownWindows = true);
  SlicePtr tryFindLocatedBlockAt(const CtxPtr& ctx, int64_t offset);
  std::shared_ptr<QvoOperationOptions> getBlockRequestOptions(const std::shared_ptr<QvfsLocatedBlock>& located);
  std::shared_ptr<QvfsHttpOptions> getDeltaBlockRequestOptions(const SlicePtr& slice);
  static bool checkIsColumar(const std::shared_ptr<QvfsStoreConfig>& config,
                             const std::shared_ptr<QvoOperationOptions>& options);

  bool isColumnar() const { return _isColumnar; }
  bool isClosed() const { return _closed; }

  // The pause between retries of a read whose block could not be set up (1 s); tests shorten it.
  void setRetryPause(std::function<void()> pause) { _retryPause = std::move(pause); }

 protected:
  void openInternal(const CtxPtr& ctx, const std::shared_ptr<QvfsStoreSystem>& storeSystem, const StringPtr& path,
                    bool verifyChecksum, const std::shared_ptr<QvoOperationOptions>& options, const StringPtr& uuid);
  void readInternal(const CtxPtr& ctx, char* buffer, int64_t length, int64_t& bytesRead);
  // `refused`: the block token last refused during this read (see tokenTurnedOver); `atOnce` is
  // set when the read is to be retried without the pause of a failed set-up.
  void readOneBlock(const CtxPtr& ctx, bool delta, char* buffer, int64_t length, bool retryAllowed,
                    int64_t& bytesRead, std::string& refused, bool& atOnce);
  // The block token of a cloud slice's located block in the present window; empty without one.
  std::string tokenOf(const SlicePtr& slice) const;
  // Whether a read of `slice` that the object store refused may have met a block token the
  // namespace has turned over since: the slice has a token other than `refused`, the one refused
  // last in this read (a token handed out again after a refusal was not what was refused).
  // `refused` becomes the slice's token.
  bool tokenTurnedOver(const SlicePtr& slice, std::string& refused) const;
  // What setting a slice's block up depends on: the slice, and its located block's generation,
  // length, location and token in the present window.
  std::string setupIdentity(const SlicePtr& slice) const;
  void setupBlockReader4Cloud(const CtxPtr& ctx);
  void setupBlockReader4Delta(const CtxPtr& ctx);
  // A reader of [blockOffset, blockOffset + length) of the slice's block; null with the context
  // set when the block cannot be opened.
  std::shared_ptr<QvfsBlockReader> newNormalReader(const CtxPtr& ctx, const SlicePtr& slice, int64_t blockOffset,
                                                   int64_t length);
  // The opened block of a cloud slice and its located block; null with the context set.
  std::shared_ptr<QvfsCloudBlock> blockOfSlice(const CtxPtr& ctx, const SlicePtr& slice,
                                               std::shared_ptr<QvfsLocatedBlock>& located);
  // A reader of the whole slice for reads straight from the block (positional reads that bypass
  // read-ahead, vectored reads). Such reads leave the reader as it was, so one is kept per slice
  // of an opened block and shared by every such read instead of built (with its read-ahead
  // controller) for each. Null with the context set.
  std::shared_ptr<QvfsBlockReader> directReader(const CtxPtr& ctx, const SlicePtr& slice);
  // The located block opened for reading: set up once and kept while its generation, length,
  // location and token stay the same, since setting a block up probes the store (a request).
  // Null with the context set when it cannot be opened.
  std::shared_ptr<QvfsCloudBlock> openBlock(const CtxPtr& ctx, const std::shared_ptr<QvfsLocatedBlock>& located);
  void forgetOpenedBlocks();
  std::shared_ptr<QvfsBlockReader> newDeltaReader(const CtxPtr& ctx, const SlicePtr& slice, int64_t blockOffset,
                                                  int64_t length);
  // The key of a delta slice's reader: its block name.
  std::string deltaReaderKey(const SlicePtr& slice) const;
  // The delta slice's block, its object probed once while what names the object (kind, file,
  // generation, index, location) holds; null with the context set when the probe fails.
  std::shared_ptr<QvfsCloudBlockInter> deltaBlockOf(const CtxPtr& ctx, const SlicePtr& slice);
  // Whether the cached random-access reader has this key and was built for this very slice.
  bool cachedReaderServes(const std::string& key, const SlicePtr& slice) const;
  void cacheRandomReader(const std::string& key, const SlicePtr& slice, const std::shared_ptr<QvfsBlockReader>& reader);
  void seekToSlice(const CtxPtr& ctx, const SlicePtr& slice);
  void readFullyInternal(const CtxPtr& ctx, char* buffer, int64_t length);
  // One slice's part of a merged range: `length` bytes at `offset` of the reader's range.
  struct Piece {
    std::shared_ptr<QvfsBlockReader> reader;
    int64_t offset = 0;
    int64_t length = 0;
  };
  // The slices of [position, position + length) with a reader each, built on the calling thread
  // (block set-up sends blocking requests); the lock is upgraded where the state changes.
  std::vector<Piece> slicePieces(const CtxPtr& ctx, qvrt::coro::UpgradableLock& lock, int64_t position,
                                 int64_t length);
  // The random-access reader of a slice for a positional (`isPread`, cache allowed) or vectored
  // read, upgrading the lock before the stream's state changes; null with the context set.
  std::shared_ptr<QvfsBlockReader> randomReaderFor(const CtxPtr& ctx, qvrt::coro::UpgradableLock& lock,
                                                   const SlicePtr& slice, bool isPread);
  // A buffer of `length` bytes for a merged range of several members, from the process-wide IO
  // buffer pool; null with the context set when none is had.
  std::shared_ptr<std::string> mergedRangeBuffer(const CtxPtr& ctx, int64_t length);
  // Reads the pieces of one merged range in turn and hands each member its bytes.
  qvrt::coro::Lazy<void> preadvInternal(CtxPtr ctx, int64_t position, int64_t length,
                                        std::shared_ptr<std::vector<std::shared_ptr<QvoPreadRange>>> group,
                                        std::vector<Piece> pieces);
  void seekInternal(const CtxPtr& ctx, int64_t target);
  // The timed refresh of a file with delta slices: drops the block map and the readers when due.
  // The sequential reader is set aside: the next slice at the cursor takes it back when the fresh
  // map gives the same bytes of the same block there (sameData), its read-ahead with it.
  bool timedRefresh(int64_t at);
  static bool sameData(const QvfsReadSlice& a, const QvfsReadSlice& b);
  // The slice of the present map at `offset`, cut at the end of the map's window; none outside
  // the window. The map places every known base block but only the delta ranges of its window,
  // so past the window a base block may lack the delta data over it.
  SlicePtr findInWindow(int64_t offset) const;
  // Makes the window at `offset` from the blocks known from earlier answers, without a request,
  // when they alone give its bytes: a complete file without delta ranges, `offset` inside a range
  // the namespace answered for (the window ends with it), the window under known blocks lying
  // back to back, and no block read failed since the last answer (its token may be stale).
  // False, nothing changed, otherwise.
  bool windowFromKnownBlocks(int64_t offset);
  // Whether known blocks lie back to back over [offset, end).
  bool knownBlocksCover(int64_t offset, int64_t end) const;
  void noteAnsweredRange(int64_t offset, int64_t end);
  // A block set-up or read failed: windows made from known blocks are not used again until the
  // namespace answers.
  // Delta blocks are probed again after it.
  void blockReadFailed();
  // Whether the slices of the present window may have come from known blocks alone.
  bool windowReused() const { return _windowReused; }
  bool refreshDue() const;
  void dropBlockMap();
  // The file length for an operation at `position`, with the block map fetched first when a timed
  // refresh ran, none is there or `position` is at or past the known end. False with the context
  // set when the operation ends here: a failed request, or end of file in read-only mode (the
  // message from `readOnlyEnd` of the known length), answered without asking the namespace.
  bool blockMapFor(const CtxPtr& ctx, int64_t position, int64_t& fileLength,
                   const std::function<std::string(int64_t)>& readOnlyEnd);
  bool readOnly() const;
  // The sticky failure is written under the exclusive lock but read before positional and
  // vectored reads take any lock, so it has a mutex of its own.
  QvfsStatusPtr stickyStatus() const;
  void setStickyStatus(QvfsStatusPtr status);

  // Set by open and close; read before the locks by every call. Positional and vectored reads
  // hold _closeGate shared for their whole run and close holds it exclusive, so a close never
  // resets the state a running read uses, and a read it overtook sees the stream closed.
  std::atomic<bool> _closed{true};
  std::shared_mutex _closeGate;
  bool _verifyChecksum = true;
  mutable std::mutex _statusMutex;
  QvfsStatusPtr _status;
  int32_t _maxGetBlockInfoRetry = 3;
  int64_t _cursor = 0;
  int64_t _blockEnd = 0;
  int64_t _lastBlockBeingWrittenLength = 0;
  int64_t _prefetchLength = 0;
  std::shared_ptr<QvfsBlockReader> _blockReader;
  // Blocks set up for reading, by block id; positional and vectored reads add to it under the
  // shared lock.
  struct OpenedBlock {
    std::string identity;  // generation, length, location and token of the located block
    std::shared_ptr<QvfsCloudBlock> block;
    std::map<std::pair<int64_t, int64_t>, std::shared_ptr<QvfsBlockReader>> directReaders;  // by block range
  };
  std::mutex _openedMutex;
  std::unordered_map<int64_t, OpenedBlock> _openedBlocks;
  // Delta blocks set up for reading, by the identity their set-up probed (deltaBlockOf).
  std::unordered_map<std::string, std::shared_ptr<QvfsCloudBlockInter>> _openedDeltaBlocks;
  // The sequential reader a timed refresh set aside, with its slice and the cursor then.
  struct SetAside {
    std::shared_ptr<QvfsBlockReader> reader;
    SlicePtr slice;
    int64_t cursor = -1;
  } _setAside;
  std::shared_ptr<QvfsBlockReader> _randomBlockReader;
  StringPtr _randomBlockReaderId;
  int64_t _randomSliceOffset = -1;  // the slice the cached reader was built for
  int64_t _randomSliceSize = -1;
  std::shared_ptr<QvfsCloudBackendService> _backend;
  std::shared_ptr<QvfsLocatedBlocksInfo> _locatedBlocks;
  std::shared_ptr<QvfsStoreConfig> _config;
  StringPtr _path;
  std::shared_ptr<QvfsDeltaLocatedBlocks> _deltaLocatedBlocks;
  int64_t _windowOffset = 0;  // the window the slice map was built for
  int64_t _windowEnd = 0;
  bool _windowReused = false;  // the window was made from known blocks, not from an answer
  uint64_t _knownWindowsMade = 0;
  std::map<int64_t, int64_t> _answeredRanges;  // start -> end of ranges asked of the namespace, merged
  bool _knownBlocksMerged = true;  // false once an answer could not be merged into the known blocks
  std::atomic<bool> _knownBlocksSuspect{false};
  SlicePtr _currentSlice;
  bool _currentSliceReused = false;
  // The block set-up that failed last in the current read, and how: the namespace answering the
  // same block again ends the read with that failure instead of setting it up once more.
  std::string _failedSetup;
  QvfsStatusPtr _failedSetupStatus;
  int64_t _fileId = 0;
  int64_t _lastUpdateMs = 0;
  int64_t _updateInterval = 0;
  bool _hasDelta = false;
  std::atomic<bool> _blockInfosFetched{false};
  qvrt::coro::SharedMutex _rwLock;
  std::shared_ptr<QvfsStoreSystem> _storeSystem;
  std::shared_ptr<QvfsStoreContext> _storeContext;
  std::shared_ptr<QvfsHttpOptions> _httpOptions;
  bool _hasMigrate = false;
  StringPtr _uuid;
  bool _isColumnar = false;
  std::function<void()> _retryPause;
};
