// Sequential read of one large object (1 GiB unless QVO_STREAMS_BENCH_MB says otherwise) through
// the C interface (qvo_open, qvo_read, qvo_close on an s3:// stream) with read-ahead, against the
// fake object store on loopback, beside the curl program, the aws command line and rclone
// downloading the same object from the same fake in the same run; then random 1 MiB positional
// reads (qvo_pread). Each sequential entry runs three rounds (QVO_STREAMS_BENCH_ROUNDS for more)
// and keeps its median; the ratios entry prints the library's median rate over each program's, and
// curl's rate, which shows what the fake itself serves.
//
// Store settings are those of the conformance suite's object back ends: the endpoint and keys,
// plain HTTP (the fake has no TLS) and no temporary-data cleaner (housekeeping off the data path).
// Read-ahead, retries and metrics keep the library's defaults. Virtual-host names of the bucket
// are connected to the loopback address.
//
// Reads land in a pre-touched buffer the size of the object; every byte is compared with the
// object after the clock stops (the programs write to /dev/null). The fake serves every GET from
// the stored object without copying it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_programs.h"
#include "bench_store.h"
#include "core/http/qvo_http_transport_settings.h"
#include "qvo_api.h"
#include "testing/fake_object_store.h"


namespace {

using qvo::testing::FakeObjectStore;

constexpr const char* kBucket = "bkt";
constexpr const char* kKey = "big";

int64_t objectSize() {
  const char* mb = std::getenv("QVO_STREAMS_BENCH_MB");
  return (mb != nullptr ? std::atoll(mb) : 1024) * 1048576LL;
}

// Rounds of each sequential entry: 3 unless QVO_STREAMS_BENCH_ROUNDS says more.
int64_t rounds() {
  const char* n = std::getenv("QVO_STREAMS_BENCH_ROUNDS");
  return n != nullptr && std::atoll(n) > 3 ? std::atoll(n) : 3;
}

struct Fixture {
  Fixture() : size(objectSize()) {
    FakeObjectStore::Options o;
    o.dialect = qvo::testing::ObjectDialect::kS3;  // no credentials: requests are not authenticated
    store = std::make_unique<FakeObjectStore>(o);
    store->createBucket(kBucket);
    object.assign(static_cast<size_t>(size), '\0');
    uint64_t x = 88172645463325252ull;
    for (size_t i = 0; i + 8 <= object.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(&object[i], &x, 8);
    }
    store->putObject(kBucket, kKey, object);
    port = std::to_string(store->server().port());
    QvoHttpTransportSettings::setConnectTo({std::string(kBucket) + ".localhost:" + port + ":127.0.0.1:"});
    // Pre-touched: page faults of the destination are not the library's work.
    target.assign(static_cast<size_t>(size), '\1');

    const std::map<std::string, std::string> settings{
        {"fs.s3.endpoint", "localhost:" + port},
        {"fs.s3.accessKeyId", "AK"},
        {"fs.s3.accessKeySecret", "SECRET"},
        {"fs.qvo.https.enable", "false"},
        {"fs.qvo.tmp.data.cleaner.enable", "false"},
    };
    library = std::make_unique<BenchStore>(std::string("s3://") + kBucket + "/", settings);
    if (!library->ok()) error = "init: " + status(library->ctx());
  }

  ~Fixture() {
    library.reset();
    QvoHttpTransportSettings::setConnectTo({});
  }

  static std::string status(qvo_handle_ctx_t c) { return BenchStore::status(c); }

  // A read-only stream on the object, or null with the reason in `why`.
  qvo_handle_ctx_t openStream(std::string& why) {
    const std::string uri = std::string("s3://") + kBucket + "/" + kKey;
    qvo_io_context_t io = qvo_open(library->ctx(), uri.c_str(), QVO_OPEN_READ_ONLY, 0644, nullptr);
    if (io == nullptr) {
      why = "open: " + status(library->ctx());
      return nullptr;
    }
    qvo_handle_ctx_t stream = qvo_createHandleCtx2(library->store(), io);
    qvo_freeIOContext(io);  // the stream's handle context keeps the stream
    return stream;
  }

  // Closes and frees a stream; false with the reason in `why` when the close failed.
  static bool closeStream(qvo_handle_ctx_t stream, std::string& why) {
    const bool ok = qvo_close(stream, nullptr);
    if (!ok) why = "close: " + status(stream);
    qvo_freeHandleCtx(stream);
    return ok;
  }

  // True when target[offset, offset + length) equals the object there.
  bool same(int64_t offset, int64_t length) const {
    return std::memcmp(target.data() + offset, object.data() + offset, static_cast<size_t>(length)) == 0;
  }

