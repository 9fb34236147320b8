// The blocklet-mode inner reader of a file whose cache set uses the distributed strategy (or
// strategy value 2). Sequential reads go through the read-ahead controller in rounds that never
// cross a multiple of the buffer size; its prefetcher reads whole ranges through the blocklet
// fetcher; a read of a buffer or more whose blocklets all have a replica in a container on this
// machine (short circuit) skips the read-ahead and lands in the caller's memory. Positional reads
// look up every blocklet of the range, read cached ones through the blocklet cache reader and the
// rest from the backend (in one request when nothing of the range is cached), and count backend
// bytes per blocklet: past the pread threshold a blocklet goes to the on-read cache writer.
//
// read and pread run on the caller's thread and take no lock; two positional reads of one reader
// must not run at once. close is idempotent.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "readwrite/qvfsx_inner_reader.h"

class QvfsxClientMain;
class QvfsxCacheEngine;
class QvfsxInodeInfo;
class QvfsxReadCacheContext;
class QvfsxWriteCacheContext;
class QvfsxBlockletCacheReader;
class QvfsxBlockletLocationFetcher;
class QvfsxBlockletLocationInfo;
class QvfsxOnReadCacheWriter;
class QvfsxClientBlockletFetcher;
class QvcomPrereadController;

class QvfsxLegacyReader final : public QvfsxInnerReader {
 public:
  using Locations = std::vector<std::shared_ptr<QvfsxBlockletLocationInfo>>;

  // `localCache`: build the location fetcher on the client's local cache engine instead of the
  // distributed one.
  QvfsxLegacyReader(std::shared_ptr<QvfsxClientMain> clientMain, bool localCache);
  ~QvfsxLegacyReader();

  // 0, or -1 with 11007 "No cache set matched" when the file lies under no cache set.
  int init(std::shared_ptr<QvfsxReadContext> context, std::shared_ptr<QvoHandleCtx> ctx) override;
  // A range ending past the file size fails with 11002 "Request length exceeds file length".
  void pread(std::shared_ptr<QvfsxBlockletReaderReadCall> call) override;
  void read(std::shared_ptr<QvfsxBlockletReaderReadCall> call) override;
  void close() override;
  // The on-read cache writer's shouldFlush; false without one.
  bool shouldFlip() override;
  // No effect: 0.
  int seek(int position) override;
  // Threshold = ratio x blocklet size, in single precision, truncated toward zero.
  void setPreadThreshold(float ratio) override;

  // What init decided.
  bool isCacheEnable() const { return _cacheEnable; }
  bool isFlushLocal() const { return _flushLocal; }
  bool isPrefetchForPread() const { return _prefetchForPread; }
  int64_t getBufferSize() const { return _bufferSize; }
  int64_t getPreadThreshold() const { return _preadThreshold; }
  const std::shared_ptr<QvfsxBlockletCacheReader>& getBlockletCacheReader() const { return _blockletCacheReader; }
  const std::shared_ptr<QvfsxOnReadCacheWriter>& getOnReadCacheWriter() const { return _onReadCacheWriter; }
  const std::shared_ptr<QvfsxBlockletLocationFetcher>& getLocationFetcher() const { return _locationFetcher; }
  const std::shared_ptr<QvcomPrereadController>& getPrereadController() const { return _prereadController; }
  const std::shared_ptr<QvfsxClientBlockletFetcher>& getBlockletFetcher() const { return _blockletFetcher; }
  // Test seam, set before init: the on-read cache writer that init would otherwise make on the
  // engine when it writes back.
  void setOnReadCacheWriterForTests(std::shared_ptr<QvfsxOnReadCacheWriter> writer) {
    _writerForTests = std::move(writer);
  }

 private:
  void initPrereadController(int32_t bufferSize);
  int preadInternal(int64_t offset, int64_t length, char* buffer, bool remoteOnly,
                    const std::shared_ptr<QvoHandleCtx>& ctx);
  int readRandom(const std::shared_ptr<Locations>& locations, int64_t offset, int64_t length, char* buffer,
                 const std::shared_ptr<QvoHandleCtx>& ctx);
  static bool hasCache(const std::shared_ptr<Locations>& locations);
  // Every blocklet of the range has a replica this machine reads from its container.
  bool allLocal(int64_t offset, int64_t length);
  std::shared_ptr<QvoHandleCtx> readBackend(char* buffer, int64_t index, int64_t offset, int64_t length);
  std::shared_ptr<QvoHandleCtx> preadBackend(char* buffer, int64_t offset, int64_t length);
  // Adds `bytes` to the backend count of blocklet `index`; past the threshold the blocklet goes
  // to the on-read cache writer and its count restarts.
  void countBackendBytes(int64_t index, int64_t bytes);
  void releaseSlots();

  bool _localCache;
  std::shared_ptr<QvfsxClientMain> _clientMain;
  std::shared_ptr<QvfsxReadContext> _readContext;
  bool _cacheEnable = false;
  int64_t _bufferSize = 1048576;
  uint64_t _blockletSize = 8388608;
  int64_t _lastReadOffset = -1;
  std::shared_ptr<QvfsxCacheEngine> _cacheEngine;
  std::shared_ptr<QvfsxInodeInfo> _fileletStatus;
  std::shared_ptr<std::string> _fileName;
  int64_t _fileSize = 0;
  std::shared_ptr<QvfsxReadCacheContext> _readCacheContext;
  std::shared_ptr<QvfsxBlockletCacheReader> _blockletCacheReader;
  std::shared_ptr<QvfsxBlockletLocationFetcher> _locationFetcher;
  bool _flushLocal = false;
  std::shared_ptr<QvfsxWriteCacheContext> _writeCacheContext;
  std::shared_ptr<QvfsxOnReadCacheWriter> _onReadCacheWriter;
  std::recursive_mutex _closeLock;
  std::atomic<bool> _closed{false};
  std::unordered_map<uint64_t, int64_t> _backendBytes;
  int64_t _preadThreshold = 0;
  std::shared_ptr<QvcomPrereadController> _prereadController;
  std::shared_ptr<QvfsxClientBlockletFetcher> _blockletFetcher;
  bool _prefetchForPread = false;
  std::shared_ptr<QvfsxOnReadCacheWriter> _writerForTests;
};
