// Upload of one large local file to the fake object store (S3 dialect, run as a process of its own
// on loopback) by the library's object writer, by `aws s3 cp` and by rclone, in the same run and
// to the same store. Each reports bytes per second, its ratio to the library and its peak resident
// memory (the library's: this process's growth during its upload; the others': their own peak).
//
// The library goes through its writer (the multipart writer behind an object-store output stream)
// with the defaults of a store: 8 MiB blocklets staged in files, parts uploaded as coroutines up to
// the default concurrency. Opening object paths through the C interface is not there yet.
//
//   QVO_UPLOAD_BENCH_MB   file size in MiB (1024)
//   QVO_FAKE_OBJECT_STORE path of qvo_fake_object_store (set by the build)
//
// A client that is missing (aws, rclone) is skipped with a message.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_store_config.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/io/qvdc_common_writer.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/qvcom_resource_manager.h"
#include "runtime/coro/io_context_pool.h"

extern char** environ;

namespace {

int64_t benchBytes() {
  const char* mb = std::getenv("QVO_UPLOAD_BENCH_MB");
  return (mb ? std::atoll(mb) : 1024) * 1048576;
}

// Peak resident set of this process so far, and current resident set, in bytes.
int64_t currentRss() {
  std::ifstream in("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

int64_t peakRss() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  }
  return 0;
}

// Resets the peak so that the next reading covers only what follows.
void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string which(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    // A CA bundle for HTTPS makes rclone refuse its plain-HTTP transport; the store is plain HTTP.
    if (std::string(*e).rfind("AWS_CA_BUNDLE=", 0) == 0) continue;
    env.emplace_back(*e);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  Child c;
  if (posix_spawn(&c.pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  c.out = pipefd[0];
  return c;
}

double seconds(const struct timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// CPU seconds of this process so far, every thread.
double selfCpuSeconds() {
  struct rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Waits for the child; its exit code, peak resident set (bytes) and CPU seconds.
int waitChild(const Child& c, int64_t* maxRss, double* cpu = nullptr) {
  int status = 0;
  struct rusage usage{};
  ::wait4(c.pid, &status, 0, &usage);
  if (c.out >= 0) ::close(c.out);
  if (maxRss) *maxRss = usage.ru_maxrss * 1024;
  if (cpu) *cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The fake store in a process of its own, so that its memory and CPU are not the library's.
class StoreProcess {
 public:
  StoreProcess() {
    const char* tool = std::getenv("QVO_FAKE_OBJECT_STORE");
    std::string path = tool ? tool : QVO_FAKE_OBJECT_STORE_PATH;
    child_ = spawn({path, "--dialect", "s3", "--key", "AK:SECRET", "--bucket", "bench", "--no-skew-check",
                    "--region", "us-east-1"}, {});
    if (child_.pid < 0) return;
    std::string line;
    char ch;
    while (::read(child_.out, &ch, 1) == 1 && ch != '\n') line += ch;
    auto at = line.find("port=");
    if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + 5);
  }
  ~StoreProcess() {
    if (child_.pid > 0) {
      ::kill(child_.pid, SIGTERM);
      waitChild(child_, nullptr);
    }
  }
  int port() const { return port_; }
  // CPU seconds the store process has used so far.
  double cpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(child_.pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; fields >> f; ++i) {
      if (i == 14 || i == 15) ticks += std::atof(f.c_str());  // utime, stime
      if (i == 15) break;
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

 private:
  Child child_;
  int port_ = 0;
};

struct BenchSetup {
  BenchSetup() {
    char pattern[] = "/tmp/qvo_upload_bench_XXXXXX";
    dir = ::mkdtemp(pattern) ? pattern : "/tmp";
    file = dir + "/upload.bin";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    std::string chunk(8 << 20, '\0');
    uint64_t x = 88172645463325252ull;
    for (auto& c : chunk) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = static_cast<char>(x);
    }
    const int64_t total = benchBytes();
    for (int64_t off = 0; off < total; off += static_cast<int64_t>(chunk.size())) {
      size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk.size()), total - off));
      chunk[0] = static_cast<char>(off >> 23);  // no two chunks alike
      if (::pwrite(fd, chunk.data(), n, off) != static_cast<ssize_t>(n)) break;
    }
    ::close(fd);
    QvoHttpTransportSettings::setConnectTo({"bench.localhost:" + std::to_string(store.port()) + ":127.0.0.1:"});
  }
  ~BenchSetup() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  StoreProcess store;
  std::string dir;
  std::string file;
  double libraryBytesPerSecond = 0;
};

BenchSetup& setup() {
  static BenchSetup s;
  return s;
}

void report(benchmark::State& state, double seconds, int64_t rss, double storeCpu, double clientCpu) {
  const double bytes = static_cast<double>(benchBytes());
  state.counters["client_cpu_s_per_GB"] = clientCpu / (bytes / 1e9);
  state.counters["store_cpu_s_per_GB"] = storeCpu / (bytes / 1e9);
  state.counters["MB_per_s"] = bytes / seconds / 1e6;
  state.counters["peak_rss_MB"] = static_cast<double>(rss) / 1e6;
  if (setup().libraryBytesPerSecond > 0) {
    state.counters["library_vs_this"] = setup().libraryBytesPerSecond / (bytes / seconds);
  }
}

void BM_LibraryWriterUpload(benchmark::State& state) {
  auto& s = setup();
  if (s.store.port() == 0) return state.SkipWithError("the fake object store did not start");
  const int cpus = static_cast<int>(std::thread::hardware_concurrency());
  QvcomResourceManagerConf conf = QvcomResourceManager::Instance().getConf();
  conf.uploadCoroutines = std::max(16, cpus);  // a store's default upload concurrency
  QvcomResourceManager::Instance().init(conf);
  qvrt::coro::globalIoContextPool(static_cast<size_t>(std::max(1, cpus)));
  auto options = std::make_shared<QvdcObjectHttpOptions>(
      std::make_shared<std::string>("localhost:" + std::to_string(s.store.port())),
      std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(std::make_shared<std::string>("AK"),
                                                                std::make_shared<std::string>("SECRET"),
                                                                std::make_shared<std::string>("")));
  options->setObjectType(QvdcObjectType::S3);
  // The region the other clients sign for; the store takes one region only.
  options->setRegion(std::make_shared<std::string>("us-east-1"));
  options->setUploadAsyncEnable(true);
  options->setUploadSendFileEnable(true);
  auto source = std::make_shared<QvoStoreConfig>();
  source->setString("fs.qvo.endpoint", "localhost");
  auto config = std::make_shared<QvdcStoreConfig>();
  config->loadFrom(std::make_shared<QvoHandleCtx>(), source, std::make_shared<std::string>("s3"),
                   std::make_shared<std::string>("bench"));
  std::string buffer(8 << 20, '\0');
  int run = 0;
  for (auto _ : state) {
    const int64_t baseRss = currentRss();
    const double storeCpu = s.store.cpuSeconds();
    const double selfCpu = selfCpuSeconds();
    resetPeakRss();
    auto start = std::chrono::steady_clock::now();
    auto writer = std::make_shared<QvdcCommonWriter>(options, config, 8388608, -1, false);
    auto ctx = std::make_shared<QvdcStoreHandleCtx>();
    writer->init(ctx, std::make_shared<std::string>("s3://bench/library-" + std::to_string(run++)), nullptr,
                 nullptr, false, nullptr);
    int fd = ::open(s.file.c_str(), O_RDONLY | O_CLOEXEC);
    for (int64_t off = 0; ctx->isOk();) {
      ssize_t got = ::pread(fd, buffer.data(), buffer.size(), off);
      if (got <= 0) break;
      writer->write(ctx, buffer.data(), got);
      off += got;
    }
    ::close(fd);
    if (ctx->isOk()) writer->close(ctx, true);
    writer->cleanUp();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ctx->isOk()) {
      auto m = ctx->getErrMsg();
      return state.SkipWithError(("upload failed: " + (m ? *m : std::string())).c_str());
    }
    state.SetIterationTime(seconds);
    s.libraryBytesPerSecond = static_cast<double>(benchBytes()) / seconds;
    report(state, seconds, peakRss() - baseRss, s.store.cpuSeconds() - storeCpu, selfCpuSeconds() - selfCpu);
  }
}

void runClient(benchmark::State& state, const std::string& program, std::vector<std::string> argv,
               std::vector<std::string> env) {
  auto& s = setup();
  if (s.store.port() == 0) return state.SkipWithError("the fake object store did not start");
  std::string path = which(program);
  if (path.empty()) return state.SkipWithError((program + " is not installed").c_str());
  argv.insert(argv.begin(), path);
  for (auto _ : state) {
    const double storeCpu = s.store.cpuSeconds();
    auto start = std::chrono::steady_clock::now();
    Child c = spawn(argv, env);
    int64_t rss = 0;
    double cpu = 0;
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(c.out, buf, sizeof(buf))) > 0;) out.append(buf, static_cast<size_t>(n));
    int code = waitChild(c, &rss, &cpu);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code != 0) return state.SkipWithError((program + " failed: " + out.substr(0, 400)).c_str());
    state.SetIterationTime(seconds);
    report(state, seconds, rss, s.store.cpuSeconds() - storeCpu, cpu);
  }
}

