// A write through tarvo:// beside the same write on vos:// directly, in one run, against the
// tarvo:// mount world run as a process of its own (qvo_bench_cache_world: a DISTRIBUTED cache
// set, write-through, metadata ONCE; its storage node stores every blocklet it is sent, its object
// store keeps the objects): a file of 64 MiB and of 1 GiB (QVO_BENCH_WRITE_MIB for one size of its
// own) written in 8 MiB qvo_write calls, then closed.
// - Fresh/<size>: each write in a fresh process (qvo_bench_transfer put, through the shared
//   library, the file read from the page cache); its time is the transfer's (open to close), its
//   memory growth the process's peak resident set less its resident set before the open.
// - Warm/<size>: each write in this process, on stores made once, from memory; its memory growth
//   is the peak resident set over the write (reset before it) less the resident set before it.
// Each entry runs QVO_BENCH_WRITE_ROUNDS rounds (5), a round writing through tarvo:// and on vos://
// back to back, in alternating order, so that a pair sees the same load. Counters: tarvo_s and
// vos_s (medians, with their min and max), ratio (per round the direct write's time over the
// cached write's: the cached write's rate as a share of the direct one's; median, min, max),
// goal_met (a median ratio of at least 0.8), tarvo_close_s and vos_close_s (Warm: the median of
// the close's share of a write), tarvo_growth_MiB and vos_growth_MiB (median, max),
// load1 (the load average when the entry ended). QVO_BENCH_WRITE_OPTIONS ("key=value,...") adds
// settings to the tarvo:// store's. Every object written is read back on vos:// and
// compared with the source; each round's files are removed after it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_cache_world.h"
#include "bench_figures.h"
#include "bench_process.h"
#include "bench_store.h"
#include "qvo_api.h"

namespace {

constexpr int64_t kPiece = 8 << 20;
constexpr double kGoal = 0.8;

using qvo_bench::envNumber;
using qvo_bench::loadAverage;
using qvo_bench::sibling;
using qvo_bench::Spread;
using qvo_bench::spread;

// A field of /proc/self/status in bytes ("VmRSS:", "VmHWM:").
int64_t statusBytes(const char* name) {
  std::ifstream in("/proc/self/status");
  const std::size_t n = std::strlen(name);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, n, name) == 0) return std::atoll(line.c_str() + n) * 1024;
  }
  return -1;
}

// One write's time (seconds), its close's share of it, and memory growth (bytes); the reason
// when it failed.
struct Written {
  double seconds = 0;
  double closeSeconds = 0;
  int64_t growth = 0;
  std::string error;
};

