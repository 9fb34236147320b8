// One file (64 MiB by default, QVO_BENCH_CACHE_STORE_MIB to change; 1024 for the goal) through the
// C interface, in one run:
// - read in 1 MiB positional ranges (qvo_pread, in file order) on "tarvo://" with its blocklets
//   cached on the fake storage node, beside the same file on "vos://" read from the fake object
//   store (goal: at least 1.2x the rate); the same pair in 1 MiB sequential reads (qvo_read) is
//   reported; Read/interleaved runs all four in QVO_BENCH_WARM_ROUNDS (15) interleaved rounds and
//   gives the median and range of the rounds' ratios (goal: at least 1.0x, both kinds);
// - first reads: a file the back end alone holds (written on "vos://", a new one each time) read
//   once in 1 MiB sequential reads through "tarvo://" (from the first read to the end of the
//   close, which hands the last blocklets to the cache: tarvo_close_ms; the open is outside the
//   clock) and the same on "vos://", in QVO_BENCH_FIRST_ROUNDS (5) interleaved rounds (goal: at
//   least 0.8x, the median of the rounds' ratios, with their range); the "tarvo://" file is then
//   read again, once the storage node has loaded what it was asked to cache, and what the back
//   end was read for reported (0 when the first read cached every blocklet), and the largest
//   memory growth over a first read (growth_MiB: peak resident memory less the resident memory
//   before the open; growth_median_MiB and growth_min_MiB over the rounds: the largest is mostly
//   the process's first read); each round's file is then removed, the cached one through
//   "tarvo://";
// - file status calls a second on "tarvo://" under metadata ONCE beside "vos://" (reported), on a
//   small file of their own (the fake namespace's status of a file costs it the file's size).
// QVO_BENCH_READ_OPTIONS ("key=value,...") adds settings to the tarvo:// store's.
// Read/ratios and Status/ratios print the rates, their ratio, whether the goal is met and the load
// average.
//
// The fakes run as a process of their own (qvo_bench_cache_world: one cluster, a mount of a prefix
// of the fake object store under a DISTRIBUTED cache set with write-through and metadata ONCE), so
// that what is measured is the client. The file is written once through "tarvo://" (write-through:
// the object store gets the file, the storage node its blocklets, the namespace their locations).
// Each read entry reads through one stream, opened before its clock runs (the fake namespace's
// open of a file costs it the file's size). Every range is checked against the file in one pass
// before the clock runs; each read entry
// reports the bytes the storage node served and the object store was read for a pass, so a cached
// read that fell back to the back end shows.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_cache_world.h"
#include "bench_figures.h"
#include "bench_process.h"
#include "bench_store.h"
#include "qvo_api.h"

namespace {

constexpr int64_t kRange = 1 << 20;
constexpr double kReadGoal = 1.2;
constexpr double kWarmGoal = 1.0;
constexpr double kFirstReadGoal = 0.8;
constexpr const char* kStatusLeaf = "status";
constexpr int64_t kStatusBytes = 4096;

int64_t fileBytes() {
  const char* mib = std::getenv("QVO_BENCH_CACHE_STORE_MIB");
  const int64_t n = mib != nullptr && std::atoll(mib) > 0 ? std::atoll(mib) : 64;
  return n << 20;
}

using qvo_bench::fillFileBytes;

bool same(const char* got, int64_t offset, int64_t length) {
  std::string want(static_cast<std::size_t>(length), '\0');
  fillFileBytes(want.data(), offset, length);
  return std::memcmp(got, want.data(), want.size()) == 0;
}

using qvo_bench::sibling;

struct Fixture {
  Fixture() : size(fileBytes()) {
    qvo_bench::addEnvSettings("QVO_BENCH_READ_OPTIONS", world.options);  // more settings of the tarvo:// store
    error = openWorldStores(world, &tarvo, &vos);
    if (error.empty()) error = write(world.product, size);
    if (error.empty()) error = write(sibling(world.product, kStatusLeaf), kStatusBytes);
    target.assign(static_cast<std::size_t>(size), '\1');  // pre-touched
  }

