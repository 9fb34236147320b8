// Cost of the asynchronous road of the C interface against its synchronous twin on the local store:
// one metadata call built, performed and waited for; N writes of 4 KiB queued on one stream and
// waited for once; a batch of 256 metadata calls in flight at once.
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_local_store.h"
#include "qvo_api.h"

namespace {

constexpr int64_t kBlock = 4096;
constexpr int kBatch = 256;

// The store with one directory to stat, the file the write benchmarks overwrite and a parent for
// the batch directories; removed at exit.
class Env {
 public:
  static Env& get() {
    static Env env;
    return env;
  }

  qvo_store_t store() const { return _local.store(); }
  qvo_handle_ctx_t ctx() const { return _local.ctx(); }
  const std::string& statUri() const { return _statUri; }
  const std::string& writeUri() const { return _writeUri; }
  const std::vector<std::string>& batchUris() const { return _batchUris; }
  const char* block() const { return _block.data(); }
  bool ready() const { return _ready; }

 private:
  Env()
      : _local("qvo_async_call_bench"),
        _statUri(_local.uri("stat")),
        _writeUri(_local.uri("written")),
        _block(benchPattern(kBlock)) {
    for (int i = 0; i < kBatch; ++i) _batchUris.push_back(_local.uri("batch/d" + std::to_string(i)));
    _ready = _local.ok() && qvo_mkdir(ctx(), _statUri.c_str(), false, 0755, nullptr) &&
             qvo_mkdir(ctx(), _local.uri("batch").c_str(), false, 0755, nullptr);
  }

  BenchLocalStore _local;
  std::string _statUri;
  std::string _writeUri;
  std::vector<std::string> _batchUris;
  std::vector<char> _block;
  bool _ready = false;
};

// What the callbacks of one benchmark saw; they may run on several threads at once.
struct Tally {
  std::atomic<int64_t> calls{0};
  std::atomic<int64_t> failures{0};
  std::atomic<int64_t> bytes{0};

  void record(qvo_handle_ctx_t ctx, bool ok) {
    if (!ok || qvo_getHandleCtxErrorCode(ctx) != 0) failures.fetch_add(1, std::memory_order_relaxed);
    calls.fetch_add(1, std::memory_order_relaxed);
    qvo_freeHandleCtx(ctx);
  }
};

void onFileStatus(qvo_handle_ctx_t ctx, qvo_file_status_t status, void* context) {
  static_cast<Tally*>(context)->record(ctx, status != nullptr);
  qvo_freeFileStatus(status);
}

void onWritten(qvo_handle_ctx_t ctx, int64_t written, void* context) {
  auto* tally = static_cast<Tally*>(context);
  tally->bytes.fetch_add(written > 0 ? written : 0, std::memory_order_relaxed);
  tally->record(ctx, written == kBlock);
}

void onDone(qvo_handle_ctx_t ctx, bool result, void* context) { static_cast<Tally*>(context)->record(ctx, result); }

using Options = std::unique_ptr<void, decltype(&qvo_freeOptions)>;

// An options record whose callbacks report into `tally`.
Options callbackOptions(Tally& tally) {
  Options options(qvo_createOptions(), &qvo_freeOptions);
  qvo_setFileStatusCallback(options.get(), onFileStatus);
  qvo_setInt64Callback(options.get(), onWritten);
  qvo_setBoolCallback(options.get(), onDone);
  qvo_setCallbackContext(options.get(), &tally);
  return options;
}

bool failed(benchmark::State& state, qvo_handle_ctx_t ctx, const char* what) { return benchFailed(state, ctx, what); }

bool envReady(benchmark::State& state) {
  if (Env::get().ready()) return true;
  state.SkipWithError("cannot prepare the temporary directory");
  return false;
}

// Every callback must have come, each with success.
void checkTally(benchmark::State& state, const Tally& tally, int64_t expectedCalls) {
  if (state.error_occurred()) return;
  if (tally.failures.load() != 0) {
    state.SkipWithError((std::to_string(tally.failures.load()) + " calls failed").c_str());
  } else if (tally.calls.load() != expectedCalls) {
    state.SkipWithError(("callbacks: " + std::to_string(tally.calls.load()) + " of " + std::to_string(expectedCalls))
                            .c_str());
  }
}

void BM_AsyncGetFileStatus(benchmark::State& state) {
  if (!envReady(state)) return;
  Env& env = Env::get();
  Tally tally;
  Options options = callbackOptions(tally);
  for (auto _ : state) {
    qvo_operation_call_t call = qvo_getFileStatusAsync(env.ctx(), env.statUri().c_str(), options.get());
    if (call == nullptr) {
      failed(state, env.ctx(), "build");
      break;
    }
    qvo_perform(env.ctx(), call);
    qvo_wait(env.ctx(), call);
    qvo_freeOperationCall(call);
  }
  checkTally(state, tally, state.iterations());
}

void BM_SyncGetFileStatus(benchmark::State& state) {
  if (!envReady(state)) return;
  Env& env = Env::get();
  for (auto _ : state) {
    qvo_file_status_t status = qvo_getFileStatus(env.ctx(), env.statUri().c_str(), nullptr);
    if (status == nullptr) {
      failed(state, env.ctx(), "getFileStatus");
      break;
    }
    qvo_freeFileStatus(status);
  }
}

// A stream opened for writing, bound to a handle context of its own, closed when it goes.
class WriteStream {
 public:
  explicit WriteStream(benchmark::State& state) {
    Env& env = Env::get();
    qvo_io_context_t io = qvo_open(env.ctx(), env.writeUri().c_str(),
                                   QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY, 0600, nullptr);
    if (io == nullptr) {
      failed(state, env.ctx(), "open");
      return;
    }
    ctx_ = qvo_createHandleCtx2(env.store(), io);
    qvo_freeIOContext(io);
  }
  ~WriteStream() {
    if (ctx_ == nullptr) return;
    qvo_close(ctx_, nullptr);
    qvo_freeHandleCtx(ctx_);
  }
  qvo_handle_ctx_t ctx() const { return ctx_; }

