// A 1 GiB file (QVO_WYKE_BENCH_MB for another size) written and then read through the C interface
// on a wyke:// namespace (the fake namespace service, its blocks on a fake object store in the
// vendor dialect; default block size, read-ahead and upload settings), beside the library on
// vos:// writing and reading the same bytes as one object of that fake, curl putting and getting
// them there (path style, unsigned), and rclone copying them to and reading them from a fake in the
// S3 dialect, all in one run. Each entry runs three rounds (QVO_WYKE_BENCH_ROUNDS for more) and
// keeps its median; the ratios entry prints the wyke:// rates over the others' and the process's
// peak resident memory (which holds the fakes' stored objects too).
//
// The library writes from and reads into buffers the size of the file; what it read is compared
// with what was written after the clock stops. The programs read from or write to a private file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bench_fs_fakes.h"
#include "bench_programs.h"
#include "bench_store.h"
#include "core/http/qvo_http_transport_settings.h"
#include "qvo_api.h"
#include "testing/fake_object_store.h"


namespace {

using qvo::testing::FakeObjectStore;
using qvo::testing::ObjectDialect;

constexpr const char* kNamespace = "ns1";
constexpr const char* kBucket = "bkt";
constexpr int64_t kChunk = 8 << 20;

int64_t fileSize() {
  const char* mb = std::getenv("QVO_WYKE_BENCH_MB");
  return (mb != nullptr ? std::atoll(mb) : 1024) * 1048576LL;
}

int64_t rounds() {
  const char* n = std::getenv("QVO_WYKE_BENCH_ROUNDS");
  return n != nullptr && std::atoll(n) > 3 ? std::atoll(n) : 3;
}

struct Fixture {
  Fixture() : size(fileSize()) {
    vos.createBucket(kBucket);
    s3 = std::make_unique<FakeObjectStore>(FakeObjectStore::Options{.dialect = ObjectDialect::kS3});
    s3->createBucket(kBucket);
    QvoHttpTransportSettings::setConnectTo(
        {std::string(kBucket) + ".localhost:" + std::to_string(vos.server().port()) + ":127.0.0.1:"});

    data.assign(static_cast<size_t>(size), '\0');
    uint64_t x = 88172645463325252ull;
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(&data[i], &x, 8);
    }
    target.assign(static_cast<size_t>(size), '\1');  // pre-touched

    char pattern[] = "/tmp/qvo_wyke_bench_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    dir = made != nullptr ? made : "";
    source = dir + "/source";
    std::ofstream(source, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));

    wyke = std::make_unique<BenchStore>(std::string("wyke://") + kNamespace + "/",
                                        std::map<std::string, std::string>{
                                            {"fs.wyke.endpoint", fakes.ns.address(0)},
                                            {"fs.wyke.data.lake.storage.enable", "true"},
                                            {"fs.wyke.second.level.domain.enable", "true"},
                                            {"fs.wyke.https.enable", "false"},
                                            {"fs.wyke.accessKeyId", "AK"},
                                            {"fs.wyke.accessKeySecret", "SK"},
                                            {"fs.wyke.data.endpoint", vos.endpoint()},
                                            {"fs.wyke.tmp.data.dirs", dir},
                                            {"fs.wyke.tmp.data.cleaner.enable", "false"},
                                        });
    if (!wyke->ok()) error = "wyke init: " + BenchStore::status(wyke->ctx());
    object = std::make_unique<BenchStore>(std::string("vos://") + kBucket + "/",
                                          std::map<std::string, std::string>{
                                              {"fs.vos.endpoint", "localhost:" + std::to_string(vos.server().port())},
                                              {"fs.vos.accessKeyId", "AK"},
                                              {"fs.vos.accessKeySecret", "SECRET"},
                                              {"fs.vos.https.enable", "false"},
                                              {"fs.vos.tmp.data.dirs", dir},
                                              {"fs.vos.tmp.data.cleaner.enable", "false"},
                                          });
    if (!object->ok() && error.empty()) error = "vos init: " + BenchStore::status(object->ctx());
  }

  ~Fixture() {
    wyke.reset();
    object.reset();
    QvoHttpTransportSettings::setConnectTo({});
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }

  int64_t size;
  // The namespace "ns1" with its blocks in the vendor-dialect store, which also holds the bucket
  // of the library on vos:// and of curl.
  FsBenchFakes fakes;
  FakeObjectStore& vos = fakes.objects;
  std::unique_ptr<FakeObjectStore> s3;
  std::string data;
  std::string target;
  std::string dir;
  std::string source;
  std::string error;
  std::unique_ptr<BenchStore> wyke;
  std::unique_ptr<BenchStore> object;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::map<std::string, double>& rates() {
  static std::map<std::string, double> r;
  return r;
}