  // Writes `bytes` of the file's bytes to `path` through the cache (write-through), or through
  // `on`; the reason when it failed.
  std::string write(const std::string& path, int64_t bytes, BenchStore* on = nullptr) {
    BenchStore& store = on != nullptr ? *on : *tarvo;
    qvo_io_context_t io = qvo_open(store.ctx(), path.c_str(),
                                   QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY, 0644, nullptr);
    if (io == nullptr) return "open for write: " + BenchStore::status(store.ctx());
    qvo_handle_ctx_t stream = qvo_createHandleCtx2(store.store(), io);
    qvo_freeIOContext(io);
    std::string why;
    std::string piece(static_cast<std::size_t>(8 * kRange), '\0');
    for (int64_t done = 0; done < bytes && why.empty();) {
      const int64_t n = std::min<int64_t>(static_cast<int64_t>(piece.size()), bytes - done);
      fillFileBytes(piece.data(), done, n);
      if (qvo_write(stream, piece.data(), n, nullptr) != n) why = "write at " + std::to_string(done);
      done += n;
    }
    if (!qvo_close(stream, nullptr) && why.empty()) why = "close after write";
    if (!why.empty()) why += ": " + BenchStore::status(stream);
    qvo_freeHandleCtx(stream);
    return why;
  }

  qvo_handle_ctx_t open(BenchStore& store, const std::string& path, std::string& why) {
    return store.openStream(path, QVO_OPEN_READ_ONLY, why);
  }

  // One pass over the file into `target` on an open stream: positional ranges, or sequential reads
  // from its start; the reason when it failed.
  std::string pass(qvo_handle_ctx_t stream, bool positional) {
    std::string why;
    if (!positional && qvo_seek(stream, 0, nullptr) != 0) return "seek: " + BenchStore::status(stream);
    for (int64_t off = 0; off < size && why.empty();) {
      const int64_t want = std::min(kRange, size - off);
      const int64_t n = positional ? qvo_pread(stream, target.data() + off, want, off, nullptr)
                                   : qvo_read(stream, target.data() + off, want, nullptr);
      if (n <= 0 || (positional && n != want)) {
        why = "read at " + std::to_string(off) + " gave " + std::to_string(n) + ": " + BenchStore::status(stream);
      }
      off += std::max<int64_t>(n, 0);
    }
    return why;
  }

  // Whether `target` holds the file's bytes; the first wrong range when not.
  std::string check() const {
    for (int64_t off = 0; off < size; off += kRange) {
      if (!same(target.data() + off, off, std::min(kRange, size - off))) return "wrong bytes at " + std::to_string(off);
    }
    return {};
  }

  WorldProcess world;
  int64_t size;
  std::unique_ptr<BenchStore> tarvo, vos;
  std::string target;
  std::string error;
};

Fixture& fixture() {
  static auto* f = new Fixture;  // kept to the end: the library's threads outlive the benchmarks
  return *f;
}

std::map<std::string, double>& rates() {
  static std::map<std::string, double> r;
  return r;
}

using qvo_bench::loadAverage;

void readFile(benchmark::State& state, bool cached, bool positional) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  BenchStore& store = cached ? *f.tarvo : *f.vos;
  const std::string& path = cached ? f.world.product : f.world.backend;
  // One stream for the entry: the passes measure reads, not opens.
  std::string why;
  qvo_handle_ctx_t stream = f.open(store, path, why);
  if (stream == nullptr) return state.SkipWithError(why.c_str());
  const auto done = [&](std::string failure) {
    if (!qvo_close(stream, nullptr) && failure.empty()) failure = "close: " + BenchStore::status(stream);
    qvo_freeHandleCtx(stream);
    return failure;
  };
  why = f.pass(stream, positional);
  if (why.empty()) why = f.check();
  if (!why.empty()) return state.SkipWithError(done(why).c_str());
  f.world.reset();
  std::vector<double> seconds;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    why = f.pass(stream, positional);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!why.empty()) break;
  }
  why = done(why);
  if (!why.empty()) return state.SkipWithError(why.c_str());
  const auto [served, backend] = f.world.counters();
  const double passes = static_cast<double>(seconds.size());
  state.counters["node_MiB_per_pass"] = served < 0 ? -1 : static_cast<double>(served) / passes / (1 << 20);
  state.counters["backend_MiB_per_pass"] = backend < 0 ? -1 : static_cast<double>(backend) / passes / (1 << 20);
  state.SetBytesProcessed(static_cast<int64_t>(seconds.size()) * f.size);
  std::sort(seconds.begin(), seconds.end());
  const double rate = static_cast<double>(f.size) / seconds[seconds.size() / 2];
  state.counters["median_MBps"] = rate / 1e6;
  rates()[std::string(cached ? "tarvo" : "vos") + (positional ? "_pread" : "_read")] = rate;
}

