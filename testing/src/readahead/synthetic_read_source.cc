/*
 * Serves reads from an imaginary file whose bytes are computed from their offset, so tests can
 * check data, inject failures and control when background tasks run. Direct and buffer reads, as
 * well as tasks, pass through begin(), which applies latency and faults, before expected() writes
 * the bytes. A submitted task is either parked or given to the pool, and it leaves the pending
 * count once its runner has finished with it. Source and tasks share one State, whose mutex guards
 * the switches, the journal and the parked list.
 */
#include "testing/synthetic_read_source.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "core/qvcom_fixed_thread_pool.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_page.h"
#include "core/qvo_store_core.h"

namespace qvo::testing {

struct SyntheticReadSource::State {
  // Set before the pool starts and read without the mutex afterwards, so it must not change later.
  Options options;
  mutable std::mutex mutex;
  std::condition_variable cond;
  Fault fault;
  // Atomic because the failure paths read it without holding the mutex.
  std::atomic<int32_t> faultCode{2000};
  bool evictAfterFill = false;
  bool held = false;
  bool refuse = false;
  // Tasks accepted but not yet accounted for by done(): parked, queued or running.
  int64_t pending = 0;
  std::vector<Request> journal;
  std::shared_ptr<QvcomFixedThreadPool> pool;
  std::vector<std::shared_ptr<QvcomRunnable>> parked;

  // Expects the lock held and returns with it held, but drops it around submit(), so callers must
  // recheck any state they read before. Moving the list out under the lock keeps another caller
  // from submitting the same runners. The pending count stays as it is, since these tasks were
  // counted on submission.
  void startParked(std::unique_lock<std::mutex>& lock) {
    auto runners = std::move(parked);
    parked.clear();
    lock.unlock();
    for (auto& r : runners) pool->submit(r);
    lock.lock();
  }

  // Journals the request, sleeps the latency and answers whether it fails.
  // Background tasks are journaled when they are submitted, not here.
  bool begin(Kind kind, int64_t offset, int64_t length) {
    // Copied so that the callback runs without the mutex and may itself call the source's setters.
    // Sleeping unlocked also lets the latencies of concurrent requests overlap.
    Fault f;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (kind != Kind::TASK) journal.push_back({kind, offset, length});
      f = fault;
    }
    if (options.latency.count() > 0) std::this_thread::sleep_for(options.latency);
    return f && f(kind, offset, length);
  }

  // The fault is tried before the range check, so a request outside the file is still journaled
  // and may fail with the injected code. With fileSize 100, offset 90 and length 10 pass, while
  // length 11 gives 4120. The buffer may be longer than the request.
  bool fill(const QvoHandleCtxPtr& ctx, Kind kind, int64_t offset, int64_t length,
            const std::shared_ptr<QvoIOBuffer>& buffer) {
    if (begin(kind, offset, length)) {
      ctx->setError(faultCode.load(), "injected fault");
      return false;
    }
    if (offset < 0 || length < 0 || offset + length > options.fileSize || !buffer || buffer->getLength() < length) {
      ctx->setError(4120, "request outside the file or the buffer");
      return false;
    }
    auto data = buffer->getPageData(ctx);
    if (!ctx->isOk()) return false;
    expected(offset, length, data->data());
    return true;
  }
};

namespace {

class SyntheticTask : public QvcomPrefetchTask {
 public:
  SyntheticTask(std::shared_ptr<SyntheticReadSource::State> state, std::shared_ptr<QvoIOBuffer> buffer,
                int64_t offset, int64_t size)
      : QvcomPrefetchTask(std::move(buffer), offset, size), _state(std::move(state)) {}

  void doRun() override {
    auto ctx = std::make_shared<QvoHandleCtx>();
    if (_state->fill(ctx, SyntheticReadSource::Kind::TASK, _offset, _size, _buffer)) {
      const auto& pool = QvoStoreCore::getInstance().getIOBufferService();
      pool->updateState(ctx, _buffer, QvoPage::PREFETCHED, nullptr);
      bool evict;
      {
        std::lock_guard<std::mutex> lock(_state->mutex);
        evict = _state->evictAfterFill;
      }
      if (evict) {
        // A context of its own keeps a failed eviction from becoming the task's result.
        auto probe = std::make_shared<QvoHandleCtx>();
        uint64_t id = _buffer->getPageId(probe);
        if (probe->isOk()) pool->updateState(probe, id, QvoPage::RELEASED, nullptr);
      }
    }
    // Comes after the eviction, so a waiter that gets the buffer finds the page state already
    // changed. A failed fill is published here too.
    finish(ctx);
  }

  bool isReady() override {
    std::lock_guard<std::mutex> lock(_mutex);
    return _ready;
  }

