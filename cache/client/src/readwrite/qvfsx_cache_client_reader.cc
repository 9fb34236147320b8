/*
 * Reads blocklet ranges from the backend and gathers the same bytes into whole blocklets for the
 * cache. read passes each successful range to writeCache in buffer-sized parts; once a blocklet
 * has all its parts, it goes to a flush thread that sends it to the cache writer in one request.
 * Blocklets that cannot be gathered this way are marked abandoned, and close asks the writer to
 * fetch these, the unfinished and the unflushed ones asynchronously. init must come before read,
 * and a failed flush turns the caching off for the rest of this reader's life.
 */
#include "readwrite/qvfsx_cache_client_reader.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/qvfsx_client_main.h"
#include "client/qvfsx_client_mocker.h"
#include "client/qvfsx_store_config.h"
#include "common/qvcom_mc_thread_pool.h"
#include "common/qvfsx_blocklet_conf.h"
#include "common/qvfsx_cache_write_request.h"
#include "common/qvfsx_inode_info.h"
#include "core/qvcom_safe_map.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_options.h"
#include "core/qvo_page.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "readwrite/qvfsx_read_context.h"
#include "replica/qvfsx_on_read_cache_writer.h"

namespace {

// The part bitmasks are 32-bit words whose all-ones value stays below 2^32.
constexpr int64_t kMaxParts = 31;

std::shared_ptr<QvoOptions> initState(QvoPage::STATE state) {
  auto options = std::make_shared<QvoOptions>();
  options->setInt32(QVO_IO_BUFFER_INIT_STATE, QvoPage::covertStateToInt8(state));
  return options;
}

}  // namespace

struct QvfsxCacheClientReader::Impl : std::enable_shared_from_this<Impl> {
  // The bytes of one part: a part buffer of their own (no block: its page is read when the
  // blocklet is assembled), or lent from the page of the I/O buffer that the read landed in. A lent
  // block is held beside its buffer, so the bytes stay whatever the pool does with the page; it is
  // let go first, so that the page can hand its block on when it ends.
  struct Part {
    // Declared before block, so the implicit destructor, which works in reverse order, also lets
    // the block go first.
    std::shared_ptr<QvoIOBuffer> buffer;
    std::shared_ptr<std::string> block;
    int64_t offset = 0;  // of the bytes in the block
    int64_t length = 0;

    void reset() {
      block.reset();
      buffer.reset();
    }
  };

  // The read's bytes kept where they landed, when `owner`'s page holds all of them.
  static bool lend(const std::shared_ptr<QvoIOBuffer>& owner, const char* source, uint64_t length, Part& part) {
    // Each false here makes writeCache copy the bytes into a buffer of its own instead.
    if (!owner) return false;
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto block = owner->getPageData(ctx);
    if (!ctx->isOk() || !block) return false;
    const auto begin = reinterpret_cast<std::uintptr_t>(block->data());
    const auto at = reinterpret_cast<std::uintptr_t>(source);
    // The order of the tests keeps the unsigned subtractions from wrapping. In a block of 100
    // bytes, a source at 40 may lend up to 60 bytes; 61 is refused.
    if (at < begin || at - begin > block->size() || length > block->size() - (at - begin)) return false;
    part.buffer = owner;
    part.block = std::move(block);
    part.offset = static_cast<int64_t>(at - begin);
    part.length = static_cast<int64_t>(length);
    return true;
  }

  // One blocklet being gathered. Parts may arrive in any order; a bit is set for each one present,
  // and the blocklet is whole when currentBits equals entireBits.
  struct BlockletTask {
    BlockletTask(int32_t index, std::shared_ptr<std::string> id, int64_t size, int64_t partSize)
        : index(index), id(std::move(id)), size(size), partSize(partSize) {
      // Rounds up: a size of 10 with parts of 4 gives 9 / 4 + 1 = 3 parts, so entireBits is 7.
      // Both sizes must be positive, which writeCache checks before it creates a task.
      partCount = (size - 1) / partSize + 1;
      entireBits = static_cast<uint32_t>((uint64_t{1} << partCount) - 1);
      parts.resize(static_cast<std::size_t>(partCount));
      VLOG(99) << "Create blocklet task for write, entire bits " << entireBits << ", total part num " << partCount;
    }

