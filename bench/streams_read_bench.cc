// Sequential read of one large object (1 GiB unless QVO_STREAMS_BENCH_MB says otherwise) through
// the object reader with read-ahead, against the fake object store on loopback, beside the curl
// program, the aws command line and rclone downloading the same object from the same fake in the
// same run; then random 1 MiB positional reads. Every byte the reader returns is compared with
// the object. The last entry prints the ratios: the reader's rate over each program's.
//
// The reader is driven directly; the C interface's file calls do not open object-store streams
// yet. The fake serves every GET from the stored object without copying it. QVO_STREAMS_BENCH_ASYNC=1
// runs the background downloads as coroutines instead of on the download pool.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/io/qvdc_reader.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/qvo_io_options.h"
#include "core/qvo_store_config.h"
#include "testing/fake_object_store.h"

extern char** environ;

namespace {

using qvo::testing::FakeObjectStore;

int64_t objectSize() {
  const char* mb = std::getenv("QVO_STREAMS_BENCH_MB");
  return (mb != nullptr ? std::atoll(mb) : 1024) * 1048576LL;
}

struct Fixture {
  Fixture() : size(objectSize()) {
    FakeObjectStore::Options o;
    o.dialect = qvo::testing::ObjectDialect::kS3;  // no credentials: requests are not authenticated
    store = std::make_unique<FakeObjectStore>(o);
    store->createBucket("bkt");
    std::string data(static_cast<size_t>(size), '\0');
    uint64_t x = 88172645463325252ull;
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(&data[i], &x, 8);
    }
    store->putObject("bkt", "big", std::move(data));
    object = store->objectData("bkt", "big").value();
    port = std::to_string(store->server().port());
    QvoHttpTransportSettings::setConnectTo({"bkt.localhost:" + port + ":127.0.0.1:"});
    options = std::make_shared<QvdcObjectHttpOptions>(
        std::make_shared<std::string>("localhost:" + port),
        std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(std::make_shared<std::string>("AK"),
                                                                  std::make_shared<std::string>("SECRET"),
                                                                  std::make_shared<std::string>()));
    options->setObjectType(QvdcObjectType::S3);
    options->setRetryCount(3);
    options->setTimeout(600000);
    // QVO_STREAMS_BENCH_ASYNC=1: background downloads as coroutines instead of on the pool.
    const char* async = std::getenv("QVO_STREAMS_BENCH_ASYNC");
    options->setDownloadAsyncEnable(async != nullptr && std::string(async) == "1");
  }

  std::shared_ptr<QvdcStoreConfig> config() const {
    auto source = std::make_shared<QvoStoreConfig>();
    source->setString("fs.qvo.endpoint", "127.0.0.1");
    auto c = std::make_shared<QvdcStoreConfig>();
    c->loadFrom(std::make_shared<QvdcStoreHandleCtx>(), source, std::make_shared<std::string>("s3"),
                std::make_shared<std::string>("bkt"));
    return c;
  }

  std::shared_ptr<QvdcReader> open() const {
    QvdcReader::Options o;
    o.httpOptions = options;
    o.storeConfig = config();
    o.path = std::make_shared<std::string>("s3://bkt/big");
    o.fileLength = size;
    static int streams = 0;
    o.uuid = std::make_shared<std::string>("bench-" + std::to_string(++streams));
    auto reader = std::make_shared<QvdcReader>(std::move(o));
    reader->init(std::make_shared<QvdcStoreHandleCtx>());
    return reader;
  }

  int64_t size;
  std::unique_ptr<FakeObjectStore> store;
  std::string object;
  std::string port;
  std::shared_ptr<QvdcObjectHttpOptions> options;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::map<std::string, double>& rates() {
  static std::map<std::string, double> r;
  return r;
}

void record(benchmark::State& state, const std::string& name, double seconds) {
  const double bytes = static_cast<double>(fixture().size) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  rates()[name] = bytes / seconds;
}

// Runs a program with stdout to /dev/null; false when it fails.
bool runProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // A CA bundle named for the aws tools makes rclone refuse to start even for plain HTTP.
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "AWS_CA_BUNDLE=", 14) != 0) env.push_back(*e);
  }
  env.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <typename F>