void BM_AwsCliUpload(benchmark::State& state) {
  auto& s = setup();
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(s.store.port());
  runClient(state, "aws",
            {"s3", "cp", "--only-show-errors", s.file, "s3://bench/awscli", "--endpoint-url", endpoint},
            {"AWS_ACCESS_KEY_ID=AK", "AWS_SECRET_ACCESS_KEY=SECRET", "AWS_DEFAULT_REGION=us-east-1",
             "AWS_CONFIG_FILE=/dev/null", "AWS_SHARED_CREDENTIALS_FILE=/dev/null"});
}

void BM_RcloneUpload(benchmark::State& state) {
  auto& s = setup();
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(s.store.port());
  runClient(state, "rclone", {"copyto", "-q", "--ignore-times", s.file, "fake:bench/rclone"},
            {"RCLONE_CONFIG=/dev/null", "RCLONE_CONFIG_FAKE_TYPE=s3", "RCLONE_CONFIG_FAKE_PROVIDER=Other",
             "RCLONE_CONFIG_FAKE_ACCESS_KEY_ID=AK", "RCLONE_CONFIG_FAKE_SECRET_ACCESS_KEY=SECRET",
             "RCLONE_CONFIG_FAKE_ENDPOINT=" + endpoint, "RCLONE_CONFIG_FAKE_FORCE_PATH_STYLE=true"});
}

BENCHMARK(BM_LibraryWriterUpload)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AwsCliUpload)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RcloneUpload)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