    // Returns false and changes nothing when the index or length does not fit; filled is written
    // only on success. Putting the same part twice replaces the bytes and leaves the bits as they
    // were.
    bool putPart(int64_t i, Part part, bool& filled) {
      const int64_t n = part.length;
      // Only the last part may be short: for size 10 and parts of 4, part 2 must have 10 - 8 = 2
      // bytes.
      const int64_t expected = i + 1 == partCount ? size - i * partSize : partSize;
      if (i < 0 || i >= partCount || n != expected) {
        LOG(WARNING) << "Part number " << i << " buffer length " << n << " is not valid for blocklet"
                     << QvoStrUtil::toPrint(id) << " with total size " << size;
        return false;
      }
      auto& slot = parts[static_cast<std::size_t>(i)];
      // Plain move assignment would release the old buffer before the old block, as it goes in
      // member order; reset keeps the block first.
      slot.reset();
      slot = std::move(part);
      currentBits |= uint32_t{1} << i;
      VLOG(99) << "Successfully put part " << i << ", current bits " << currentBits;
      filled = currentBits == entireBits;
      return true;
    }

    // The blocklet's bytes where its parts hold them, in order, into `pieces`; false when a part
    // no longer holds its bytes (the blocklet is not sent short of them). The task keeps them.
    bool bytes(std::vector<std::string_view>& pieces) {
      pieces.clear();
      auto ctx = std::make_shared<QvoHandleCtx>();
      int64_t held = 0;
      for (auto& part : parts) {
        if (!part.buffer) {
          LOG(ERROR) << "Buffer is null when writing cache";
          return false;
        }
        // A part buffer of its own lends its page's block like a read's page.
        if (!part.block) part.block = part.buffer->getPageData(ctx);
        if (!part.block || !ctx->isOk()) {
          LOG(ERROR) << "getPageData is null when writing cache";
          return false;
        }
        // What the block really holds past the offset limits the piece, so a block that is too
        // small shows up as a wrong total below rather than as a read past its end.
        const int64_t room = static_cast<int64_t>(part.block->size()) - part.offset;
        const int64_t n = std::min<int64_t>(part.length, room < 0 ? 0 : room);
        if (n > 0) pieces.emplace_back(part.block->data() + part.offset, static_cast<std::size_t>(n));
        held += n;
      }
      if (held != size) {
        LOG(ERROR) << "Buffer length for blocklet " << QvoStrUtil::toPrint(id) << " not match, expect " << size
                   << " actual " << held;
        return false;
      }
      return true;
    }

    int32_t index;
    std::shared_ptr<std::string> id;
    int64_t size;
    uint32_t currentBits = 0;
    uint32_t entireBits = 0;
    std::vector<Part> parts;
    int64_t partSize;
    int64_t partCount = 0;
  };
  using TaskPtr = std::shared_ptr<BlockletTask>;

  // Runs one thread, so blocklets are flushed one at a time and in turn.
  class FlushLocalPool : public QvcomMcThreadPool<TaskPtr> {
   public:
    explicit FlushLocalPool(Impl* reader)
        : QvcomMcThreadPool<TaskPtr>(std::make_shared<std::string>("FlushLocalPool"), 1), _reader(reader) {}
    // Stopped here and not left to the base class: the worker calls process, and this override and
    // _reader are gone once this destructor ends.
    virtual ~FlushLocalPool() { stop(); }
    void process(TaskPtr task) override {
      _reader->flush(task);
      // Marked whether or not the write succeeded. After a failure flushLocal is off, so close
      // hands nothing over and does not look at the mark.
      _reader->flushed.insert(task->index, true);
    }

