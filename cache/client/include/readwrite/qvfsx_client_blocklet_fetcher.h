// Reads one range inside one blocklet of a file open through the cache, for the read-ahead
// machinery: the blocklet's location first; a cached replica through the blocklet cache reader;
// otherwise, or when that read fails, the backend through the cache client reader (which writes
// what it read back into the cache only when no replica was cached). The outcome is in the
// caller's handle context. Fetches of different ranges may run at once; after close every fetch
// fails with 1000 "Reader has been closed".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class QvfsxReadContext;
class QvfsxBlockletCacheReader;
class QvfsxBlockletLocationFetcher;
class QvfsxOnReadCacheWriter;
class QvfsxInodeInfo;
class QvfsxCacheClientReader;
class QvoHandleCtx;
struct QvfsxCacheReadRequest;

class QvfsxClientBlockletFetcher {
 public:
  QvfsxClientBlockletFetcher(std::shared_ptr<QvfsxReadContext> readContext, bool cacheEnable, bool flushLocal,
                             std::shared_ptr<QvfsxBlockletCacheReader> cacheReader,
                             std::shared_ptr<QvfsxBlockletLocationFetcher> locationFetcher,
                             std::shared_ptr<QvfsxOnReadCacheWriter> onReadCacheWriter);

  // Runs the fetch on the calling thread; the outcome is in `ctx`.
  void doRead(std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvfsxCacheReadRequest>& request) {
    asyncRead(ctx, request);
  }
  void asyncRead(std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvfsxCacheReadRequest>& request);
  void clearPendingFlushBlocklets(int64_t offset);
  // Closes the cache client reader once.
  void close();

 private:
  void readBackend(std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvfsxCacheReadRequest>& request,
                   bool writeCache);

  std::shared_ptr<QvfsxReadContext> _readContext;
  bool _cacheEnable;
  std::shared_ptr<QvfsxBlockletCacheReader> _cacheReader;
  std::shared_ptr<QvfsxBlockletLocationFetcher> _locationFetcher;
  std::shared_ptr<QvfsxOnReadCacheWriter> _onReadCacheWriter;
  std::shared_ptr<QvfsxInodeInfo> _fileletStatus;
  std::shared_ptr<QvfsxCacheClientReader> _cacheClientReader;
  std::atomic<bool> _closed{false};
};