// Resident and peak resident memory of this process in KiB ("VmRSS", "VmHWM"); -1 when unknown.
int64_t statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field) + 1);
  }
  return -1;
}

// The peak resident memory restarts from the resident memory now.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct FirstRead {
  double seconds = 0;
  double closeSeconds = 0;  // of which the close took
  double growthMiB = 0;
  double secondBackendMiB = 0;  // through the cache: what its second read took from the back end
  std::string why;
};

// A first read of a new file only the back end holds, through the cache (then read a second time,
// counted) or on "vos://". The write of the file and the second read are outside the time.
FirstRead firstRead(Fixture& f, bool cached) {
  static int round = 0;
  FirstRead r;
  const std::string leaf = "cold-" + std::to_string(round++);
  r.why = f.write(sibling(f.world.backend, leaf), f.size, f.vos.get());
  if (!r.why.empty()) return r;
  const std::string path = sibling(cached ? f.world.product : f.world.backend, leaf);
  BenchStore& store = cached ? *f.tarvo : *f.vos;
  // The open runs before the clock: the fake namespace's open of a file costs it the file's size.
  const auto readOnce = [&](FirstRead* timed) {
    std::string why;
    qvo_handle_ctx_t stream = f.open(store, path, why);
    if (stream == nullptr) return why;
    const auto start = std::chrono::steady_clock::now();
    why = f.pass(stream, false);
    const auto closing = std::chrono::steady_clock::now();
    if (!qvo_close(stream, nullptr) && why.empty()) why = "close: " + BenchStore::status(stream);
    const auto end = std::chrono::steady_clock::now();
    if (timed != nullptr) {
      timed->seconds = std::chrono::duration<double>(end - start).count();
      timed->closeSeconds = std::chrono::duration<double>(end - closing).count();
    }
    qvo_freeHandleCtx(stream);
    return why;
  };
  resetPeak();
  const int64_t before = statusKiB("VmRSS:");
  r.why = readOnce(&r);
  r.growthMiB = static_cast<double>(statusKiB("VmHWM:") - before) / 1024;
  if (r.why.empty()) r.why = f.check();
  if (r.why.empty() && cached) {
    // The storage node answers a dynamic cache first and loads its blocklets after.
    if (!f.world.settle()) r.why = "the storage node did not load the blocklets it was asked to cache";
    f.world.reset();
    r.why = readOnce(nullptr);
    r.secondBackendMiB = static_cast<double>(f.world.counters().second) / (1 << 20);
  }
  // The object store holds one such file at a time. A cached file goes through the cache, so that
  // the storage node reclaims its blocklets as it would a deleted file's: kept, every round's
  // blocklets would land in fresh memory of the node's and its receiving would be the bound.
  const auto remove = [](BenchStore& on, const std::string& file) {
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(on.store());
    qvo_remove(ctx, file.c_str(), false, nullptr);
    qvo_freeHandleCtx(ctx);
  };
  if (cached) remove(*f.tarvo, path);
  remove(*f.vos, sibling(f.world.backend, leaf));
  return r;
}