class Fixture {
 public:
  Fixture() {
    qvo_bench::addEnvSettings("QVO_BENCH_WRITE_OPTIONS", world.options);  // more settings of the tarvo:// store
    error = openWorldStores(world, &tarvo, &vos);
    if (error.empty() && dir.empty()) error = "no temporary directory";
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  // The source of `bytes` bytes, in memory and as a file (written once, so in the page cache).
  const std::string& source(int64_t bytes, std::string* file) {
    *file = dir + "/source_" + std::to_string(bytes);
    auto& s = sources[bytes];
    if (s.empty()) {
      s.resize(static_cast<std::size_t>(bytes));
      std::mt19937_64 random(static_cast<uint64_t>(bytes));
      for (std::size_t i = 0; i + 8 <= s.size(); i += 8) {
        const uint64_t w = random();
        std::memcpy(s.data() + i, &w, 8);
      }
      std::ofstream(*file, std::ios::binary).write(s.data(), static_cast<std::streamsize>(s.size()));
    }
    return s;
  }

  // `data` written to `path` on `store` in this process.
  Written warm(BenchStore& store, const std::string& path, const std::string& data) {
    Written w;
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak resident set starts from here
    const int64_t before = statusBytes("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    qvo_io_context_t io = qvo_open(store.ctx(), path.c_str(),
                                   QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY, 0644, nullptr);
    if (io == nullptr) {
      w.error = "open " + path + ": " + BenchStore::status(store.ctx());
      return w;
    }
    qvo_handle_ctx_t stream = qvo_createHandleCtx2(store.store(), io);
    qvo_freeIOContext(io);
    const auto size = static_cast<int64_t>(data.size());
    for (int64_t done = 0; done < size && w.error.empty(); done += kPiece) {
      const int64_t n = std::min(kPiece, size - done);
      if (qvo_write(stream, data.data() + done, n, nullptr) != n) w.error = "write at " + std::to_string(done);
    }
    const auto closing = std::chrono::steady_clock::now();
    if (!qvo_close(stream, nullptr) && w.error.empty()) w.error = "close";
    w.closeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count();
    if (!w.error.empty()) w.error += " of " + path + ": " + BenchStore::status(stream);
    qvo_freeHandleCtx(stream);
    w.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    w.growth = statusBytes("VmHWM:") - before;
    return w;
  }

  // The file written to `uri` by a fresh process with `settings`.
  Written fresh(const std::map<std::string, std::string>& settings, const std::string& file, const std::string& uri) {
    std::vector<std::string> argv{qvo_bench::program("QVO_BENCH_TRANSFER", QVO_BENCH_TRANSFER_PATH)};
    for (const auto& [k, v] : settings) {
      argv.push_back("-o");
      argv.push_back(k + "=" + v);
    }
    argv.insert(argv.end(), {"put", file, uri});
    Written w;
    qvo_bench::Child c = qvo_bench::spawnWithHosts(argv, {}, hosts);
    if (c.pid < 0) {
      w.error = "cannot start " + argv[0];
      return w;
    }
    const std::string out = qvo_bench::readAll(c);
    const int code = qvo_bench::waitChild(c, nullptr);
    std::map<std::string, double> fields;
    std::istringstream in(out);
    for (std::string word; in >> word;) {
      const auto eq = word.find('=');
      if (eq != std::string::npos) fields[word.substr(0, eq)] = std::atof(word.c_str() + eq + 1);
    }
    if (code != 0 || fields.count("op_s") == 0) {
      w.error = "put " + uri + " exited " + std::to_string(code) + ": " + out.substr(0, 300);
      return w;
    }
    w.seconds = fields["op_s"];
    w.growth = static_cast<int64_t>(fields["peak_rss"] - fields["start_rss"]);
    return w;
  }

  // The object at `uri` on vos:// compared with `data`; the reason when it differs.
  std::string check(const std::string& uri, const std::string& data) {
    qvo_io_context_t io = qvo_open(vos->ctx(), uri.c_str(), QVO_OPEN_READ_ONLY, 0644, nullptr);
    if (io == nullptr) return "open " + uri + " to compare: " + BenchStore::status(vos->ctx());
    qvo_handle_ctx_t stream = qvo_createHandleCtx2(vos->store(), io);
    qvo_freeIOContext(io);
    std::string why;
    std::string piece(static_cast<std::size_t>(kPiece), '\0');
    const auto size = static_cast<int64_t>(data.size());
    for (int64_t off = 0; off < size && why.empty(); off += kPiece) {
      const int64_t want = std::min(kPiece, size - off);
      if (qvo_pread(stream, piece.data(), want, off, nullptr) != want ||
          std::memcmp(piece.data(), data.data() + off, static_cast<std::size_t>(want)) != 0) {
        why = uri + " differs from its source in the range at " + std::to_string(off);
      }
    }
    char extra = 0;
    if (why.empty() && qvo_pread(stream, &extra, 1, size, nullptr) > 0) why = uri + " is longer than its source";
    qvo_close(stream, nullptr);
    qvo_freeHandleCtx(stream);
    return why;
  }

  void remove(BenchStore& store, const std::string& path) {
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store.store());
    qvo_remove(ctx, path.c_str(), false, nullptr);
    qvo_freeHandleCtx(ctx);
  }

  WorldProcess world;
  std::unique_ptr<BenchStore> tarvo, vos;
  std::map<int64_t, std::string> sources;
  WorldChildFiles children{world, "qvo_writethrough"};
  const std::string& dir = children.dir;
  const std::string& hosts = children.hosts;
  std::string error;
};

Fixture& fixture() {
  // Kept to the end: the library's threads outlive the benchmarks. Its temporary directory (the
  // sources, 1 GiB and more) goes at exit all the same (WorldChildFiles).
  static auto* f = new Fixture;
  return *f;
}

