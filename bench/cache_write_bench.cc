// Writes of one file in 1 MiB writes through the cache client's writer, each beside a plain write
// of the same bytes to a local file through the local file store, in one run, at 256 MiB and
// 1 GiB (QVO_BENCH_CACHE_WRITE_MIB for one size of its own):
// - write-through to the local file store with one fake cache node receiving every blocklet
//   (goal: at most 1.3x the time of the plain write);
// - cache-only (no backend file), with the peak of the I/O buffers the writer held and the
//   process's peak resident size while it ran.
// The fake cache cluster runs as a process of its own (qvo_bench_cache_world --cluster), so that
// what is measured is the client: its copy of every blocklet is not in this process's memory and
// its CPU is not this process's. Counters: plain_ms and cached_ms per iteration, ratio =
// cached_ms / plain_ms, ratio_median (the median of the iterations' ratios: each pair is written
// back to back, so it sees the same load), plain_ms_min and plain_ms_max (the plain write's
// spread), cached_close_ms (the close of the cached write: the blocklets still in flight),
// plain_cpu_ms and cached_cpu_ms (this process's CPU, every thread, less swayed by the machine's
// load than the times), cached_writer_user_ms and cached_writer_sys_ms (the CPU of the thread
// that calls the cached write, in user space and in the kernel: the plain write's is nearly all
// kernel time), cached_faults (this process's minor page faults in the cached write),
// cluster_cpu_s (the cluster's CPU seconds per iteration), load1 (the load average when the entry
// ended). Several iterations (--benchmark_min_time) give the median its worth. The files go under
// /tmp, each removed once written.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_process.h"
#include "ccapi/common/qvfsx_store_system.h"
#include "client/qvfsx_client_backend_service.h"
#include "client/qvfsx_client_main.h"
#include "common/qvfsx_inode_info.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_login_user.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_core.h"
#include "corecall/qvfsx_blocklet_writer_finalize_call.h"
#include "corecall/qvfsx_blocklet_writer_write_call.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "filestore/qvfsx_file_store.h"
#include "format/qvfsx_path.h"
#include "readwrite/qvfsx_write_context.h"
#include "readwrite/qvfsx_writer_impl.h"

namespace {

constexpr int64_t kWrite = 1 << 20;
using StrPtr = std::shared_ptr<std::string>;
using Clock = std::chrono::steady_clock;

StrPtr str(const std::string& s) { return std::make_shared<std::string>(s); }

// The bytes of one file, set per entry.
int64_t gTotalBytes = 0;
int64_t totalBytes() { return gTotalBytes; }

// Never destroyed: the exit handler that removes the directory runs after static destructors of
// objects made before it was registered.
const std::string& dir() {
  static const std::string* d = [] {
    auto* t = new std::string("/tmp/qvfsx-write-bench-XXXXXX");
    if (!mkdtemp(t->data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir(), ec);
    });
    return t;
  }();
  return *d;
}

// One namespace node and one storage node in a process of their own; the store's runtime is
// connected to them.
struct Bench {
  qvo_bench::ServiceProcess cluster{
      {qvo_bench::program("QVO_BENCH_CACHE_WORLD", QVO_BENCH_CACHE_WORLD_PATH), "--cluster"}, {}, true};
  std::shared_ptr<QvfsxStoreSystem> store;
  std::shared_ptr<QvfsxClientMain> runtime;

  Bench() {
    if (cluster.field("namespace").empty()) {
      std::fprintf(stderr, "cache_write_bench: the fake cache cluster did not start\n");
      std::abort();
    }
    auto config = std::make_shared<QvoStoreConfig>();
    config->setString("vozedevo.namespace.rpc.address", cluster.field("namespace"));
    config->setString("vozedevo.tmp.data.cleaner.enable", "false");
    config->setString("vozedevo.tmp.data.dirs", dir() + "/data/");
    config->setUri(str("tarvo://ns/"));
    store = std::make_shared<QvfsxStoreSystem>(config, config->getUri());
    auto ctx = store->createStoreHandleCtx(nullptr);
    store->init(ctx, std::make_shared<QvoLoginUser>(str("bench")));
    runtime = store->getInternalSystem();
  }
};

