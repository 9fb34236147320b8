// Sequential write and read throughput of a 64 MiB file through the C interface on the local
// store, against plain POSIX read and write of the same file, in 1 MiB and 64 KiB chunks.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_local_store.h"
#include "qvo_api.h"

namespace {

constexpr int64_t kFileSize = int64_t{64} << 20;

// The store and the data of every benchmark here, removed at exit.
class Env {
 public:
  static Env& get() {
    static Env env;
    return env;
  }

  qvo_store_t store() const { return _local.store(); }
  qvo_handle_ctx_t ctx() const { return _local.ctx(); }
  const std::string& path() const { return _path; }
  const std::string& uri() const { return _uri; }
  const std::vector<char>& data() const { return _data; }

 private:
  Env() : _local("qvo_local_io_bench"), _path(_local.path("data")), _uri(_local.uri("data")), _data(benchPattern(1 << 20)) {}

  BenchLocalStore _local;
  std::string _path;
  std::string _uri;
  std::vector<char> _data;
};

bool failed(benchmark::State& state, qvo_handle_ctx_t ctx, const char* what) { return benchFailed(state, ctx, what); }

// Writes the whole file with POSIX calls so that the read benchmarks find it in place.
bool ensureFile() {
  Env& env = Env::get();
  std::error_code ec;
  if (std::filesystem::file_size(env.path(), ec) == static_cast<uintmax_t>(kFileSize)) return true;
  const int fd = ::open(env.path().c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (int64_t done = 0; ok && done < kFileSize; done += int64_t{1} << 20) {
    ok = ::write(fd, env.data().data(), env.data().size()) == static_cast<ssize_t>(env.data().size());
  }
  return ::close(fd) == 0 && ok;
}

void BM_QvoWrite(benchmark::State& state) {
  Env& env = Env::get();
  const int64_t chunk = state.range(0);
  for (auto _ : state) {
    qvo_io_context_t io = qvo_open(env.ctx(), env.uri().c_str(),
                                   QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY, 0600, nullptr);
    if (io == nullptr) {
      failed(state, env.ctx(), "open");
      break;
    }
    qvo_handle_ctx_t s = qvo_createHandleCtx2(env.store(), io);
    qvo_freeIOContext(io);
    for (int64_t done = 0; done < kFileSize; done += chunk) {
      const char* p = env.data().data() + (done % static_cast<int64_t>(env.data().size()));
      if (qvo_write(s, p, chunk, nullptr) != chunk) break;
    }
    const bool bad = failed(state, s, "write") || (!qvo_close(s, nullptr) && failed(state, s, "close"));
    qvo_freeHandleCtx(s);
    if (bad) break;
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_PosixWrite(benchmark::State& state) {
  Env& env = Env::get();
  const int64_t chunk = state.range(0);
  for (auto _ : state) {
    const int fd = ::open(env.path().c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) {
      state.SkipWithError("open");
      break;
    }
    for (int64_t done = 0; done < kFileSize; done += chunk) {
      const char* p = env.data().data() + (done % static_cast<int64_t>(env.data().size()));
      if (::write(fd, p, static_cast<size_t>(chunk)) != chunk) {
        state.SkipWithError("write");
        break;
      }
    }
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_QvoRead(benchmark::State& state) {
  Env& env = Env::get();
  if (!ensureFile()) {
    state.SkipWithError("cannot prepare the file");
    return;
  }
  const int64_t chunk = state.range(0);
  std::vector<char> buf(static_cast<size_t>(chunk));
  for (auto _ : state) {
    qvo_io_context_t io = qvo_open(env.ctx(), env.uri().c_str(), QVO_OPEN_READ_ONLY, 0, nullptr);
    if (io == nullptr) {
      failed(state, env.ctx(), "open");
      break;
    }
    qvo_handle_ctx_t s = qvo_createHandleCtx2(env.store(), io);
    qvo_freeIOContext(io);
    int64_t total = 0;
    for (int64_t n; (n = qvo_read(s, buf.data(), chunk, nullptr)) > 0;) total += n;
    const bool bad = failed(state, s, "read") || (!qvo_close(s, nullptr) && failed(state, s, "close"));
    qvo_freeHandleCtx(s);
    if (bad) break;
    if (total != kFileSize) {
      state.SkipWithError("short file");
      break;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_PosixRead(benchmark::State& state) {
  Env& env = Env::get();
  if (!ensureFile()) {
    state.SkipWithError("cannot prepare the file");
    return;
  }
  const int64_t chunk = state.range(0);
  std::vector<char> buf(static_cast<size_t>(chunk));
  for (auto _ : state) {
    const int fd = ::open(env.path().c_str(), O_RDONLY);
    if (fd < 0) {
      state.SkipWithError("open");
      break;
    }
    int64_t total = 0;
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) total += n;
    ::close(fd);
    if (total != kFileSize) {
      state.SkipWithError("short file");
      break;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

// Chunks of 1 MiB and 64 KiB; both divide the file and the source buffer evenly.
BENCHMARK(BM_QvoWrite)->Arg(1 << 20)->Arg(64 << 10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PosixWrite)->Arg(1 << 20)->Arg(64 << 10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QvoRead)->Arg(1 << 20)->Arg(64 << 10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PosixRead)->Arg(1 << 20)->Arg(64 << 10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
