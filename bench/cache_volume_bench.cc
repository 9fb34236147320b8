// Short-circuit reads and client metrics on the read path:
// - a 16 MiB blocklet read by 1 MiB positional reads through a disk volume reader against plain
//   pread of the same file in the same run (goal: at least 0.95x);
// - a container's open through the volume layer and its close, as a reader pays it for every
//   slot it moves to (reported);
// - addLocalRead on 1 and 8 threads against three adds to a runtime counter (goal: at least 0.8x
//   the rate; it sits on every cached read).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/qvfsx_client_metrics_system.h"
#include "common/qvfsx_path_rule.h"
#include "common/qvfsx_storage_volume.h"
#include "core/qvo_handle_ctx.h"
#include "runtime/metric/counter.h"

namespace {

constexpr int64_t kBlocklet = 16 << 20;
constexpr int64_t kRead = 1 << 20;

// A data directory with one 16 MiB container, listed as the local storage node's.
struct Container {
  std::string root;
  std::string dataDir;
  std::shared_ptr<std::string> path;
  Container() {
    char dir[] = "/tmp/qvfsx_volume_bench_XXXXXX";
    root = ::mkdtemp(dir) ? dir : "";
    dataDir = root + "/data";
    path = QvfsxPathRule::getContainerPath(std::make_shared<std::string>(dataDir), 33);
    std::filesystem::create_directories(std::filesystem::path(*path).parent_path());
    std::string bytes(kBlocklet, '\0');
    for (int64_t i = 0; i < kBlocklet; ++i) bytes[i] = static_cast<char>(i * 131);
    std::ofstream(*path, std::ios::binary) << bytes;
    QvfsxLocalDataDirs::set(dataDir);
  }
  ~Container() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Container& container() {
  static Container c;
  return c;
}

void BM_VolumeReader(benchmark::State& state) {
  auto& c = container();
  QvfsxDiskStorageVolume volume(std::make_shared<std::string>(c.dataDir));
  auto ctx = std::make_shared<QvoHandleCtx>();
  std::shared_ptr<QvfsxVolumeReader> reader;
  volume.open(ctx, c.path, reader);
  reader->open(ctx, false);
  std::string buf(kRead, '\0');
  for (auto _ : state) {
    for (int64_t off = 0; off < kBlocklet; off += kRead) {
      reader->read(ctx, buf.data(), off, kRead);
    }
    benchmark::DoNotOptimize(buf.data());
  }
  if (!ctx->isOk()) state.SkipWithError("read failed");
  state.SetBytesProcessed(state.iterations() * kBlocklet);
}
BENCHMARK(BM_VolumeReader)->UseRealTime();

void BM_ContainerOpen(benchmark::State& state) {
  auto& c = container();
  QvfsxDiskStorageVolume volume(std::make_shared<std::string>(c.dataDir));
  auto ctx = std::make_shared<QvoHandleCtx>();
  for (auto _ : state) {
    std::shared_ptr<QvfsxVolumeReader> reader;
    volume.open(ctx, c.path, reader);
    if (reader) reader->open(ctx, false);
    if (!reader || !ctx->isOk()) return state.SkipWithError("open failed");
    reader->close(ctx);
  }
}
BENCHMARK(BM_ContainerOpen)->UseRealTime();

void BM_PlainPread(benchmark::State& state) {
  auto& c = container();
  int fd = ::open(c.path->c_str(), O_RDONLY | O_CLOEXEC);
  std::string buf(kRead, '\0');
  for (auto _ : state) {
    for (int64_t off = 0; off < kBlocklet; off += kRead) {
      if (::pread(fd, buf.data(), kRead, off) != kRead) state.SkipWithError("short pread");
    }
    benchmark::DoNotOptimize(buf.data());
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * kBlocklet);
}
BENCHMARK(BM_PlainPread)->UseRealTime();

void BM_AddLocalRead(benchmark::State& state) {
  auto sys = QvfsxClientMetricsSystem::getInstance();
  sys->initMetrics(true);
  for (auto _ : state) {
    sys->addLocalRead(4096, 35);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddLocalRead)->Threads(1)->Threads(8)->UseRealTime();

qvrt::metric::Counter gBytes("bench_bytes", ""), gTime("bench_time", ""), gOps("bench_ops", "");

void BM_ThreeCounterAdds(benchmark::State& state) {
  for (auto _ : state) {
    gBytes.inc(4096);
    gTime.inc(35);
    gOps.inc(1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThreeCounterAdds)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