   private:
    // Not owned. The reader owns the pool and ends it first in its own destructor.
    Impl* _reader;
  };

  std::shared_ptr<QvfsxClientMain> runtime;
  std::shared_ptr<QvfsxReadContext> readContext;
  std::shared_ptr<QvfsxInodeInfo> inode;
  int32_t blockletCount = 1;
  // Atomic because the flush thread clears it while reads test it.
  std::atomic<bool> flushLocal{false};
  int32_t pendingLimit = 5;
  std::shared_ptr<std::string> path;
  int64_t bufferSize = 0;
  int64_t blockletSize = 0;
  // Guards pendingTasks and the choice between submitting and abandoning a blocklet.
  std::recursive_mutex mutex;
  std::unordered_map<std::string, TaskPtr> pendingTasks;
  std::shared_ptr<FlushLocalPool> flushPool;
  std::shared_ptr<QvfsxOnReadCacheWriter> cacheWriter;
  // A blocklet in this map or in abandoned is settled: writeCache ignores further bytes for it, so
  // it is not gathered a second time.
  QvcomSafeHashMap<int32_t, bool> submitted;
  QvcomSafeHashMap<int32_t, bool> abandoned;
  // Blocklets the flush pool wrote; those submitted and not in it when the pool stops were dropped
  // with its queue, and close hands them to the cache writer like the abandoned ones.
  QvcomSafeHashMap<int32_t, bool> flushed;

  // The pool must stop before other members go. By default the maps and cacheWriter, declared
  // after it, would be destroyed while its thread could still use them.
  ~Impl() { flushPool.reset(); }

  int64_t fileSize() const { return inode ? inode->getSize() : 0; }

  // The mutex is held.
  void abandon(int32_t index, const std::shared_ptr<std::string>& id) {
    pendingTasks.erase(QvoStrUtil::toPrint(id));
    abandoned.insert(index, true);
  }

  // Accepts a full part on a part border, or a shorter one that ends exactly at the file's end.
  // With parts of 4, blocklets of 16 and a file of 26, blocklet 1 may bring offset 8 with length
  // 2, as 8 + 16 + 2 = 26.
  bool validateBufferSize(int32_t index, uint64_t offset, uint64_t length) const {
    if (bufferSize <= 0 || offset % static_cast<uint64_t>(bufferSize) != 0) return false;
    return static_cast<int64_t>(length) == bufferSize ||
           static_cast<int64_t>(offset) + static_cast<int64_t>(index) * blockletSize + static_cast<int64_t>(length) ==
               fileSize();
  }

  // Creates the thread when the first part is kept, so a reader that caches nothing takes no unit
  // of the budget. A refused unit is given back at once; one that was granted is returned by
  // close.
  bool initFlushThreadPool() {
    if (flushPool) return true;
    auto& budget = runtime->getUploadConcurrency();
    const int64_t previous = budget.fetch_sub(1);
    VLOG(99) << "Current flushThreadPool number is " << previous;
    if (previous < 0) {
      budget.fetch_add(1);
      return false;
    }
    flushPool = std::make_shared<FlushLocalPool>(this);
    flushPool->start();
    return true;
  }

