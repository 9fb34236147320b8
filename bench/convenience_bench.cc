// The convenience classes beside the C functions they call, on one local store in one run, as a
// program reaches both: through the shared library. getFileStatus through QvoSystem against
// qvo_getFileStatus on the same file; a 1 GiB file read from start to end through QvoInputStream
// against qvo_read, in 1 MiB and 64 KiB chunks.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_local_store.h"
#include "qvo_api.h"
#include "qvo_input_stream.h"
#include "qvo_system.h"

namespace {

// Pairs each class method with its C counterpart and runs both on one lazily built environment, so
// the two sides of a comparison touch the same files. A benchmark first passes a skip helper,
// which starts the environment and, for reads, puts the large file in place before timing begins.
// Status benchmarks make one call per iteration; read benchmarks open, drain and close the file
// once per iteration. Both readers compare their byte total with kBigFileSize, so a truncated pass
// is reported as an error.
constexpr int64_t kBigFileSize = int64_t{1} << 30;

// The store of both sides, the system of the classes on the same root, and the two files.
class ConvEnv {
 public:
  static ConvEnv& get() {
    static ConvEnv env;
    return env;
  }

  bool ok() const { return _local.ok() && _systemOk; }
  qvo_store_t store() const { return _local.store(); }
  qvo_handle_ctx_t ctx() const { return _local.ctx(); }
  const std::shared_ptr<QvoSystem>& system() const { return _system; }
  const std::string& smallUri() const { return _smallUri; }
  // The classes take a shared string where the C calls take a char pointer, so both forms are
  // built once in the constructor and no timed loop pays for making a path.
  const QvoSharedString& smallPath() const { return _smallPath; }
  const std::string& bigUri() const { return _bigUri; }
  const QvoSharedString& bigPath() const { return _bigPath; }

  // The 1 GiB file, written with POSIX calls the first time a read benchmark asks.
  bool ensureBigFile() {
    std::error_code ec;
    const std::string path = _local.path("big");
    // For a missing file file_size sets ec and returns the largest uintmax_t instead of throwing,
    // so it fails this test just as a partly written file does, and the file is written anew. Only
    // the size is compared, not the content.
    if (std::filesystem::file_size(path, ec) == static_cast<uintmax_t>(kBigFileSize)) return true;
    const std::vector<char> block = benchPattern(1 << 20);
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) return false;
    bool written = true;
    // Each pass writes a whole block, so the file size must be a multiple of it: 1 MiB blocks take
    // 1024 passes. A short write ends the loop as a failure.
    for (int64_t done = 0; written && done < kBigFileSize; done += static_cast<int64_t>(block.size())) {
      written = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    }
    // close is evaluated first so that the descriptor is released even after a failed write.
    return ::close(fd) == 0 && written;
  }

 private:
  ConvEnv() : _local("qvo_convenience_bench") {
    _smallUri = _local.uri("small");
    _smallPath = std::make_shared<std::string>(_smallUri);
    _bigUri = _local.uri("big");
    _bigPath = std::make_shared<std::string>(_bigUri);
    const int fd = ::open(_local.path("small").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd >= 0) {
      const bool written = ::write(fd, "hello world", 11) == 11;
      // Stays false when the open fails, and the later && with the result of init keeps that
      // failure.
      _systemOk = ::close(fd) == 0 && written;
    }
    _system = std::make_shared<QvoSystem>(std::make_shared<QvoOptions>());
    QvoStatusPtr s = _system->init(std::make_shared<std::string>("local:///"),
                                   std::make_shared<QvoLoginUser>(std::make_shared<std::string>("bench")));
    _systemOk = _systemOk && s->getErrCode() == 0;
  }
  ~ConvEnv() { _system->destroy(); }

  // Declared first, so it exists before the constructor body asks it for paths and is destroyed
  // after _system.
  BenchLocalStore _local;
  std::shared_ptr<QvoSystem> _system;
  bool _systemOk = false;
  std::string _smallUri;
  QvoSharedString _smallPath;
  std::string _bigUri;
  QvoSharedString _bigPath;
};

