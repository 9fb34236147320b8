// Adaptive read-ahead of one open file: a per-stream prefetch size that grows on long contiguous
// runs and shrinks on seeks and trouble; reads are served from the process-wide blob cache through
// the stream's file cache manager; missing data is fetched in aligned, split pieces, with a
// synchronous fetch and finally a direct read as fall-backs.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "core/qvcom_preread_controller_impl.h"
#include "core/qvcom_range.h"

class QvoCachedBlobManager;
class QvoFileCacheManager;

class QvcomPrereadControllerDynamicBlockImpl : public QvcomPrereadControllerImpl {
 public:
  using Range = QvcomRange<long long>;
  using Options = std::unordered_map<std::string, std::string>;

  class Runtime {
   public:
    using Lock = std::unique_lock<std::shared_mutex>;

    // The stream's read-ahead settings, read from the per-file option map.
    struct Param {
      enum AvoidStampedeType : int32_t { OFF = 0, RECOVERABLE = 1, UNRECOVERABLE = 2 };

      float cacheCapacityOverhead = 0.1f;
      bool cleanFullyAccessed = true;
      int32_t secondChanceCapacity = 16777216;
      bool enableCleaner = true;
      int32_t idleTimeInSeconds = 120;
      int32_t downloadSplits = 1;
      int64_t minDownloadBlock = 1048576;
      int64_t maxDownloadBlock = 4194304;
      int64_t forceSplitDownloadByAlign = -1;
      int64_t minPrefetchSize = 1048576;
      int64_t maxPrefetchSize = 268435456;
      double increaseRate = 2.0;
      double decreaseRate = 4.0;
      bool coldStart = true;
      int64_t seekIgnoreRange = 2097152;
      AvoidStampedeType avoidStampede = UNRECOVERABLE;
      bool giveupPrefetchOnMemoryFull = true;
      int64_t minPrefetchDistance = 0;
      double triggerDistanceWrtPrefetchSize = 0.1;

      Param() = default;
      // Keys absent from the map keep their defaults; unknown keys are ignored. Never fails.
      explicit Param(const Options& options);

      // The 19 keys with their values as text; Param(toOption()) gives this record back.
      Options toOption() const;
      std::string toString() const;
      // Lowers minPrefetchSize along with the maximum when needed.
      void setMaxPrefetchSize(int64_t size);

      static AvoidStampedeType AvoidStampedeType_from(const std::string& text);
      static std::string AvoidStampedeType_toString(int32_t value);
    };

    // A null blob manager means the process-wide one, created from `param` on first need.
    Runtime(std::shared_ptr<QvcomPrefetcher> prefetcher, std::shared_ptr<std::string> fileName, int64_t fileSize,
            const Param& param, std::shared_ptr<QvcomPrefetchMetrics> metrics, std::shared_ptr<std::string> prefetcherId,
            std::shared_ptr<QvoCachedBlobManager> blobManager = nullptr);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    void read(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length, char* buffer);
    std::shared_ptr<QvoCachedBlobManager> getOrInitBlobManager();

    const Param& getParam() const { return _param; }
    int64_t getPrefetchSize() const { return _prefetchSize.load(); }
    const std::shared_ptr<QvoFileCacheManager>& getFileCacheManager() const { return _fileCacheManager; }

    // Steps of a read, reachable for tests.
    void updatePrefetchSize(const Range& request);
    std::list<Range> splitDownloadRange(const Range& range) const;
    std::list<Range> calculateOptimizedFetchTasks(const Lock& lock, const Range& range);