// Interleaved rounds (the order turned each round): a first read through the cache and one on
// "vos://"; the median, lowest and highest of the rounds' ratios.
void BM_FirstReads(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  std::vector<double> ratios, tarvo, vos, closeMs, growths;
  double growth = 0, vosGrowth = 0, secondBackend = 0;
  for (auto _ : state) {
    FirstRead a, b;
    if (ratios.size() % 2 == 0) {
      a = firstRead(f, true);
      b = firstRead(f, false);
    } else {
      b = firstRead(f, false);
      a = firstRead(f, true);
    }
    if (!a.why.empty() || !b.why.empty()) return state.SkipWithError((a.why.empty() ? b.why : a.why).c_str());
    ratios.push_back(b.seconds / a.seconds);
    tarvo.push_back(static_cast<double>(f.size) / a.seconds / 1e6);
    closeMs.push_back(a.closeSeconds * 1e3);
    vos.push_back(static_cast<double>(f.size) / b.seconds / 1e6);
    growth = std::max(growth, a.growthMiB);
    growths.push_back(a.growthMiB);
    vosGrowth = std::max(vosGrowth, b.growthMiB);
    secondBackend += a.secondBackendMiB;
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["tarvo_MBps"] = median(tarvo);
  state.counters["vos_MBps"] = median(vos);
  state.counters["tarvo_close_ms"] = median(closeMs);
  state.counters["ratio"] = median(ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["goal_met"] = median(ratios) >= kFirstReadGoal ? 1 : 0;
  state.counters["growth_MiB"] = growth;
  state.counters["growth_median_MiB"] = median(growths);
  state.counters["growth_min_MiB"] = *std::min_element(growths.begin(), growths.end());
  state.counters["vos_growth_MiB"] = vosGrowth;
  state.counters["second_read_backend_MiB"] = secondBackend / static_cast<double>(ratios.size());
  state.counters["load1"] = loadAverage();
}

void BM_TarvoPread(benchmark::State& state) { readFile(state, true, true); }
void BM_VosPread(benchmark::State& state) { readFile(state, false, true); }
void BM_TarvoSequential(benchmark::State& state) { readFile(state, true, false); }
void BM_VosSequential(benchmark::State& state) { readFile(state, false, false); }

// Warm reads in interleaved rounds, so that both peers meet the same moments of the machine: each
// round one pass over each of four streams (tarvo:// and vos://, positional and sequential), in an
// order turned each round; the median, lowest and highest of the rounds' ratios (vos:// time over
// tarvo:// time), against the goal of reading at least as fast as the back end.
void BM_InterleavedReads(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  struct Lane {
    bool cached;
    bool positional;
    qvo_handle_ctx_t stream = nullptr;
    std::vector<double> seconds;
  };
  std::vector<Lane> lanes{{true, true}, {false, true}, {true, false}, {false, false}};
  std::string why;
  for (auto& l : lanes) {
    l.stream = f.open(l.cached ? *f.tarvo : *f.vos, l.cached ? f.world.product : f.world.backend, why);
    if (l.stream == nullptr) break;
    why = f.pass(l.stream, l.positional);  // every byte compared once, before the clock
    if (why.empty()) why = f.check();
    if (!why.empty()) break;
  }
  std::size_t round = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < lanes.size() && why.empty(); ++i) {
      Lane& l = lanes[(i + round) % lanes.size()];
      const auto start = std::chrono::steady_clock::now();
      why = f.pass(l.stream, l.positional);
      l.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    ++round;
    if (!why.empty()) break;
  }
  for (auto& l : lanes) {
    if (l.stream == nullptr) continue;
    if (!qvo_close(l.stream, nullptr) && why.empty()) why = "close: " + BenchStore::status(l.stream);
    qvo_freeHandleCtx(l.stream);
  }
  if (!why.empty()) return state.SkipWithError(why.c_str());
  const auto report = [&](const std::string& name, const Lane& tarvo, const Lane& vos) {
    std::vector<double> r;
    for (std::size_t k = 0; k < tarvo.seconds.size() && k < vos.seconds.size(); ++k) {
      r.push_back(vos.seconds[k] / tarvo.seconds[k]);
    }
    const qvo_bench::Spread got = qvo_bench::spread(std::move(r));
    state.counters[name] = got.median;
    state.counters[name + "_min"] = got.min;
    state.counters[name + "_max"] = got.max;
    state.counters[name + "_goal_met"] = got.median >= kWarmGoal ? 1 : 0;
  };
  report("pread_ratio", lanes[0], lanes[1]);
  report("read_ratio", lanes[2], lanes[3]);
  state.SetBytesProcessed(static_cast<int64_t>(round * lanes.size()) * f.size);
  state.counters["load1"] = loadAverage();
}

void ratio(benchmark::State& state, const std::string& a, const std::string& b, double goal) {
  for (auto _ : state) {
  }
  auto& r = rates();
  const double ra = r.count(a) ? r[a] : 0, rb = r.count(b) ? r[b] : 0;
  state.counters[a] = ra;
  state.counters[b] = rb;
  state.counters["ratio"] = rb > 0 ? ra / rb : 0;
  if (goal > 0) state.counters["goal_met"] = rb > 0 && ra / rb >= goal ? 1 : 0;
  state.counters["load1"] = loadAverage();
}

void BM_ReadRatios(benchmark::State& state) {
  ratio(state, "tarvo_pread", "vos_pread", kReadGoal);
  const auto& r = rates();
  if (r.count("tarvo_read") && r.count("vos_read") && r.at("vos_read") > 0) {
    state.counters["sequential_ratio"] = r.at("tarvo_read") / r.at("vos_read");
  }
}

// File status calls on the file; items a second.
void status(benchmark::State& state, bool cached) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  BenchStore& store = cached ? *f.tarvo : *f.vos;
  const std::string path = sibling(cached ? f.world.product : f.world.backend, kStatusLeaf);
  qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store.store());
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    qvo_file_status_t s = qvo_getFileStatus(ctx, path.c_str(), nullptr);
    if (s == nullptr || qvo_getFileStatusSize(s) != kStatusBytes) {
      const std::string why = "status of " + path + ": " + BenchStore::status(ctx);
      if (s != nullptr) qvo_freeFileStatus(s);
      qvo_freeHandleCtx(ctx);
      return state.SkipWithError(why.c_str());
    }
    qvo_freeFileStatus(s);
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  qvo_freeHandleCtx(ctx);
  state.SetItemsProcessed(state.iterations());
  rates()[cached ? "tarvo_status" : "vos_status"] = secs > 0 ? static_cast<double>(state.iterations()) / secs : 0;
}