void writeRounds(benchmark::State& state, bool freshProcess) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  const int64_t bytes = state.range(0) << 20;
  std::string file;
  const std::string& data = f.source(bytes, &file);
  const int rounds = static_cast<int>(envNumber("QVO_BENCH_WRITE_ROUNDS", 5));
  std::vector<double> tarvoS, vosS, ratios, tarvoGrowth, vosGrowth, tarvoClose, vosClose;
  std::string why;
  for (auto _ : state) {
    for (int r = 0; r < rounds && why.empty(); ++r) {
      const std::string leaf = std::string(freshProcess ? "fresh_" : "warm_") + std::to_string(state.range(0)) +
                               "_" + std::to_string(r);
      const std::string cached = sibling(f.world.product, leaf), cachedBackend = sibling(f.world.backend, leaf);
      const std::string direct = sibling(f.world.backend, "direct_" + leaf);
      const auto cachedWrite = [&] {
        return freshProcess ? f.fresh(f.world.options, file, cached) : f.warm(*f.tarvo, cached, data);
      };
      const auto directWrite = [&] {
        return freshProcess ? f.fresh(f.world.backendOptions(), file, direct) : f.warm(*f.vos, direct, data);
      };
      Written t, v;
      if (r % 2 == 0) {
        t = cachedWrite();
        v = directWrite();
      } else {
        v = directWrite();
        t = cachedWrite();
      }
      why = !t.error.empty() ? t.error : v.error;
      if (why.empty()) why = f.check(cachedBackend, data);
      if (why.empty()) why = f.check(direct, data);
      f.remove(*f.tarvo, cached);
      f.remove(*f.vos, direct);
      if (!why.empty()) break;
      tarvoS.push_back(t.seconds);
      vosS.push_back(v.seconds);
      ratios.push_back(t.seconds > 0 ? v.seconds / t.seconds : 0);
      tarvoClose.push_back(t.closeSeconds);
      vosClose.push_back(v.closeSeconds);
      tarvoGrowth.push_back(static_cast<double>(t.growth) / (1 << 20));
      vosGrowth.push_back(static_cast<double>(v.growth) / (1 << 20));
    }
  }
  if (!why.empty()) return state.SkipWithError(why.c_str());
  const Spread ts = spread(tarvoS), vs = spread(vosS), rs = spread(ratios);
  const Spread tg = spread(tarvoGrowth), vg = spread(vosGrowth);
  state.counters["tarvo_s"] = ts.median;
  state.counters["tarvo_s_min"] = ts.min;
  state.counters["tarvo_s_max"] = ts.max;
  state.counters["vos_s"] = vs.median;
  state.counters["vos_s_min"] = vs.min;
  state.counters["vos_s_max"] = vs.max;
  if (!freshProcess) {
    state.counters["tarvo_close_s"] = spread(tarvoClose).median;
    state.counters["vos_close_s"] = spread(vosClose).median;
  }
  state.counters["ratio"] = rs.median;
  state.counters["ratio_min"] = rs.min;
  state.counters["ratio_max"] = rs.max;
  state.counters["goal_met"] = rs.median >= kGoal ? 1 : 0;
  state.counters["tarvo_growth_MiB"] = tg.median;
  state.counters["tarvo_growth_MiB_max"] = tg.max;
  state.counters["vos_growth_MiB"] = vg.median;
  state.counters["vos_growth_MiB_max"] = vg.max;
  state.counters["rounds"] = static_cast<double>(ratios.size());
  state.counters["load1"] = loadAverage();
}

void sizes(benchmark::internal::Benchmark* b) {
  const char* one = std::getenv("QVO_BENCH_WRITE_MIB");
  if (one != nullptr && std::atoll(one) > 0) {
    b->Arg(std::atoll(one));
  } else {
    b->Arg(64)->Arg(1024);
  }
}

void BM_Fresh(benchmark::State& state) { writeRounds(state, true); }
void BM_Warm(benchmark::State& state) { writeRounds(state, false); }

BENCHMARK(BM_Fresh)->Name("Fresh")->Apply(sizes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Warm)->Name("Warm")->Apply(sizes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