  int64_t size;
  std::unique_ptr<FakeObjectStore> store;
  std::string object;
  std::string target;
  std::string port;
  std::string error;
  std::unique_ptr<BenchStore> library;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::map<std::string, double>& rates() {
  static std::map<std::string, double> r;
  return r;
}

// Keeps the median round's rate of `name` for the ratios; one round is one whole object.
void record(benchmark::State& state, const std::string& name, std::vector<double> seconds) {
  recordMedianRate(state, rates(), name, static_cast<double>(fixture().size), std::move(seconds));
}

template <typename F>
void timedProgram(benchmark::State& state, const std::string& name, F&& args) {
  Fixture& f = fixture();
  std::vector<double> seconds;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!runBenchProgram(args(f))) {
      state.SkipWithError((name + " failed").c_str());
      return;
    }
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  record(state, name, std::move(seconds));
}

void curlProgram(benchmark::State& state) {
  timedProgram(state, "curl", [](Fixture& f) {
    return std::vector<std::string>{"curl", "-sSf", "-o", "/dev/null",
                                    "http://127.0.0.1:" + f.port + "/" + kBucket + "/" + kKey};
  });
}

void awsCli(benchmark::State& state) {
  timedProgram(state, "aws", [](Fixture& f) {
    return std::vector<std::string>{"aws", "s3", "cp", "--no-sign-request", "--region", "us-east-1",
                                    "--endpoint-url", "http://127.0.0.1:" + f.port,
                                    std::string("s3://") + kBucket + "/" + kKey, "-"};
  });
}

void rclone(benchmark::State& state) {
  timedProgram(state, "rclone", [](Fixture& f) {
    return std::vector<std::string>{"rclone", "cat", "--config", "/dev/null", "--s3-provider", "Other",
                                    "--s3-endpoint", "http://127.0.0.1:" + f.port, "--s3-force-path-style",
                                    std::string(":s3:") + kBucket + "/" + kKey};
  });
}

void librarySequential(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  const int64_t chunk = state.range(0);
  std::vector<double> seconds;
  for (auto _ : state) {
    std::string why;
    qvo_handle_ctx_t stream = f.openStream(why);
    if (stream == nullptr) return state.SkipWithError(why.c_str());
    auto start = std::chrono::steady_clock::now();
    int64_t done = 0;
    while (done < f.size) {
      const int64_t n = qvo_read(stream, f.target.data() + done, std::min(chunk, f.size - done), nullptr);
      if (n <= 0) break;
      done += n;
    }
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (done != f.size) why = "read stopped at " + std::to_string(done) + ": " + Fixture::status(stream);
    const bool closed = Fixture::closeStream(stream, why);
    if (!why.empty() || !closed) return state.SkipWithError(why.c_str());
    if (!f.same(0, f.size)) return state.SkipWithError("wrong bytes");
    std::memset(f.target.data(), 1, f.target.size());  // a stale copy could not pass the next round
  }
  record(state, "library", std::move(seconds));
}

void libraryRandomPread(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  constexpr int64_t kRead = 1048576;
  std::string why;
  qvo_handle_ctx_t stream = f.openStream(why);
  if (stream == nullptr) return state.SkipWithError(why.c_str());
  std::mt19937_64 rng(7);
  std::vector<int64_t> offsets;
  offsets.reserve(1 << 16);
  for (auto _ : state) {
    const int64_t offset = static_cast<int64_t>(rng() % static_cast<uint64_t>(f.size - kRead));
    const int64_t n = qvo_pread(stream, f.target.data() + offset, kRead, offset, nullptr);
    if (n != kRead) {
      why = "pread at " + std::to_string(offset) + " gave " + std::to_string(n) + ": " + Fixture::status(stream);
      break;
    }
    offsets.push_back(offset);
  }
  Fixture::closeStream(stream, why);
  if (!why.empty()) return state.SkipWithError(why.c_str());
  for (int64_t offset : offsets) {
    if (!f.same(offset, kRead)) return state.SkipWithError("wrong bytes");
  }
  state.SetItemsProcessed(static_cast<int64_t>(offsets.size()));
  state.SetBytesProcessed(static_cast<int64_t>(offsets.size()) * kRead);
}

void ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  auto& r = rates();
  auto ratio = [&](const char* other) { return r.count(other) && r[other] > 0 ? r["library"] / r[other] : 0.0; };
  state.counters["library_MBps"] = r["library"] / 1e6;
  state.counters["curl_MBps"] = r["curl"] / 1e6;
  state.counters["vs_aws"] = ratio("aws");
  state.counters["vs_rclone"] = ratio("rclone");
  state.counters["vs_curl"] = ratio("curl");
}

BENCHMARK(curlProgram)->Name("Sequential/curl_program")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(rounds());
BENCHMARK(librarySequential)
    ->Name("Sequential/library")
    ->Arg(8 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(rounds());
BENCHMARK(awsCli)->Name("Sequential/aws_cli")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(rounds());
BENCHMARK(rclone)->Name("Sequential/rclone")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(rounds());
BENCHMARK(ratios)->Name("Sequential/ratios")->Iterations(1);
BENCHMARK(libraryRandomPread)->Name("Random/pread_1MiB")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