  void writeCache(int32_t index, const std::shared_ptr<std::string>& id, uint64_t offset, uint64_t length,
                  const char* source, const std::shared_ptr<QvoIOBuffer>& sourceOwner) {
    if (QvfsxClientMocker::isMemoryBufferFullMock()) QvfsxClientMocker::releaseMemoryBufferMock();
    // bufferSize is positive here, since init turns flushLocal off otherwise and read then does
    // not call this.
    const int64_t partIndex = static_cast<int64_t>(offset) / bufferSize;
    const char* idText = QvoStrUtil::toPrint(id);
    VLOG(99) << "Write cache for blocklet " << idText << ", offsetInBlocklet " << offset << ", length " << length;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (submitted.contains(index) || abandoned.contains(index)) return;
    if (!validateBufferSize(index, offset, length)) {
      LOG(INFO) << "Current buffer offset " << offset << " size " << length
                << " is not alligned to default buffer size " << bufferSize
                << " when memory usage is high, abandon writing cache for blocklet " << idText;
      abandon(index, id);
      return;
    }
    // The last blocklet takes what remains: a file of 26 with blocklets of 16 gives blocklet 1 a
    // size of 26 - 16 = 10.
    const int64_t size = index + 1 == blockletCount ? fileSize() - blockletSize * index : blockletSize;
    // An index past the file's end gives no size. The part count uses the task's own formula, so
    // the bitmask shift there stays in range.
    if (size <= 0 || (size - 1) / bufferSize + 1 > kMaxParts) {
      LOG(INFO) << "Blocklet " << idText << " of " << size << " bytes needs more than " << kMaxParts
                << " parts of " << bufferSize << " bytes, abandon writing cache for it";
      abandon(index, id);
      return;
    }
    Part part;
    // Lending avoids a copy, at the price of keeping the read's page in use until the blocklet is
    // flushed or dropped.
    if (!lend(sourceOwner, source, length, part)) {
      auto ctx = std::make_shared<QvoHandleCtx>();
      // The part is the read's copy whole: its block is neither zeroed nor newly mapped.
      auto options = initState(QvoPage::UPLOADING);
      options->setBool(QVO_IO_BUFFER_OVERWRITTEN_WHOLE, true);
      part.buffer =
          QvoStoreCore::getInstance().getIOBufferService()->tryAcquire(ctx, static_cast<int64_t>(length), options);
      if (!part.buffer) {
        LOG(INFO) << "Failed to allocate new buffer for writing cache, abandon this blocklet " << idText;
        // When the buffer service has nothing to give, the blocklet is given up instead of making
        // the read wait.
        abandon(index, id);
        return;
      }
      const auto data = part.buffer->getPageData(ctx);
      if (!ctx->isOk() || !data || data->size() < length) {
        LOG(WARNING) << "Failed to get page data for blocklet " << idText;
        return;
      }
      std::memcpy(data->data(), source, length);
      // Takes the buffer's own length, so putPart rejects a buffer whose size differs from the
      // part.
      part.length = part.buffer->getLength();
    }
    if (!initFlushThreadPool()) {
      LOG(INFO) << "Failed to init flush local thread for thread number exceeds max number";
      return;
    }
    // A reference into the map: it dangles once abandon or erase removes the entry, so nothing may
    // use it after that.
    auto& task = pendingTasks[idText];
    if (!task) task = std::make_shared<BlockletTask>(index, id, size, bufferSize);
    bool filled = false;
    if (!task->putPart(partIndex, std::move(part), filled)) {
      abandon(index, id);
      return;
    }
    if (!filled) return;
    VLOG(99) << "Whole blocklet filled for " << idText << ", submit cache write task";
    // Moved out before the erase, which would otherwise release the last reference to the task and
    // its parts.
    TaskPtr whole = std::move(task);
    pendingTasks.erase(idText);
    // Queued blocklets keep their buffers, so the queue's length bounds the memory held. Past the
    // limit the blocklet is dropped here and left to close.
    if (flushPool->size() > pendingLimit) {
      LOG(WARNING) << "Too many pending flush blocklets, will not flush this task ";
      abandoned.insert(index, true);
    } else {
      submitted.insert(index, true);
      flushPool->push(std::move(whole));
    }
  }