void timedProgram(benchmark::State& state, const std::string& name, F&& args) {
  Fixture& f = fixture();
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!runProgram(args(f))) {
      state.SkipWithError((name + " failed").c_str());
      return;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  record(state, name, seconds);
}

void curlProgram(benchmark::State& state) {
  timedProgram(state, "curl", [](Fixture& f) {
    return std::vector<std::string>{"curl", "-sSf", "-o", "/dev/null", "http://127.0.0.1:" + f.port + "/bkt/big"};
  });
}

void awsCli(benchmark::State& state) {
  timedProgram(state, "aws", [](Fixture& f) {
    return std::vector<std::string>{"aws", "s3", "cp", "--no-sign-request", "--region", "us-east-1",
                                    "--endpoint-url", "http://127.0.0.1:" + f.port, "s3://bkt/big", "-"};
  });
}

void rclone(benchmark::State& state) {
  timedProgram(state, "rclone", [](Fixture& f) {
    return std::vector<std::string>{"rclone", "cat", "--config", "/dev/null", "--s3-provider", "Other",
                                    "--s3-endpoint", "http://127.0.0.1:" + f.port, "--s3-force-path-style", ":s3:bkt/big"};
  });
}

void readerSequential(benchmark::State& state) {
  Fixture& f = fixture();
  const int64_t chunk = state.range(0);
  std::vector<char> buffer(static_cast<size_t>(chunk));
  double seconds = 0;
  for (auto _ : state) {
    auto reader = f.open();
    auto ctx = std::make_shared<QvdcStoreHandleCtx>();
    auto start = std::chrono::steady_clock::now();
    int64_t done = 0;
    bool same = true;
    for (;;) {
      int64_t count = 0;
      reader->read(ctx, chunk, buffer.data(), count);
      if (!ctx->isOk() || count <= 0) break;
      same = same && std::memcmp(buffer.data(), f.object.data() + done, static_cast<size_t>(count)) == 0;
      done += count;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    reader->close(ctx);
    if (!ctx->isOk() || done != f.size || !same) {
      state.SkipWithError("wrong bytes or a failed read");
      return;
    }
  }
  record(state, "reader", seconds);
}

void readerRandomPread(benchmark::State& state) {
  Fixture& f = fixture();
  constexpr int64_t kRead = 1048576;
  std::vector<char> buffer(kRead);
  auto reader = f.open();
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  std::mt19937_64 rng(7);
  int64_t reads = 0;
  for (auto _ : state) {
    const int64_t offset = static_cast<int64_t>(rng() % static_cast<uint64_t>(f.size - kRead));
    int64_t count = 0;
    reader->pread(ctx, offset, kRead, buffer.data(), count);
    if (!ctx->isOk() || count != kRead ||
        std::memcmp(buffer.data(), f.object.data() + offset, static_cast<size_t>(kRead)) != 0) {
      state.SkipWithError("wrong bytes or a failed read");
      break;
    }
    ++reads;
  }
  reader->close(ctx);
  state.SetItemsProcessed(reads);
  state.SetBytesProcessed(reads * kRead);
}

void ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  auto& r = rates();
  auto ratio = [&](const char* other) { return r.count(other) && r[other] > 0 ? r["reader"] / r[other] : 0.0; };
  state.counters["reader_MBps"] = r["reader"] / 1e6;
  state.counters["curl_MBps"] = r["curl"] / 1e6;
  state.counters["vs_aws"] = ratio("aws");
  state.counters["vs_rclone"] = ratio("rclone");
  state.counters["vs_curl"] = ratio("curl");
}

BENCHMARK(curlProgram)->Name("Sequential/curl_program")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(readerSequential)->Name("Sequential/reader")->Arg(8 << 20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(awsCli)->Name("Sequential/aws_cli")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(rclone)->Name("Sequential/rclone")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ratios)->Name("Sequential/ratios")->Iterations(1);
BENCHMARK(readerRandomPread)->Name("Random/pread_1MiB")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