  std::shared_ptr<QvoIOBuffer> getBuffer(const QvoHandleCtxPtr& ctx,
                                         const std::shared_ptr<QvcomPrefetchMetrics>& metrics) override {
    // Without this, waiting on a held task would run into the timeout, as nothing else need start
    // it.
    startIfParked();
    std::unique_lock<std::mutex> lock(_mutex);
    if (!_cond.wait_for(lock, _state->options.taskWait, [&] { return _ready; })) {
      ctx->setError(4117, "Wait for async read task timeout after 10 seconds");
      return nullptr;
    }
    if (_code != 0) {
      ctx->setError(_code, _message);
      return nullptr;
    }
    return _buffer;
  }

  void setRunner(std::shared_ptr<QvcomRunnable> runner) { _runner = runner; }

  // Starts this task now when it is parked.
  void startIfParked() {
    // Finding and erasing under the lock means that this call and startParked() can't both submit
    // the runner. A task no longer in the list has already been handed over, and the call does
    // nothing.
    std::unique_lock<std::mutex> lock(_state->mutex);
    auto runner = _runner.lock();
    if (!runner) return;
    for (auto it = _state->parked.begin(); it != _state->parked.end(); ++it) {
      if (*it == runner) {
        _state->parked.erase(it);
        lock.unlock();
        _state->pool->submit(runner);
        return;
      }
    }
  }

  // Called by the pool after run(), also for an aborted task, so the pending count stays right.
  void done() {
    std::lock_guard<std::mutex> lock(_state->mutex);
    --_state->pending;
    _state->cond.notify_all();
  }

 private:
  void finish(const QvoHandleCtxPtr& ctx) {
    std::lock_guard<std::mutex> lock(_mutex);
    _code = ctx->getErrCode();
    auto msg = ctx->getErrMsg();
    _message = msg ? *msg : std::string();
    _ready = true;
    _cond.notify_all();
  }

  std::shared_ptr<SyntheticReadSource::State> _state;
  // Weak because the runner owns the task; a strong pointer back would keep both alive forever.
  std::weak_ptr<QvcomRunnable> _runner;
  std::mutex _mutex;
  std::condition_variable _cond;
  bool _ready = false;
  int32_t _code = 0;
  std::string _message;
};

// Runs a task and then accounts for it, whether or not it was aborted.
class TaskRunner : public QvcomRunnable {
 public:
  explicit TaskRunner(std::shared_ptr<SyntheticTask> task) : _task(std::move(task)) {}
  void doRun() override {
    _task->run();
    _task->done();
  }

 private:
  std::shared_ptr<SyntheticTask> _task;
};

}  // namespace

SyntheticReadSource::SyntheticReadSource(Options options) : _state(std::make_shared<State>()) {
  _state->options = options;
  _state->pool = std::make_shared<QvcomFixedThreadPool>(std::make_shared<std::string>("SyntheticSource"),
                                                        std::max<int32_t>(1, options.workers), 1 << 20);
  _state->pool->start();
}

// Parked tasks are handed over before the pool stops, as they would otherwise stay in State with
// their count never settled.
SyntheticReadSource::~SyntheticReadSource() {
  releaseTasks();
  _state->pool->stop();
}

namespace {

// The file repeats a pseudo-random pattern whose length is a prime, so no block size or alignment
// the tests use maps one place of the file onto another with the same bytes.
constexpr int64_t kPeriod = 1000003;

const std::vector<char>& pattern() {
  static const std::vector<char> bytes = [] {
    std::vector<char> v(static_cast<size_t>(kPeriod));
    for (int64_t i = 0; i < kPeriod; ++i) {
      // The unsigned product wraps modulo 2^64. For i = 1 the low byte of x >> 32 is 0xB9 and the
      // top byte is 0x9E, so the stored byte is 0x27.
      uint64_t x = static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ULL;
      v[static_cast<size_t>(i)] = static_cast<char>((x >> 32) ^ (x >> 56));
    }
    return v;
  }();
  return bytes;
}

}  // namespace

// Needs an offset of zero or more, since a negative remainder would index outside the pattern. The
// file size is not checked.
char SyntheticReadSource::byteAt(int64_t offset) { return pattern()[static_cast<size_t>(offset % kPeriod)]; }

// Copies in runs that end where the pattern wraps. Offset 1000000 with length 10 copies 3 bytes
// from position 1000000, then 7 from position 0.
void SyntheticReadSource::expected(int64_t offset, int64_t length, char* out) {
  const auto& p = pattern();
  while (length > 0) {
    int64_t at = offset % kPeriod;
    int64_t n = std::min(length, kPeriod - at);
    std::memcpy(out, p.data() + at, static_cast<size_t>(n));
    out += n;
    offset += n;
    length -= n;
  }
}