Bench& bench() {
  static auto* b = new Bench();
  return *b;
}

const std::string& data() {
  static const std::string d = [] {
    std::string s(kWrite, '\0');
    for (std::size_t i = 0; i < s.size(); i += 512) s[i] = static_cast<char>(i >> 9);
    return s;
  }();
  return d;
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The plain write: the local file store's output stream, 1 MiB at a time; its time in ms, or
// -1 on a failure.
double plainWrite(const std::string& name) {
  const auto start = Clock::now();
  std::shared_ptr<QvoHandleCtx> ctx = std::make_shared<QvoHandleCtx>();
  auto path = std::make_shared<QvfsxPath>(str("local://" + dir() + "/" + name));
  auto fileStore = bench().runtime->getBackendService()->getFileStore(ctx, path);
  if (!fileStore || !ctx->isOk()) return -1;
  QvfsxFileStore::OutputStreamPtr out;
  fileStore->create(ctx, path, out, std::make_shared<CreateFSOptions>(1 | 2, 0644, false, 3, 134217728));
  if (!out || !ctx->isOk()) return -1;
  for (int64_t done = 0; done < totalBytes(); done += kWrite) {
    out->write(ctx, data().data(), kWrite);
    if (!ctx->isOk()) return -1;
  }
  out->close(ctx);
  return ctx->isOk() ? msSince(start) : -1;
}

// The same bytes through the cache client's writer under `policy`; its time in ms, or -1 on a
// failure. `peakBuffers` gets the most I/O-buffer bytes in use after any write; `closeMs` the
// time of the close.
double cachedWrite(const std::string& name, QvfsxWritePolicy policy, int64_t& peakBuffers, double& closeMs) {
  const auto start = Clock::now();
  const std::string url = "local://" + dir() + "/" + name;
  auto inode = std::make_shared<QvfsxInodeInfo>();
  inode->setName(str(url));
  inode->setId(str(name));
  auto header = std::make_shared<QvfsxRequestHeaderProto>();
  header->setUsername(str("bench"));
  auto context = std::make_shared<QvfsxWriteContext>(str(url), inode, nullptr, header, 1 | 2, 0644, false, 3,
                                                     134217728, str(name), policy, 1);
  QvfsxWriterImpl writer(bench().runtime);
  auto ctx = std::make_shared<QvoHandleCtx>();
  if (writer.init(context, ctx) != 0) return -1;
  auto service = QvoStoreCore::getInstance().getIOBufferService();
  for (int64_t done = 0; done < totalBytes(); done += kWrite) {
    auto request = std::make_shared<QvfsxSimpleRequest>();
    request->setBuffer(const_cast<char*>(data().data()), kWrite);
    auto call = std::make_shared<QvfsxBlockletWriterWriteCall>(bench().runtime, request);
    writer.write(call);
    if (!call->isSuccess()) return -1;
    peakBuffers = std::max(peakBuffers, service->getTotalConsumedBytes());
  }
  const auto closeStart = Clock::now();
  auto close = std::make_shared<QvfsxBlockletWriterFinalizeCall>(bench().runtime, std::make_shared<QvfsxSimpleRequest>());
  writer.close(close);
  writer.cleanUp();
  closeMs = msSince(closeStart);
  return close->isSuccess() ? msSince(start) : -1;
}

// The process's peak resident size in MiB since the last reset (VmHWM).
double residentPeakMib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}
void resetResidentPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// CPU seconds of the calling thread so far, in user space and in the kernel.
struct ThreadCpu {
  double user = 0;
  double sys = 0;
};
ThreadCpu threadCpu() {
  struct rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// Minor page faults of this process so far, every thread.
long minorFaults() {
  struct rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void removeFile(const std::string& name) {
  std::error_code ec;
  std::filesystem::remove(dir() + "/" + name, ec);
}

void runAgainstPlain(benchmark::State& state, QvfsxWritePolicy policy) {
  gTotalBytes = state.range(0) * kWrite;
  const double clusterCpuBefore = bench().cluster.cpuSeconds();
  double plain = 0;
  double cached = 0;
  double plainCpu = 0;
  double cachedCpu = 0;
  double cachedFaults = 0;
  double writerUser = 0;
  double writerSys = 0;
  int64_t peakBuffers = 0;
  double residentPeak = 0;
  double closeMs = 0;
  std::vector<double> ratios;
  double plainMin = 0;
  double plainMax = 0;
  for (auto _ : state) {
    // Each file is removed once written, so its dirty pages are dropped, not written back while
    // the other write runs.
    const double cpu0 = qvo_bench::selfCpuSeconds();
    const double p = plainWrite("plain");
    const double cpu1 = qvo_bench::selfCpuSeconds();
    removeFile("plain");
    resetResidentPeak();
    const double cpu2 = qvo_bench::selfCpuSeconds();
    const long faults0 = minorFaults();
    const ThreadCpu writer0 = threadCpu();
    double close = 0;
    const double c = cachedWrite("cached", policy, peakBuffers, close);
    const ThreadCpu writer1 = threadCpu();
    writerUser += writer1.user - writer0.user;
    writerSys += writer1.sys - writer0.sys;
    const double cpu3 = qvo_bench::selfCpuSeconds();
    cachedFaults += static_cast<double>(minorFaults() - faults0);
    residentPeak = std::max(residentPeak, residentPeakMib());
    removeFile("cached");
    plainCpu += cpu1 - cpu0;
    cachedCpu += cpu3 - cpu2;
    if (p < 0 || c < 0) return state.SkipWithError("a write failed");
    plain += p;
    cached += c;
    closeMs += close;
    ratios.push_back(c / p);
    plainMin = ratios.size() == 1 ? p : std::min(plainMin, p);
    plainMax = std::max(plainMax, p);
    state.SetIterationTime(c / 1000.0);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["plain_ms"] = plain / n;
  state.counters["cached_ms"] = cached / n;
  state.counters["ratio"] = cached / plain;
  std::sort(ratios.begin(), ratios.end());
  const std::size_t m = ratios.size();
  state.counters["ratio_median"] = m % 2 == 1 ? ratios[m / 2] : (ratios[m / 2 - 1] + ratios[m / 2]) / 2;
  state.counters["plain_ms_min"] = plainMin;
  state.counters["plain_ms_max"] = plainMax;
  state.counters["cached_close_ms"] = closeMs / n;
  state.counters["plain_cpu_ms"] = plainCpu * 1000 / n;
  state.counters["cached_cpu_ms"] = cachedCpu * 1000 / n;
  state.counters["cached_faults"] = cachedFaults / n;
  state.counters["cached_writer_user_ms"] = writerUser * 1000 / n;
  state.counters["cached_writer_sys_ms"] = writerSys * 1000 / n;
  state.counters["io_buffer_peak_mib"] = static_cast<double>(peakBuffers) / kWrite;
  state.counters["rss_peak_mib"] = residentPeak;
  state.counters["cluster_cpu_s"] = (bench().cluster.cpuSeconds() - clusterCpuBefore) / n;
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
  state.SetBytesProcessed(state.iterations() * totalBytes());
}

// The file sizes in MiB: 256 and 1024, or QVO_BENCH_CACHE_WRITE_MIB alone.
void sizes(benchmark::internal::Benchmark* b) {
  const char* mib = std::getenv("QVO_BENCH_CACHE_WRITE_MIB");
  if (mib != nullptr && std::atoll(mib) > 0) {
    b->Arg(std::atoll(mib));
  } else {
    b->Arg(256)->Arg(1024);
  }
  b->ArgName("mib");
}

void BM_WriteThroughAgainstPlainWrite(benchmark::State& state) {
  runAgainstPlain(state, QvfsxWritePolicy::WRITE_THROUGH);
}
BENCHMARK(BM_WriteThroughAgainstPlainWrite)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CacheOnlyAgainstPlainWrite(benchmark::State& state) { runAgainstPlain(state, QvfsxWritePolicy::CACHE_ONLY); }
BENCHMARK(BM_CacheOnlyAgainstPlainWrite)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