void BM_TarvoStatus(benchmark::State& state) { status(state, true); }
void BM_VosStatus(benchmark::State& state) { status(state, false); }
void BM_StatusRatios(benchmark::State& state) { ratio(state, "tarvo_status", "vos_status", 0); }

BENCHMARK(BM_TarvoPread)->Name("Read/tarvo_pread_1MiB")->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_VosPread)->Name("Read/vos_pread_1MiB")->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_TarvoSequential)->Name("Read/tarvo_read_1MiB")->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_VosSequential)->Name("Read/vos_read_1MiB")->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ReadRatios)->Name("Read/ratios")->Iterations(1);
BENCHMARK(BM_InterleavedReads)
    ->Name("Read/interleaved")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(static_cast<int64_t>(qvo_bench::envNumber("QVO_BENCH_WARM_ROUNDS", 15)));
BENCHMARK(BM_FirstReads)
    ->Name("FirstRead/tarvo_vs_vos_1MiB")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(std::getenv("QVO_BENCH_FIRST_ROUNDS") != nullptr && std::atoi(std::getenv("QVO_BENCH_FIRST_ROUNDS")) > 0
                     ? std::atoi(std::getenv("QVO_BENCH_FIRST_ROUNDS"))
                     : 5);
BENCHMARK(BM_TarvoStatus)->Name("Status/tarvo_once")->UseRealTime()->MinTime(1);
BENCHMARK(BM_VosStatus)->Name("Status/vos")->UseRealTime()->MinTime(1);
BENCHMARK(BM_StatusRatios)->Name("Status/ratios")->Iterations(1);

}  // namespace