  // Drops unfinished blocklets, either all of them or those with an index under below. They count
  // as abandoned, so later reads do not start them again and close hands them over.
  void clearPending(int64_t below, bool all) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (auto it = pendingTasks.begin(); it != pendingTasks.end();) {
      if (all || it->second->index < below) {
        VLOG(99) << "Clear all pending flush blocklet " << QvoStrUtil::toPrint(it->second->id);
        abandoned.insert(it->second->index, true);
        it = pendingTasks.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Ends caching for this reader: reads stop gathering, tasks still queued return early and close
  // hands nothing to the writer.
  void turnOff() {
    flushLocal.store(false);
    cacheWriter.reset();
  }

  // On the flush thread. The blocklet goes to the writer from the parts where they lie: the
  // request holds the task, and so the parts, until the bytes are sent.
  void flush(const TaskPtr& task) {
    if (!cacheWriter) {
      LOG(WARNING) << "Failed to flush local replica as former write already failed";
      return;
    }
    VLOG(99) << "Start to flush local replica for " << QvoStrUtil::toPrint(task->id);
    auto request = std::make_shared<QvfsxCacheWriteRequest>();
    // The pieces are views into the parts' blocks, valid only as long as the task lives.
    if (!task->bytes(request->pieces)) {
      turnOff();
      return;
    }
    request->piecesOwner = task;
    request->blockletId = task->id;
    request->length = task->size;
    // The request covers the whole blocklet, so it starts at 0 and is also the last one for it.
    request->offset = 0;
    request->endOfBlocklet = true;
    if (cacheWriter->write(request) != 0) {
      LOG(WARNING) << "Failed to flush local replica for " << QvoStrUtil::toPrint(task->id);
      turnOff();
    } else {
      VLOG(99) << "Successfully flush local replica for " << QvoStrUtil::toPrint(task->id);
    }
  }
};

QvfsxCacheClientReader::QvfsxCacheClientReader(std::shared_ptr<QvfsxReadContext> readContext)
    : _impl(std::make_shared<Impl>()) {
  // Without a context there is no runtime, and init then leaves caching off.
  _impl->readContext = std::move(readContext);
  if (_impl->readContext) _impl->runtime = _impl->readContext->getMain();
}

QvfsxCacheClientReader::~QvfsxCacheClientReader() = default;

// Returns 0 in each case. flushLocal is a wish: it stays on only with a runtime, a writer and a
// positive buffer size, and missing any of them leaves plain backend reads.
int32_t QvfsxCacheClientReader::init(std::shared_ptr<QvfsxInodeInfo> inode, bool flushLocal, int32_t bufferSize,
                                     std::shared_ptr<QvfsxOnReadCacheWriter> writer) {
  auto& impl = *_impl;
  impl.inode = std::move(inode);
  impl.path = impl.inode ? impl.inode->getName() : nullptr;
  impl.flushLocal.store(flushLocal);
  if (impl.runtime) {
    if (const auto config = impl.runtime->getClientSessionConfig()) {
      impl.pendingLimit = config->getMaxPendingFlushBlocklets();
    }
  } else {
    impl.flushLocal.store(false);
  }
  impl.cacheWriter = std::move(writer);
  if (!impl.cacheWriter) impl.flushLocal.store(false);
  impl.bufferSize = bufferSize;
  if (impl.bufferSize <= 0) impl.flushLocal.store(false);
  impl.blockletSize = static_cast<int64_t>(QvfsxBlockletConf::getGlobalConf()->getBlockletSize());
  // Rounds up: 26 bytes in blocklets of 16 give 25 / 16 + 1 = 2. For an empty file -1 / 16
  // truncates to 0, so the count is 1.
  impl.blockletCount = static_cast<int32_t>((impl.fileSize() - 1) / impl.blockletSize + 1);
  VLOG(99) << "Initial reader: flush local = " << QvoStrUtil::trueOrFalse(impl.flushLocal.load())
           << ", buffer size = " << impl.bufferSize;
  return 0;
}

// The bytes are in destination before any caching starts, and a caching problem does not touch
// ctx, so it cannot fail the read.
void QvfsxCacheClientReader::read(std::shared_ptr<QvoHandleCtx>& ctx, int32_t index, uint64_t offset,
                                  uint64_t length, bool writeBack, char* destination,
                                  const std::shared_ptr<QvoIOBuffer>& destinationOwner) {
  auto& impl = *_impl;
  const auto id = impl.readContext->getBlockletId(index);
  VLOG(99) << "Backend read " << QvoStrUtil::toPrint(id) << " offset " << offset << "~" << length;
  const auto result = impl.readContext->readBackend(destination, index, static_cast<int64_t>(offset),
                                                    static_cast<int64_t>(length));
  // A failed read caches nothing and leaves pending blocklets as they are; without a result there
  // is no code to pass on, so a general one is set.
  if (!result || !result->isOk()) {
    if (result) {
      ctx->setError(result->getErrCode(), result->getErrMsg());
    } else {
      ctx->setError(13005, QvoStrUtil::toPtr("Failed to read backend"));
    }
    return;
  }
  if (impl.flushLocal.load() && writeBack) {
    uint64_t remaining = length;
    uint64_t current = offset;
    uint64_t written = 0;
    while (remaining > 0) {
      // Steps by the part size: a read of 10 bytes with parts of 4 becomes 4, 4 and 2. The short
      // tail is kept only if it ends the file.
      const uint64_t chunk = std::min<uint64_t>(static_cast<uint64_t>(impl.bufferSize), remaining);
      VLOG(99) << "write cache blockletId " << QvoStrUtil::toPrint(id) << "-" << index << " chunkSize " << chunk
               << " currentOffset" << current;
      impl.writeCache(index, id, current, chunk, destination + written, destinationOwner);
      current += chunk;
      written += chunk;
      remaining -= chunk;
    }
  } else {
    // A read that is not written back, or caching that is off, means the gathered blocklets would
    // stay incomplete, so their buffers are released now.
    impl.clearPending(0, true);
  }
}

// Drops blocklets that lie wholly before position: with blocklets of 16, position 40 gives 2, so
// blocklets 0 and 1 go and blocklet 2 stays.
void QvfsxCacheClientReader::clearPendingFlushBlocklets(int64_t position) {
  _impl->clearPending(_impl->blockletSize > 0 ? position / _impl->blockletSize : 0, false);
}

void QvfsxCacheClientReader::close() {
  auto& impl = *_impl;
  VLOG(99) << "Close blocklet reader for path " << QvoStrUtil::toPrint(impl.path);
  if (impl.flushPool) {
    // Stopped before the maps are compared below: while the thread runs, flushed can still grow
    // and a blocklet could be written twice.
    impl.flushPool->stop();
    if (impl.runtime) impl.runtime->getUploadConcurrency().fetch_add(1);
  }
  std::lock_guard<std::recursive_mutex> lock(impl.mutex);
  // Skipped after a failed flush, which has already dropped the writer.
  if (impl.flushLocal.load() && impl.cacheWriter) {
    for (const auto& [id, task] : impl.pendingTasks) {
      VLOG(99) << "Submit async cache for uncomplete blocklet " << task->index;
      impl.cacheWriter->asyncWrite(task->index);
    }
    for (const auto& [index, flag] : impl.abandoned.cloneMap()) {
      VLOG(99) << "Submit async cache for abandoned blocklet " << index;
      impl.cacheWriter->asyncWrite(index);
    }
    for (const auto& [index, flag] : impl.submitted.cloneMap()) {
      // Submitted but not flushed means the blocklet was still queued when the pool stopped.
      if (impl.flushed.contains(index)) continue;
      VLOG(99) << "Submit async cache for unflushed blocklet " << index;
      impl.cacheWriter->asyncWrite(index);
    }
  }
  // Releases the buffers of unfinished blocklets, also when caching is off.
  impl.pendingTasks.clear();
}

// Can differ from the value given to init, which may refuse it, and turns false after a failed
// flush.
bool QvfsxCacheClientReader::isFlushLocal() const { return _impl->flushLocal.load(); }