   private:
    void finishServedRead(const Lock& lock, const QvoHandleCtxPtr& ctx, const Range& request);
    // A missing read that bypasses the cache; false when it does not qualify (nothing done).
    bool directRead(const Lock& lock, const QvoHandleCtxPtr& ctx, const Range& request, char* buffer);
    void eagerFetch(const Lock& lock, const QvoHandleCtxPtr& ctx, const Range& request, char* buffer);
    void syncRetry(const Lock& lock, const QvoHandleCtxPtr& ctx, const Range& request, char* buffer);
    void uncachedRead(const QvoHandleCtxPtr& ctx, const Range& request, char* buffer);
    // Notes a failure in ctx that the back end gave after its own retries (the server unreachable,
    // timed out, or answering with an error): fetching the range again in this read would only
    // repeat them.
    void noteTransferFailure(const QvoHandleCtxPtr& ctx);
    // True (the failure kept in ctx) when this read's transfer failed so.
    bool transferFailed(const QvoHandleCtxPtr& ctx) const;
    // After the wait for this read's own downloads ran out (4117): waits on for them to end, as
    // their own retries and time-outs bound them, instead of downloading the range once more
    // beside them. True when every one ended whole; a failure the back end already retried goes
    // into ctx.
    bool awaitOwnDownloads(const QvoHandleCtxPtr& ctx);
    bool maybeTriggerPrefetch(const Lock& lock, const QvoHandleCtxPtr& ctx, const Range& request);
    // Downloads the missing pieces of `range` for a read that starts at `cursor`.
    std::list<Range> asyncFetch(const Lock& lock, const QvoHandleCtxPtr& ctx, const Range& range, int64_t cursor,
                                bool eager);
    // Gives up the stream's completely read blobs that the ring no longer has room for once
    // `fetched` is downloaded for a read at `cursor`, and, while the stream has never read a byte
    // again, those that end at or before `cursor`.
    void recycleBehind(const Range& fetched, int64_t cursor);
    void syncFetch(const Lock& lock, const QvoHandleCtxPtr& ctx, const Range& request, char* buffer);
    void avoidStampede(bool unrecoverableAllowed);
    void increasePrefetchSize();
    void decreasePrefetchSize();
    Range alignedRange(const Range& range) const;
    bool memoryShort(int64_t length);
    bool downloadsHaveRoom() const;
    bool downloadsBusy(int64_t* pending) const;
    void count(int32_t type, const char* name, int64_t value, int32_t level);
    void summary(const char* name, double value, int32_t level);
    std::string who() const;

    Param _param;
    std::shared_ptr<QvoCachedBlobManager> _blobManager;
    std::shared_ptr<QvoFileCacheManager> _fileCacheManager;
    std::shared_ptr<std::string> _fileName;
    int64_t _fileSize;
    std::shared_ptr<std::string> _prefetcherId;
    std::shared_ptr<QvcomPrefetcher> _prefetcher;
    std::shared_ptr<QvcomPrefetchMetrics> _metrics;
    std::atomic<int64_t> _prefetchSize{0};
    Range _lastRange;
    int64_t _cumulativeContiguousLength = 0;
    int64_t _furthestReadEnd = 0;  // end of the furthest read since the last seek
    int64_t _readEnd = 0;          // end of the furthest read since the stream opened
    bool _readsBack = false;       // some read began before _readEnd
    // The failure of the current read's own transfer, when the back end has already retried it.
    int32_t _transferFailure = 0;
    // The downloads the current read's eager fetch started.
    std::vector<std::shared_ptr<QvcomPrefetchTask>> _ownDownloads;
  };

  explicit QvcomPrereadControllerDynamicBlockImpl(std::shared_ptr<QvcomPrefetchMetrics> metrics);

  // Null when the options carry no "fileName".
  static std::shared_ptr<QvcomPrereadControllerDynamicBlockImpl> factory(std::shared_ptr<QvcomPrefetcher> prefetcher,
                                                                         int64_t fileSize, const Options& options,
                                                                         std::shared_ptr<QvcomPrefetchMetrics> metrics);
  static Options getDefaultOptions();

  void read(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length, char* buffer) override;
  // Releases the runtime; later reads fail with 1000 "Prereader already closed".
  void close() override;

  // The blob cache's managed and cleaned bytes; -1 when closed.
  int64_t getCacheManagedSize();
  int64_t getCleanedSize();

  const std::shared_ptr<std::string>& getPrefetcherId() const { return _prefetcherId; }
  const std::shared_ptr<Runtime>& getRuntime() const { return _runtime; }

 private:
  // Null (with a log line) once closed.
  std::shared_ptr<QvoCachedBlobManager> blobManager();

  std::shared_ptr<Runtime> _runtime;
  std::shared_ptr<std::string> _prefetcherId;
};