void record(benchmark::State& state, const std::string& name, std::vector<double> seconds) {
  recordMedianRate(state, rates(), name, static_cast<double>(fixture().size), std::move(seconds));
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes the file through a new stream of `uri` in chunks; empty, or why it failed.
std::string writeThrough(BenchStore& s, const std::string& uri, double& seconds) {
  Fixture& f = fixture();
  const auto start = std::chrono::steady_clock::now();
  qvo_io_context_t io =
      qvo_open(s.ctx(), uri.c_str(), QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE, 0644, nullptr);
  if (io == nullptr) return "open for writing: " + BenchStore::status(s.ctx());
  qvo_handle_ctx_t stream = qvo_createHandleCtx2(s.store(), io);
  qvo_freeIOContext(io);
  std::string why;
  for (int64_t at = 0; at < f.size && why.empty(); at += kChunk) {
    const int64_t n = std::min(kChunk, f.size - at);
    if (qvo_write(stream, f.data.data() + at, n, nullptr) != n) why = "write: " + BenchStore::status(stream);
  }
  if (!qvo_close(stream, nullptr) && why.empty()) why = "close: " + BenchStore::status(stream);
  seconds = since(start);
  qvo_freeHandleCtx(stream);
  return why;
}

// Reads the whole file of `uri` into the target; empty, or why it failed.
std::string readThrough(BenchStore& s, const std::string& uri, double& seconds) {
  Fixture& f = fixture();
  const auto start = std::chrono::steady_clock::now();
  qvo_io_context_t io = qvo_open(s.ctx(), uri.c_str(), QVO_OPEN_READ_ONLY, 0644, nullptr);
  if (io == nullptr) return "open for reading: " + BenchStore::status(s.ctx());
  qvo_handle_ctx_t stream = qvo_createHandleCtx2(s.store(), io);
  qvo_freeIOContext(io);
  int64_t done = 0;
  while (done < f.size) {
    const int64_t n = qvo_read(stream, f.target.data() + done, std::min(kChunk, f.size - done), nullptr);
    if (n <= 0) break;
    done += n;
  }
  std::string why;
  if (done != f.size) why = "read stopped at " + std::to_string(done) + ": " + BenchStore::status(stream);
  if (!qvo_close(stream, nullptr) && why.empty()) why = "close: " + BenchStore::status(stream);
  seconds = since(start);
  qvo_freeHandleCtx(stream);
  if (why.empty() && std::memcmp(f.target.data(), f.data.data(), f.data.size()) != 0) why = "wrong bytes";
  std::memset(f.target.data(), 1, f.target.size());
  return why;
}

template <typename Run>
void timed(benchmark::State& state, const std::string& name, Run&& run) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  std::vector<double> seconds;
  for (auto _ : state) {
    double s = 0;
    const std::string why = run(f, s);
    if (!why.empty()) return state.SkipWithError((name + ": " + why).c_str());
    seconds.push_back(s);
  }
  record(state, name, std::move(seconds));
}

