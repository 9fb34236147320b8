/*
 * Hands out memory buffers under a byte budget and takes pages back when buffers die or space runs
 * short. acquire and tryAcquire allocate a page, enter it in _pages and wrap it in a buffer;
 * updateState then files it in _stateIndex by state and last-active time, where eviction looks for
 * the oldest pages. The service's _mutex guards both maps and is taken before a page's own mutex.
 * Housekeeping shrinks the maps and reports gauges, on a background thread if configured,
 * otherwise inside allocations and state changes.
 */
#include "core/qvo_io_buffer_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <vector>

#include "core/qvcom_fallback_logger.h"
#include "core/qvcom_logging.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_memory_pool_service.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_options.h"
#include "core/qvo_store_core.h"
#include "core/vev2_glog.h"

namespace {

// State numbers in the order evictLastPages empties their lists. A state left out of this array
// would keep its pages out of reach of eviction.
constexpr int kEvictionOrder[] = {0, 4, 3, 5, 6, 1, 2, 7, 8};

// Counts failed attempts across all acquires so that only every fifth one is logged: numbers 0, 5,
// 10 and so on.
std::atomic<int64_t> gShortCount{0};

// The spill file's directory must be a real directory owned by this user and closed to others.
bool privateDirectory(const std::string& dir) {
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) {
    // Only the last path component is created, so a missing parent gives false. The second lstat
    // judges what is really there after mkdir.
    if (errno != ENOENT || ::mkdir(dir.c_str(), 0700) != 0) return false;
    if (::lstat(dir.c_str(), &st) != 0) return false;
  }
  // lstat reports a link as a link, which fails S_ISDIR. 077 covers the group and other bits: mode
  // 0700 passes, while 0750 leaves 050 and fails.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Continues after short writes from the explicit offset done. A return of 0 counts as failure,
// because retrying it could loop forever; n of 0 succeeds without writing.
bool writeAll(int fd, const char* data, int64_t n) {
  int64_t done = 0;
  while (done < n) {
    ssize_t put = ::pwrite(fd, data + done, static_cast<size_t>(n - done), done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += put;
  }
  return true;
}

}  // namespace

// The background thread works on this object, so it has to be stopped before the members go away.
QvoIOBufferService::~QvoIOBufferService() {
  if (_initialized.load() || _backgroundThread) destroy(std::make_shared<QvoHandleCtx>());
}

void QvoIOBufferService::setClock(std::function<int64_t()> clock) {
  std::lock_guard<std::mutex> lock(_mutex);
  _clock = std::move(clock);
}

// Takes no lock itself, because several callers already hold _mutex and a std::mutex cannot be
// locked twice by one thread.
int64_t QvoIOBufferService::getCurrentTimeMs() const {
  if (_clock) return _clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t QvoIOBufferService::budgetBytes() const {
  return QvoStoreCore::getInstance().getMemoryPoolService()->getMemoryBufferSizeMaxBytes();
}

int64_t QvoIOBufferService::getTotalConsumedBytes() const {
  // Allocated first: a concurrent change between the two reads can only lower the figure.
  int64_t allocated = _allocatedBytes.load();
  int64_t consumed = allocated - _releasedBytes.load();
  return consumed < 0 ? 0 : consumed;
}

// A repeated call keeps the first configuration until destroy lowers the flag. The flag is raised
// last, and some housekeeping and eviction warnings stay quiet while it is down.
void QvoIOBufferService::init(const QvoHandleCtxPtr& /*ctx*/, const QvoIOBufferServiceConf& conf) {
  std::lock_guard<std::mutex> initLock(_initMutex);
  if (_initialized.load()) return;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _conf = conf;
    // Starting from now makes the first shrink wait a full interval instead of running at once.
    _lastShrinkMs = getCurrentTimeMs();
    _lastStatsMs = _lastShrinkMs;
  }
  _allocatedBytes = 0;
  _releasedBytes = 0;
  if (_conf.backgroundThreadEnable) startBackgroundThread();
  auto pool = QvoStoreCore::getInstance().getMemoryPoolService();
  if (QvcomLogging::isLoggingReady()) {
    LOG(INFO) << "Memory pool capacity " << pool->getPoolSizeMaxBytes() << ", Memory buffer capacity "
              << pool->getMemoryBufferSizeMaxBytes() << ", low watermark " << pool->getMemoryBufferSizeMinRatio()
              << ", high watermark " << pool->getMemoryBufferSizeMaxRatio() << ", background thread enable "
              << (_conf.backgroundThreadEnable ? 1 : 0) << ", background thread interval "
              << _conf.backgroundIntervalMs << ", shrink interval " << _conf.shrinkIntervalMs
              << ", acquire wait total ms " << _conf.acquireWaitTotalMs;
  }
  doStats(true);
  _initialized = true;
}

// Ends the background work only. Pages stay in _pages, so buffers still in use remain valid and
// can release their pages later.
void QvoIOBufferService::destroy(const QvoHandleCtxPtr& /*ctx*/) {
  _initialized = false;
  stopBackgroundThread();
}

// Tries at least once, even with a wait limit of 0, and between tries sleeps so that other threads
// can release pages. A limit of 100 ms with an interval of 30 ms tries at about 0, 30, 60, 90 and
// 120 ms, so the limit can be overrun by roughly one interval.
std::shared_ptr<QvoIOBuffer> QvoIOBufferService::acquire(const QvoHandleCtxPtr& ctx, int64_t size,
                                                         const std::shared_ptr<QvoOptions>& options) {
  if (size < 0) {
    ctx->setError(4120, "invalid size for acquire");
    return nullptr;
  }
  int64_t budget = budgetBytes();
  // A request above the whole budget fails at once, since eviction and waiting could not make it
  // fit.
  if (size > budget) {
    ctx->setError(1009, "memory not enough for acquire");
    return nullptr;
  }
  int64_t start = getCurrentTimeMs();
  int64_t waitTotal = _conf.acquireWaitTotalMs;
  int64_t waitInterval = _conf.acquireWaitIntervalMs;
  for (int attempts = 0;; ++attempts) {
    {
      // The budget test, eviction and allocation share one critical section: every change of the
      // consumed bytes happens under this lock, so concurrent acquires cannot pass the budget.
      std::lock_guard<std::mutex> lock(_mutex);
      budget = budgetBytes();
      int64_t consumed = getTotalConsumedBytes();
      if (consumed + size > budget) {
        auto evictCtx = std::make_shared<QvoHandleCtx>();
        // Asks for the shortfall only: with a budget of 100, 90 consumed and a size of 30,
        // eviction has to free 20. The separate context keeps a page's eviction error out of the
        // caller's result.
        evictLastPages(evictCtx, consumed + size - budget);
        consumed = getTotalConsumedBytes();
      }
      if (consumed + size <= budget) return allocateBuffer(ctx, size, options);
      int64_t shortCount = gShortCount.fetch_add(1);
      if (shortCount % 5 == 0 && QvcomLogging::isLoggingReady()) {
        LOG(INFO) << "memory not enough for acquire, consumed size: " << consumed << ", max size: " << budget
                  << ", acquire size: " << size;
      }
      int64_t elapsed = getCurrentTimeMs() - start;
      if (elapsed >= waitTotal) {
        std::string text = "memory not enough for acquire, consumed size: " + std::to_string(consumed) +
                           ", max size: " + std::to_string(budget) + ", size: " + std::to_string(size) +
                           ", cost: " + std::to_string(elapsed) + "ms";
        if (QvcomLogging::isLoggingReady()) LOG(WARNING) << text;
        ctx->setError(1009, text);
        return nullptr;
      }
    }
    // Sleeps with _mutex released, as releasing a page needs that lock. An interval of 0 or less
    // becomes 1 ms so that the loop does not spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(waitInterval > 0 ? waitInterval : 1));
  }
}

// Neither evicts nor waits. A shortage gives 1004 here, where acquire gives 1009 after its wait.
std::shared_ptr<QvoIOBuffer> QvoIOBufferService::tryAcquire(const QvoHandleCtxPtr& ctx, int64_t size,
                                                            const std::shared_ptr<QvoOptions>& options) {
  if (size < 0) {
    ctx->setError(4120, "invalid size for tryAcquire");
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(_mutex);
  int64_t budget = budgetBytes();
  int64_t consumed = getTotalConsumedBytes();
  if (budget < consumed + size) {
    ctx->setError(1004, "memory not enough for tryAcquire, consumed size: " + std::to_string(consumed) +
                            ", max size: " + std::to_string(budget) + ", required size: " + std::to_string(size));
    return nullptr;
  }
  return allocateBuffer(ctx, size, options);
}

// The caller holds _mutex, which guards the page table and the housekeeping run from here.
std::shared_ptr<QvoIOBuffer> QvoIOBufferService::allocateBuffer(const QvoHandleCtxPtr& ctx, int64_t size,
                                                                const std::shared_ptr<QvoOptions>& options) {
  auto page = allocatePage(ctx, getNextPageId(), size, options);
  if (!page || !ctx->isOk()) return nullptr;
  if (!_conf.backgroundThreadEnable) routineWorker();
  // weak_from_this() needs the service to be owned by a shared_ptr. Otherwise the buffer gets an
  // empty pointer and its destructor cannot release the page.
  return std::make_shared<QvoIOBuffer>(page, size, options, weak_from_this());
}

std::shared_ptr<QvoPage> QvoIOBufferService::allocatePage(const QvoHandleCtxPtr& ctx, uint64_t id, int64_t size,
                                                          const std::shared_ptr<QvoOptions>& options) {
  std::shared_ptr<QvoPage> page;
  try {
    page = std::make_shared<QvoPage>(id, size, options);
  } catch (const std::bad_alloc&) {
    page = nullptr;
  }
  if (!page) {
    ctx->setError(1004, "allocate page failed");
    return nullptr;
  }
  // The page is counted and stored but not yet put in _stateIndex, so eviction cannot pick it
  // before its first updateState. A new buffer can thus be filled without losing its page to
  // another acquire.
  _pages[id] = page;
  _allocatedBytes += size;
  return page;
}

void QvoIOBufferService::updateState(const QvoHandleCtxPtr& ctx, const std::shared_ptr<QvoIOBuffer>& buffer,
                                     QvoPage::STATE state, const std::shared_ptr<QvoOptions>& options) {
  if (!buffer) {
    ctx->setError(1000, "page is null when get page id");
    return;
  }
  // The id is fetched before _mutex is taken. getPageId locks the buffer and the page, and both
  // are free again when the overload below takes its own locks.
  uint64_t id = buffer->getPageId(ctx);
  if (!ctx->isOk()) return;
  updateState(ctx, id, state, options);
}

void QvoIOBufferService::updateState(const QvoHandleCtxPtr& ctx, uint64_t pageId, QvoPage::STATE state,
                                     const std::shared_ptr<QvoOptions>& /*options*/) {
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _pages.find(pageId);
  if (it == _pages.end()) return ctx->setError(1000, "page not found");
  // This copy keeps the page, and so the mutex locked below, alive when reclaimPage erases the map
  // entry.
  auto page = it->second;
  if (!page) return ctx->setError(1000, "page not exists");
  {
    std::lock_guard<std::mutex> pageLock(page->mutex());
    auto list = _stateIndex.find(static_cast<int>(page->getState()));
    if (list != _stateIndex.end()) {
      // The old entry is found by the page's current state and time, so it must be removed before
      // either changes. Several pages can share a millisecond, hence the search for the id: at
      // time 500 the list may hold both pages 3 and 7.
      auto range = list->second.equal_range(page->getLastActiveMs());
      for (auto e = range.first; e != range.second; ++e) {
        if (e->second == pageId) {
          list->second.erase(e);
          break;
        }
      }
    }
    int64_t now = getCurrentTimeMs();
    page->updateLastActiveMs(now);
    page->updateState(state);
    // RELEASED pages are not indexed but reclaimed at once. This is the path a buffer's destructor
    // takes.
    if (state != QvoPage::RELEASED) {
      _stateIndex[static_cast<int>(state)].emplace(now, pageId);
    } else {
      reclaimPage(ctx, pageId);
    }
  }
  if (!_conf.backgroundThreadEnable) routineWorker();
}

// Sums only pages filed in the index, so a page that has not yet been through updateState is not
// included. Entries whose page is gone add nothing.
int64_t QvoIOBufferService::getConsumedBytesByState(QvoPage::STATE state) {
  std::lock_guard<std::mutex> lock(_mutex);
  int64_t sum = 0;
  auto list = _stateIndex.find(static_cast<int>(state));
  if (list == _stateIndex.end()) return 0;
  for (const auto& [ms, id] : list->second) {
    auto it = _pages.find(id);
    if (it == _pages.end() || !it->second) continue;
    std::lock_guard<std::mutex> pageLock(it->second->mutex());
    sum += it->second->heldBytes();
  }
  return sum;
}

// Runs with _mutex held and frees pages until need is met or the lists run out. Each list is
// sorted by last-active time, so the longest idle pages go first. The result may be more than
// need, as pages go whole, or less.
int64_t QvoIOBufferService::evictLastPages(const QvoHandleCtxPtr& ctx, int64_t need) {
  int64_t freed = 0;
  for (int state : kEvictionOrder) {
    if (freed >= need) break;
    auto list = _stateIndex.find(state);
    if (list == _stateIndex.end()) continue;
    auto& entries = list->second;
    for (auto e = entries.begin(); e != entries.end() && freed < need;) {
      uint64_t id = e->second;
      // Spilled and reclaimed under the page's lock, which every write takes: a write lands
      // before the spill, or finds the page gone and fails.
      auto found = _pages.find(id);
      // Declared before the lock so that the page outlives it: reclaimPage drops the map's
      // reference while the page's mutex is still held.
      std::shared_ptr<QvoPage> page = found == _pages.end() ? nullptr : found->second;
      std::unique_lock<std::mutex> pageLock;
      if (page) pageLock = std::unique_lock<std::mutex>(page->mutex());
      // Data in this state must reach its file before the page goes. If the flush fails, the page
      // and its index entry are both kept and the loop moves on to the next one.
      if (state == QvoPage::WRITTEN) {
        flushPage(ctx, id);
        if (!ctx->isOk()) {
          ctx->clear();
          ++e;
          continue;
        }
      }
      int64_t got = reclaimPage(ctx, id);
      if (pageLock.owns_lock()) pageLock.unlock();
      if (!ctx->isOk()) {
        if (_initialized.load() && QvcomLogging::isLoggingReady()) {
          auto msg = ctx->getErrMsg();
          LOG(WARNING) << "evict last active page failed, pageId " << id << ", state " << state
                       << ", msg: " << (msg ? *msg : std::string("<null>"));
        }
        ctx->clear();
      } else {
        freed += got;
      }
      // The entry leaves the index whether or not the reclaim worked, so a later round does not
      // meet the same failure again.
      e = entries.erase(e);
    }
  }
  return freed;
}

// The caller holds _mutex and the page's mutex, so neither is locked here. The caller also needs
// its own reference to the page, as the erase may otherwise destroy it together with the locked
// mutex.
int64_t QvoIOBufferService::reclaimPage(const QvoHandleCtxPtr& ctx, uint64_t pageId) {
  auto it = _pages.find(pageId);
  if (it == _pages.end()) {
    ctx->setError(1000, "page not found");
    return 0;
  }
  if (!it->second) {
    ctx->setError(1000, "page not exists");
    return 0;
  }
  // A block not made yet is not made now only to go.
  if (!it->second->hasBlock()) {
    ctx->setError(1000, "pageData is null");
    return 0;
  }
  // Adding the page's size here is what lowers the consumed total. The return value is heldBytes()
  // instead, read before the page is marked.
  _releasedBytes += it->second->getSize();
  const int64_t held = it->second->heldBytes();
  it->second->markReclaimed();
  _pages.erase(it);
  return held;
}

// Called with _mutex and the page's mutex held, so the bytes cannot change through a buffer's
// write during the copy. Only the first offset bytes are saved, which is the part that writes have
// filled.
void QvoIOBufferService::flushPage(const QvoHandleCtxPtr& ctx, uint64_t pageId) {
  auto it = _pages.find(pageId);
  if (it == _pages.end()) return ctx->setError(1000, "page not found");
  auto page = it->second;
  if (!page) return ctx->setError(1000, "page not exists");
  auto data = page->getData();
  if (!data) return ctx->setError(1000, "pageData is null");
  int64_t offset = page->getOffset();
  if (!page->getOptions()) return ctx->setError(4120, "flush page failed, page options is null");
  std::string path = page->getOptions()->getString(QVO_IO_BUFFER_FLUSH_LOCAL_PATH, "");
  if (path.empty()) return ctx->setError(4120, "flush page failed, invalid local path");
  // An offset outside the block falls back to saving the whole block.
  if (offset < 0 || offset > static_cast<int64_t>(data->size())) offset = static_cast<int64_t>(data->size());

  auto failed = [&] {
    ctx->setError(1000, "io buffer flush to local file failed, path: " + path +
                            ", pageOffset: " + std::to_string(offset) + ", writtenLen: -1");
  };
  // The bytes go to a new private file beside the path, which then replaces whatever sat at the
  // path (a planted link or a longer stale file) in one rename.
  auto slash = path.rfind('/');
  // "/a/b.dat" gives "/a", "/b.dat" gives "/" and a bare "b.dat" gives ".".
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (!privateDirectory(dir)) return failed();
  // Built from the full path so that the new file shares its directory; rename cannot cross file
  // systems. mkostemp writes the chosen name into the array, hence the writable, null-terminated
  // copy.
  std::string temp = path + ".spill.XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_CREAT|O_EXCL, mode 0600
  if (fd < 0) return failed();
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, data->data(), offset);
  // close comes first in the expression so that it runs even after a failed write, and its own
  // failure counts too.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(name.data(), path.c_str()) == 0) return;
  ::unlink(name.data());
  failed();
}

// Runs under _mutex at most once per interval. Rebuilding the maps and swapping them in lets go of
// space left from earlier peaks and drops null pages and index entries without a page.
void QvoIOBufferService::shrinkPageIndex() {
  int64_t now = getCurrentTimeMs();
  if (now - _lastShrinkMs < _conf.shrinkIntervalMs) return;
  std::unordered_map<uint64_t, std::shared_ptr<QvoPage>> pages;
  pages.reserve(_pages.size());
  for (auto& [id, page] : _pages) {
    if (!page) {
      if (_initialized.load() && QvcomLogging::isLoggingReady()) LOG(WARNING) << "skip null page for pageId " << id;
      continue;
    }
    pages.emplace(id, page);
  }
  _pages.swap(pages);
  std::unordered_map<int, std::multimap<int64_t, uint64_t>> index;
  for (auto& [state, entries] : _stateIndex) {
    auto& fresh = index[state];
    for (auto& entry : entries) {
      // Entries arrive already sorted by time, so hinting at the end makes each insertion cheap
      // and keeps the order.
      if (_pages.count(entry.second) != 0) fresh.insert(fresh.end(), entry);
    }
  }
  _stateIndex.swap(index);
  _lastShrinkMs = now;
}

// force skips the interval test and reports 0 bytes in use; init uses it for the first report.
// Later reports come at most once per background interval, even when allocations trigger them.
void QvoIOBufferService::doStats(bool force) {
  int64_t now = getCurrentTimeMs();
  if (!force && now - _lastStatsMs < _conf.backgroundIntervalMs) return;
  _lastStatsMs = now;
  auto& core = QvoStoreCore::getInstance();
  auto metrics = core.getMetricsService();
  auto pool = core.getMemoryPoolService();
  int64_t consumed = force ? 0 : getTotalConsumedBytes();
  auto gauge = [&](const char* name, double value) {
    if (metrics->getMetricsLevel() > 0) metrics->setGauge(QvoMetricsType::STATIC, name, {}, value);
  };
  gauge("tarvosdk_memory_stats_total_max_bytes", static_cast<double>(pool->getPoolSizeMaxBytes()));
  // The pool's pages are the memory the library counts.
  gauge("tarvosdk_memory_stats_total_inuse_bytes", static_cast<double>(consumed));
  gauge("tarvosdk_memory_stats_io_buffer_ratio", pool->getMemoryBufferSizeMaxRatio());
  gauge("tarvosdk_memory_stats_io_buffer_max_bytes", static_cast<double>(pool->getMemoryBufferSizeMaxBytes()));
  gauge("tarvosdk_memory_stats_io_buffer_inuse_bytes", static_cast<double>(consumed));
}

// Expects _mutex to be held, as allocateBuffer, updateState and the background thread do. Both
// steps check their own interval, so calling it often costs little.
void QvoIOBufferService::routineWorker() {
  shrinkPageIndex();
  doStats(false);
}

void QvoIOBufferService::startBackgroundThread() {
  // Set before the thread starts, or its loop could see false and end at once.
  _running = true;
  _backgroundThread = std::make_shared<std::thread>([this] {
    std::unique_lock<std::mutex> lock(_mutex);
    while (_running.load()) {
      // The wait releases _mutex, and the work after it runs with the lock held again. The result
      // is true only when stopping, so a timeout leads to a round of work.
      bool stopped = _cond.wait_for(lock, std::chrono::milliseconds(_conf.backgroundIntervalMs),
                                    [this] { return !_running.load(); });
      if (stopped) break;
      try {
        // An exception that left the thread function would end the process, so both handlers
        // swallow it and the next round goes on.
        routineWorker();
      } catch (const std::exception& e) {
        if (QvcomLogging::isLoggingReady() && _initialized.load()) VLOG(99) << e.what();
      } catch (...) {
        if (QvcomLogging::isLoggingReady()) LOG(WARNING) << "QvoIOBufferService: Failed to do routineWorks";
      }
    }
  });
}

// Moving the thread out makes a second call find nothing to join. Changing _running under _mutex
// means the thread cannot miss the wake-up between testing the flag and going to sleep.
void QvoIOBufferService::stopBackgroundThread() {
  std::shared_ptr<std::thread> thread;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _running = false;
    thread = std::move(_backgroundThread);
  }
  // Notify and join happen after _mutex is released, because the thread must take it again to
  // leave its wait. Joining with it held would deadlock.
  _cond.notify_all();
  if (thread && thread->joinable()) {
    // A thread cannot join itself, so a stop that comes from the background thread detaches it
    // instead.
    if (thread->get_id() == std::this_thread::get_id()) {
      thread->detach();
    } else {
      thread->join();
    }
  }
}