 private:
  qvo_handle_ctx_t ctx_ = nullptr;
};

// N writes built and performed back to back on one stream, then one wait on the last: the calls
// of a stream run in submission order, so its callback comes after all the others. The stream
// goes back to offset 0 after each round so that the file stays at N blocks.
void BM_AsyncWriteQueued(benchmark::State& state) {
  if (!envReady(state)) return;
  const int n = static_cast<int>(state.range(0));
  WriteStream stream(state);
  if (stream.ctx() == nullptr) return;
  Tally tally;
  Options options = callbackOptions(tally);
  std::vector<qvo_operation_call_t> calls(static_cast<size_t>(n));
  for (auto _ : state) {
    for (auto& call : calls) call = qvo_writeAsync(stream.ctx(), Env::get().block(), kBlock, options.get());
    bool built = true;
    for (auto call : calls) built = built && call != nullptr;
    if (built) {
      for (auto call : calls) qvo_perform(stream.ctx(), call);
      qvo_wait(stream.ctx(), calls.back());
    }
    for (auto call : calls) qvo_freeOperationCall(call);
    if (!built) {
      failed(state, stream.ctx(), "build");
      break;
    }
    if (qvo_seek(stream.ctx(), 0, nullptr) != 0 && failed(state, stream.ctx(), "seek")) break;
  }
  checkTally(state, tally, state.iterations() * n);
  if (!state.error_occurred() && tally.bytes.load() != state.iterations() * n * kBlock) {
    state.SkipWithError("short writes");
  }
  state.SetBytesProcessed(state.iterations() * n * kBlock);
}

void BM_SyncWrite(benchmark::State& state) {
  if (!envReady(state)) return;
  const int n = static_cast<int>(state.range(0));
  WriteStream stream(state);
  if (stream.ctx() == nullptr) return;
  for (auto _ : state) {
    bool ok = true;
    for (int i = 0; ok && i < n; ++i) ok = qvo_write(stream.ctx(), Env::get().block(), kBlock, nullptr) == kBlock;
    if (!ok) {
      if (!failed(state, stream.ctx(), "write")) state.SkipWithError("short write");
      break;
    }
    if (qvo_seek(stream.ctx(), 0, nullptr) != 0 && failed(state, stream.ctx(), "seek")) break;
  }
  state.SetBytesProcessed(state.iterations() * n * kBlock);
}

// Builds one call per batch path, performs them all, then waits for each: every call runs on a
// thread of its own, so the whole batch is in flight at once.
bool runBatch(benchmark::State& state, std::vector<qvo_operation_call_t>& calls, bool make, qvo_options_t options) {
  Env& env = Env::get();
  const std::vector<std::string>& uris = env.batchUris();
  for (size_t i = 0; i < calls.size(); ++i) {
    calls[i] = make ? qvo_mkdirAsync(env.ctx(), uris[i].c_str(), false, 0755, options)
                    : qvo_removeAsync(env.ctx(), uris[i].c_str(), false, options);
  }
  bool built = true;
  for (auto call : calls) built = built && call != nullptr;
  if (built) {
    for (auto call : calls) qvo_perform(env.ctx(), call);
    for (auto call : calls) qvo_wait(env.ctx(), call);
  }
  for (auto call : calls) qvo_freeOperationCall(call);
  if (!built) failed(state, env.ctx(), "build");
  return built;
}

// 256 directories made, then removed, by asynchronous calls all in flight at once.
void BM_AsyncMkdirRemoveBatch(benchmark::State& state) {
  if (!envReady(state)) return;
  Tally tally;
  Options options = callbackOptions(tally);
  std::vector<qvo_operation_call_t> calls(kBatch);
  for (auto _ : state) {
    if (!runBatch(state, calls, true, options.get()) || !runBatch(state, calls, false, options.get())) break;
  }
  checkTally(state, tally, state.iterations() * 2 * kBatch);
  state.SetItemsProcessed(state.iterations() * 2 * kBatch);
}

void BM_SyncMkdirRemoveBatch(benchmark::State& state) {
  if (!envReady(state)) return;
  Env& env = Env::get();
  for (auto _ : state) {
    bool ok = true;
    for (const std::string& uri : env.batchUris()) ok = ok && qvo_mkdir(env.ctx(), uri.c_str(), false, 0755, nullptr);
    for (const std::string& uri : env.batchUris()) ok = ok && qvo_remove(env.ctx(), uri.c_str(), false, nullptr);
    if (!ok) {
      if (!failed(state, env.ctx(), "mkdir/remove")) state.SkipWithError("mkdir/remove returned false");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * 2 * kBatch);
}

// The work of the asynchronous calls runs on other threads: real time is the measure.
BENCHMARK(BM_AsyncGetFileStatus)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SyncGetFileStatus)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AsyncWriteQueued)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SyncWrite)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AsyncMkdirRemoveBatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SyncMkdirRemoveBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