void wykeWrite(benchmark::State& state) {
  timed(state, "wyke_write", [](Fixture& f, double& s) {
    return writeThrough(*f.wyke, std::string("wyke://") + kNamespace + "/big", s);
  });
}
void wykeRead(benchmark::State& state) {
  timed(state, "wyke_read", [](Fixture& f, double& s) {
    return readThrough(*f.wyke, std::string("wyke://") + kNamespace + "/big", s);
  });
}
void vosWrite(benchmark::State& state) {
  timed(state, "vos_write", [](Fixture& f, double& s) {
    return writeThrough(*f.object, std::string("vos://") + kBucket + "/big", s);
  });
}
void vosRead(benchmark::State& state) {
  timed(state, "vos_read", [](Fixture& f, double& s) {
    return readThrough(*f.object, std::string("vos://") + kBucket + "/big", s);
  });
}

template <typename Args>
void program(benchmark::State& state, const std::string& name, Args&& args) {
  timed(state, name, [&](Fixture& f, double& s) -> std::string {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = runBenchProgram(args(f));
    s = since(start);
    return ok ? "" : "program failed";
  });
}

std::string curlUrl(Fixture& f) {
  return "http://127.0.0.1:" + std::to_string(f.vos.server().port()) + "/" + kBucket + "/curl";
}
std::vector<std::string> rcloneArgs(Fixture& f, std::vector<std::string> command) {
  command.insert(command.end(), {"--config", "/dev/null", "--s3-provider", "Other", "--s3-endpoint",
                                 "http://127.0.0.1:" + std::to_string(f.s3->server().port()), "--s3-force-path-style"});
  return command;
}

void curlWrite(benchmark::State& state) {
  program(state, "curl_write", [](Fixture& f) {
    return std::vector<std::string>{"curl", "-sSf", "-T", f.source, curlUrl(f)};
  });
}
void curlRead(benchmark::State& state) {
  program(state, "curl_read",
          [](Fixture& f) { return std::vector<std::string>{"curl", "-sSf", "-o", "/dev/null", curlUrl(f)}; });
}
void rcloneWrite(benchmark::State& state) {
  program(state, "rclone_write", [](Fixture& f) {
    // Without --ignore-times a round after the first finds the object in place and copies nothing.
    return rcloneArgs(f, {"rclone", "copyto", "--ignore-times", f.source, std::string(":s3:") + kBucket + "/rclone"});
  });
}
void rcloneRead(benchmark::State& state) {
  program(state, "rclone_read", [](Fixture& f) {
    return rcloneArgs(f, {"rclone", "cat", std::string(":s3:") + kBucket + "/rclone"});
  });
}

void ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  auto& r = rates();
  auto ratio = [&](const char* mine, const char* other) {
    return r.count(mine) && r.count(other) && r[other] > 0 ? r[mine] / r[other] : 0.0;
  };
  state.counters["write_vs_rclone"] = ratio("wyke_write", "rclone_write");  // goal >= 1.0
  state.counters["write_vs_vos"] = ratio("wyke_write", "vos_write");        // goal >= 0.6
  state.counters["read_vs_curl"] = ratio("wyke_read", "curl_read");         // goal >= 0.8
  state.counters["read_vs_vos"] = ratio("wyke_read", "vos_read");           // goal >= 0.7
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) > 0) state.counters["load_1min"] = load[0];
}

#define QVO_WYKE_ENTRY(fn, name) \
  BENCHMARK(fn)->Name(name)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(rounds())
QVO_WYKE_ENTRY(curlWrite, "Write/curl_program");
QVO_WYKE_ENTRY(rcloneWrite, "Write/rclone");
QVO_WYKE_ENTRY(vosWrite, "Write/library_vos");
QVO_WYKE_ENTRY(wykeWrite, "Write/library_wyke");
QVO_WYKE_ENTRY(curlRead, "Read/curl_program");
QVO_WYKE_ENTRY(rcloneRead, "Read/rclone");
QVO_WYKE_ENTRY(vosRead, "Read/library_vos");
QVO_WYKE_ENTRY(wykeRead, "Read/library_wyke");
#undef QVO_WYKE_ENTRY
BENCHMARK(ratios)->Name("ratios")->Iterations(1);

}  // namespace