// True means the caller must return at once, with the error already recorded in the state.
bool skipUnlessReady(benchmark::State& state) {
  if (ConvEnv::get().ok()) return false;
  state.SkipWithError("local store or system did not start");
  return true;
}

// The same, and the 1 GiB file in place.
bool skipUnlessBigFile(benchmark::State& state) {
  if (skipUnlessReady(state)) return true;
  if (ConvEnv::get().ensureBigFile()) return false;
  state.SkipWithError("cannot write the 1 GiB file");
  return true;
}

void BM_GetFileStatus_C(benchmark::State& state) {
  if (skipUnlessReady(state)) return;
  ConvEnv& env = ConvEnv::get();
  for (auto _ : state) {
    void* status = qvo_getFileStatus(env.ctx(), env.smallUri().c_str(), nullptr);
    if (status == nullptr) {
      benchFailed(state, env.ctx(), "getFileStatus");
      break;
    }
    // Freeing is part of the timed work here, as it is in the class version, where the shared_ptr
    // is dropped at the end of each iteration.
    qvo_freeFileStatus(status);
  }
}
BENCHMARK(BM_GetFileStatus_C);

void BM_GetFileStatus_QvoSystem(benchmark::State& state) {
  if (skipUnlessReady(state)) return;
  ConvEnv& env = ConvEnv::get();
  for (auto _ : state) {
    std::shared_ptr<QvoFileStatus> status;
    QvoStatusPtr s = env.system()->getFileStatus(env.smallPath(), status, nullptr);
    if (s->getErrCode() != 0 || status == nullptr) {
      state.SkipWithError(("getFileStatus: " + *s->getErrMsg()).c_str());
      break;
    }
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_GetFileStatus_QvoSystem);

// One pass over the 1 GiB file through qvo_read.
void BM_SequentialRead_C(benchmark::State& state) {
  if (skipUnlessBigFile(state)) return;
  ConvEnv& env = ConvEnv::get();
  std::vector<char> buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    void* io = qvo_open(env.ctx(), env.bigUri().c_str(), QVO_OPEN_READ_ONLY, 0, nullptr);
    if (io == nullptr) {
      benchFailed(state, env.ctx(), "open");
      break;
    }
    void* r = qvo_createHandleCtx2(env.store(), io);
    int64_t total = 0;
    // Zero and negative results both stop the loop, so the checks below decide whether the pass
    // was complete. If every 64 KiB read fills the buffer, that is 16384 reads and a last one
    // returning 0.
    for (int64_t n = 0; (n = qvo_read(r, buffer.data(), state.range(0), nullptr)) > 0;) total += n;
    const bool bad = benchFailed(state, r, "read") || total != kBigFileSize;
    qvo_close(r, nullptr);
    // r was created over io, so it is freed before it.
    qvo_freeHandleCtx(r);
    qvo_freeIOContext(io);
    if (bad) {
      if (total != kBigFileSize) state.SkipWithError("short read");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kBigFileSize);
}
BENCHMARK(BM_SequentialRead_C)->Arg(1 << 20)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

// The same pass through QvoInputStream::read.
void BM_SequentialRead_QvoInputStream(benchmark::State& state) {
  if (skipUnlessBigFile(state)) return;
  ConvEnv& env = ConvEnv::get();
  std::vector<char> buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    QvoInputStream in;
    QvoStatusPtr s = in.open(env.system(), env.bigPath(), nullptr, false);
    if (s->getErrCode() != 0) {
      state.SkipWithError(("open: " + *s->getErrMsg()).c_str());
      break;
    }
    // read puts its byte count in n and its outcome in the returned status; s keeps the last
    // status, so the check after close still sees a read error.
    int64_t total = 0;
    int64_t n = 0;
    while ((s = in.read(buffer.data(), state.range(0), n))->getErrCode() == 0 && n > 0) total += n;
    in.close();
    if (s->getErrCode() != 0 || total != kBigFileSize) {
      state.SkipWithError(s->getErrCode() != 0 ? ("read: " + *s->getErrMsg()).c_str() : "short read");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kBigFileSize);
}
BENCHMARK(BM_SequentialRead_QvoInputStream)->Arg(1 << 20)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

}  // namespace
