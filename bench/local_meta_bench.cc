// File status and directory listing through the C interface on the local store: one status of a
// file, and the listing of a directory of 10,000 files, against plain lstat of the same entries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_local_store.h"
#include "qvo_api.h"

namespace {

constexpr int kEntries = 10000;

std::string entryName(int i) { return "f" + std::to_string(i); }

// The store, one file and a directory of kEntries empty files, removed at exit.
class Env {
 public:
  static Env& get() {
    static Env env;
    return env;
  }

  bool ok() const { return _ok; }
  qvo_handle_ctx_t ctx() const { return _local.ctx(); }
  const std::string& fileUri() const { return _fileUri; }
  const std::string& dirUri() const { return _dirUri; }
  const std::string& dirPath() const { return _dirPath; }

 private:
  Env()
      : _local("qvo_local_meta_bench"),
        _fileUri(_local.uri("file")),
        _dirUri(_local.uri("dir")),
        _dirPath(_local.path("dir")) {
    _ok = _local.ok() && touch(_local.path("file")) && ::mkdir(_dirPath.c_str(), 0700) == 0;
    for (int i = 0; _ok && i < kEntries; ++i) _ok = touch(_dirPath + "/" + entryName(i));
  }

  static bool touch(const std::string& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    return fd >= 0 && ::close(fd) == 0;
  }

  BenchLocalStore _local;
  std::string _fileUri;
  std::string _dirUri;
  std::string _dirPath;
  bool _ok = false;
};

void BM_QvoGetFileStatus(benchmark::State& state) {
  Env& env = Env::get();
  if (!env.ok()) {
    state.SkipWithError("cannot prepare the files");
    return;
  }
  for (auto _ : state) {
    qvo_file_status_t st = qvo_getFileStatus(env.ctx(), env.fileUri().c_str(), nullptr);
    if (st == nullptr) {
      benchFailed(state, env.ctx(), "getFileStatus");
      break;
    }
    benchmark::DoNotOptimize(qvo_getFileStatusUser(st));
    qvo_freeFileStatus(st);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PosixLstat(benchmark::State& state) {
  Env& env = Env::get();
  const std::string path = env.dirPath() + "/" + entryName(0);
  for (auto _ : state) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      state.SkipWithError("lstat");
      break;
    }
    benchmark::DoNotOptimize(st.st_uid);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_QvoListDir10k(benchmark::State& state) {
  Env& env = Env::get();
  if (!env.ok()) {
    state.SkipWithError("cannot prepare the files");
    return;
  }
  for (auto _ : state) {
    qvo_list_dir_result_t listing = qvo_listDir(env.ctx(), env.dirUri().c_str(), false, nullptr);
    if (listing == nullptr) {
      benchFailed(state, env.ctx(), "listDir");
      break;
    }
    const int64_t n = qvo_getListDirResultSize(listing);
    qvo_freeListDirResult(listing);
    if (n != kEntries) {
      state.SkipWithError("wrong entry count");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_PosixLstatDir10k(benchmark::State& state) {
  Env& env = Env::get();
  if (!env.ok()) {
    state.SkipWithError("cannot prepare the files");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < kEntries; ++i) {
      struct stat st {};
      const std::string path = env.dirPath() + "/" + entryName(i);
      if (::lstat(path.c_str(), &st) != 0) {
        state.SkipWithError("lstat");
        return;
      }
      benchmark::DoNotOptimize(st.st_uid);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

}  // namespace

BENCHMARK(BM_QvoGetFileStatus)->UseRealTime();
BENCHMARK(BM_PosixLstat)->UseRealTime();
BENCHMARK(BM_QvoListDir10k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PosixLstatDir10k)->Unit(benchmark::kMillisecond)->UseRealTime();
