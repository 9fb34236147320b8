// The local backend file store's streams against plain POSIX calls, in the same run:
// - 1 MiB sequential reads of a 1 GiB file through the local input stream against a pread loop
//   (goal: at least 0.95x);
// - 1 MiB writes of 1 GiB through the local output stream against a pwrite loop (goal: at least
//   0.95x).
// The files live in a private temporary directory that is removed at exit. Log lines (the input
// stream writes one INFO line per sequential read) go to the library's asynchronous file
// logger in that directory, as in a deployed process.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "core/qvcom_logging.h"
#include "core/qvo_handle_ctx.h"
#include "filestore/qvfsx_local_file_store.h"
#include "format/qvfsx_path.h"

namespace {

constexpr int64_t kFileSize = int64_t{1} << 30;
constexpr int64_t kChunk = int64_t{1} << 20;

class FilestoreBenchEnv {
 public:
  static FilestoreBenchEnv& get() {
    static FilestoreBenchEnv env;
    return env;
  }
  ~FilestoreBenchEnv() {
    if (logging) {
      QvcomLogging::shutDown();
    }
    boost::system::error_code ec;
    if (!dir.empty()) {
      boost::filesystem::remove_all(dir, ec);
    }
  }

  std::string dir;
  std::string readFile;
  std::string writeFile;
  std::vector<char> chunk;
  std::shared_ptr<QvfsxLocalFileStore> store = std::make_shared<QvfsxLocalFileStore>();
  bool logging = false;

 private:
  FilestoreBenchEnv() : chunk(static_cast<size_t>(kChunk)) {
    std::string pattern = (boost::filesystem::temp_directory_path() / "qvfsx-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      return;
    }
    dir = pattern;
    auto text = [](const std::string& v) { return std::make_shared<std::string>(v); };
    logging = QvcomLogging::initWith(QvcomLoggingConf(text(dir + "/log"), text("cache_filestore_bench"), 0, 0,
                                                      false, false, false, text("bench"), text("bench")),
                                     [] { return new QvcomFileLogging(); });
    readFile = dir + "/read";
    writeFile = dir + "/write";
    for (size_t i = 0; i < chunk.size(); ++i) {
      chunk[i] = static_cast<char>(i * 131 + 7);
    }
    int fd = ::open(readFile.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    for (int64_t done = 0; fd >= 0 && done < kFileSize; done += kChunk) {
      if (::pwrite(fd, chunk.data(), chunk.size(), done) != kChunk) {
        break;
      }
    }
    if (fd >= 0) {
      // Written back before the first measurement, so that no pair meets the writeback.
      ::fsync(fd);
      ::close(fd);
    }
  }
};

std::shared_ptr<QvfsxPath> localUrl(const std::string& path) {
  return std::make_shared<QvfsxPath>(std::make_shared<std::string>("local://" + path));
}

void BM_LocalInputStreamRead(benchmark::State& state) {
  auto& env = FilestoreBenchEnv::get();
  std::vector<char> buf(static_cast<size_t>(kChunk));
  for (auto _ : state) {
    auto ctx = std::make_shared<QvoHandleCtx>();
    QvfsxFileStore::InputStreamPtr in;
    env.store->open(ctx, localUrl(env.readFile), in, std::make_shared<OpenOptions>());
    for (int64_t done = 0; ctx->isOk() && done < kFileSize; done += kChunk) {
      in->readFully(ctx, buf.data(), kChunk);
    }
    if (!ctx->isOk()) {
      state.SkipWithError("stream read failed");
      break;
    }
    in->close(ctx);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_PreadLoop(benchmark::State& state) {
  auto& env = FilestoreBenchEnv::get();
  std::vector<char> buf(static_cast<size_t>(kChunk));
  for (auto _ : state) {
    int fd = ::open(env.readFile.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0;
    for (int64_t done = 0; ok && done < kFileSize; done += kChunk) {
      ok = ::pread(fd, buf.data(), buf.size(), done) == kChunk;
    }
    if (fd >= 0) {
      ::close(fd);
    }
    if (!ok) {
      state.SkipWithError("pread failed");
      break;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_LocalOutputStreamWrite(benchmark::State& state) {
  auto& env = FilestoreBenchEnv::get();
  for (auto _ : state) {
    auto ctx = std::make_shared<QvoHandleCtx>();
    QvfsxFileStore::OutputStreamPtr out;
    env.store->create(ctx, localUrl(env.writeFile), out, std::make_shared<CreateFSOptions>(2, 0600, true, 1, 0));
    for (int64_t done = 0; ctx->isOk() && done < kFileSize; done += kChunk) {
      out->write(ctx, env.chunk.data(), kChunk);
    }
    if (!ctx->isOk()) {
      state.SkipWithError("stream write failed");
      break;
    }
    out->close(ctx);
  }
  ::unlink(env.writeFile.c_str());
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_PwriteLoop(benchmark::State& state) {
  auto& env = FilestoreBenchEnv::get();
  for (auto _ : state) {
    ::unlink(env.writeFile.c_str());
    int fd = ::open(env.writeFile.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    for (int64_t done = 0; ok && done < kFileSize; done += kChunk) {
      ok = ::pwrite(fd, env.chunk.data(), env.chunk.size(), done) == kChunk;
    }
    if (fd >= 0) {
      ::close(fd);
    }
    if (!ok) {
      state.SkipWithError("pwrite failed");
      break;
    }
  }
  ::unlink(env.writeFile.c_str());
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

// Each pair runs back to back so that both sides meet the same page cache and disk state.
BENCHMARK(BM_PreadLoop)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();
BENCHMARK(BM_LocalInputStreamRead)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();
BENCHMARK(BM_PwriteLoop)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
BENCHMARK(BM_LocalOutputStreamWrite)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

}  // namespace