void SyntheticReadSource::fetch(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length, char* buffer,
                                const std::shared_ptr<QvcomPrefetchMetrics>& metrics) {
  if (_state->begin(Kind::FETCH, offset, length)) {
    ctx->setError(_state->faultCode.load(), "injected fault");
    return;
  }
  if (offset < 0 || length < 0 || offset + length > _state->options.fileSize) {
    ctx->setError(4120, "request outside the file or the buffer");
    return;
  }
  expected(offset, length, buffer);
}

// Each piece lands at its distance from the first one: pieces at 100 and 150 go to buffer + 0 and
// buffer + 50, and the gap between them is left untouched. The first piece must therefore have the
// lowest offset. Pieces are journaled and delayed separately, and the first error ends the loop.
void SyntheticReadSource::fetchPieces(const QvoHandleCtxPtr& ctx,
                                      const std::vector<std::pair<int64_t, int64_t>>& pieces, char* buffer,
                                      const std::shared_ptr<QvcomPrefetchMetrics>& metrics) {
  for (const auto& [offset, length] : pieces) {
    fetch(ctx, offset, length, buffer + (offset - pieces.front().first), metrics);
    if (!ctx->isOk()) return;
  }
}

void SyntheticReadSource::bufferFetch(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length,
                                      const std::shared_ptr<QvoIOBuffer>& ioBuffer,
                                      const std::shared_ptr<QvcomPrefetchMetrics>& metrics) {
  // The result can be dropped because fill() leaves any error in ctx. Unlike a task, this path
  // leaves the page state alone.
  _state->fill(ctx, Kind::BUFFER_FETCH, offset, length, ioBuffer);
}

std::shared_ptr<QvcomPrefetchTask> SyntheticReadSource::doSubmitTask(
    const QvoHandleCtxPtr& ctx, const std::shared_ptr<QvoIOBuffer>& ioBuffer, int64_t offset, int64_t length,
    const std::shared_ptr<QvcomPrefetchMetrics>& metrics) {
  auto task = std::make_shared<SyntheticTask>(_state, ioBuffer, offset, length);
  auto runner = std::make_shared<TaskRunner>(task);
  task->setRunner(runner);
  {
    std::lock_guard<std::mutex> lock(_state->mutex);
    // Checked before counting and journaling, so a refused task leaves no trace in either.
    if (_state->refuse) {
      ctx->setError(1000, "Too many pending download tasks");
      return nullptr;
    }
    // Counted before the runner can reach the pool, so done() can't take the count below zero.
    ++_state->pending;
    _state->journal.push_back({Kind::TASK, offset, length});
    if (_state->held) {
      _state->parked.push_back(runner);
      return task;
    }
  }
  _state->pool->submit(runner);
  return task;
}

void SyntheticReadSource::setFault(Fault fault) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  _state->fault = std::move(fault);
}

void SyntheticReadSource::setFaultCode(int32_t code) { _state->faultCode.store(code); }

void SyntheticReadSource::setEvictAfterFill(bool evict) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  _state->evictAfterFill = evict;
}

// Affects later submissions; tasks already given to the pool run on.
void SyntheticReadSource::holdTasks() {
  std::lock_guard<std::mutex> lock(_state->mutex);
  _state->held = true;
}

void SyntheticReadSource::releaseTasks() {
  std::unique_lock<std::mutex> lock(_state->mutex);
  _state->held = false;
  _state->startParked(lock);
}

// Leaves holding switched on, so a task submitted during the wait may be parked and keep the count
// above zero until something starts it.
void SyntheticReadSource::completeTasks() {
  std::unique_lock<std::mutex> lock(_state->mutex);
  _state->startParked(lock);
  _state->cond.wait(lock, [&] { return _state->pending == 0; });
}

void SyntheticReadSource::setRefuseTasks(bool refuse) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  _state->refuse = refuse;
}

std::vector<SyntheticReadSource::Request> SyntheticReadSource::requests() const {
  std::lock_guard<std::mutex> lock(_state->mutex);
  return _state->journal;
}

std::vector<SyntheticReadSource::Request> SyntheticReadSource::requests(Kind kind) const {
  std::lock_guard<std::mutex> lock(_state->mutex);
  std::vector<Request> out;
  for (const auto& r : _state->journal) {
    if (r.kind == kind) out.push_back(r);
  }
  return out;
}

void SyntheticReadSource::clearRequests() {
  std::lock_guard<std::mutex> lock(_state->mutex);
  _state->journal.clear();
}

// Waits for the started tasks and leaves parked ones alone: with 5 pending and 2 parked, it
// returns once the other 3 are done.
void SyntheticReadSource::drain() {
  std::unique_lock<std::mutex> lock(_state->mutex);
  _state->cond.wait(lock, [&] { return _state->pending == static_cast<int64_t>(_state->parked.size()); });
}

}  // namespace qvo::testing
