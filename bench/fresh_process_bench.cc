// Transfers as a program meets them: every library transfer runs in a fresh process of its own
// (qvo_bench_transfer, the public C interface through the shared library), beside curl, rclone
// and the aws command line each run the same way, against the fake object store in a process of
// its own (S3 dialect, SigV4 signatures checked, region us-east-1), all in the same run. The
// in-process (warm) forms of these figures are streams_read_bench and object_upload_bench.
//
// Rows come in groups, a library row and its peers' (below); a group runs QVO_FRESH_ROUNDS rounds (5),
// each round running every row of the group once, back to back, in the group's order in even rounds
// and the reverse in odd ones, so that of a pair neither always runs first; a row keeps its median
// time:
// - Download/1GiB and Download/64MiB: the library and curl, each writing the object to a file and
//   to /dev/null (where the bytes only land in the program's memory), and at 64 MiB rclone (copyto,
//   its defaults) to a file. Downloaded files are compared with the source after the clock stops.
//   The library's rows also give its memory growth over the transfer (growth_MB: peak resident
//   memory less the resident memory before the stream opened).
// - Pread/<size>: QVO_FRESH_PREADS (200) 1 MiB positional reads at random offsets of an 8 MiB, a
//   64 MiB and a 1 GiB object, by the library (qvo_pread on one stream) and by one curl fetching
//   the same ranges one request at a time on one connection; each library range is checked against the
//   object. The fake's journal gives the response body bytes each run made it send (wire_vs_asked).
// - Upload/1GiB: the library (qvo_write in 8 MiB pieces, qvo_close), aws s3 cp and rclone copyto,
//   at their defaults, after one warm-up round that is not counted; the library's object is read
//   back and compared once. Each round deletes the last round's object first (outside the clock),
//   so the fake receives into memory it already holds, as a store does once it runs warm.
// - Startup: the library creating its store and making one status call, against curl's whole
//   process for one HEAD (QVO_FRESH_STARTS rounds, 10, in place of QVO_FRESH_ROUNDS).
// - S3rver/64MiB: the 64 MiB object down from and up to s3rver (npm's S3 server, in a process of its
//   own; scripts/setup.sh installs it) by the library and by curl, each to and from a file, the
//   library by virtual host, curl by path; downloads are compared with the source. Skipped when
//   s3rver cannot run here.
// Each row reports the process's wall time (spawn to exit, less the time the transfer program spent
// digesting ranges for the check), its peak resident memory, its CPU and
// the fake's CPU per GB moved (when the fake's CPU per GB is near the client's, the fake bounds the
// figure) and the load average (the mean of its rounds' ends). A Ratios row per goal gives the
// median of the pairs' ratios (the two rows' runs of one round make a pair, so that both ran under
// the same load) with the lowest and the highest beside it, and the number of pairs.
//
// The library addresses the bucket by virtual host ("bench.localhost"), resolved through a hosts
// file mounted over /etc/hosts in the child's own mount namespace (the bench must be allowed to
// unshare it, e.g. run as root); the other programs use path style on 127.0.0.1.
//
//   QVO_FRESH_MB            size of the large object in MiB (1024)
//   QVO_FRESH_ROUNDS, QVO_FRESH_PREADS, QVO_FRESH_STARTS as above
//   QVO_FRESH_OPTIONS       more settings of the library's runs, "key=value" words
//   QVO_FRESH_SERVER_CPUS   a CPU list (taskset's form) the fake and s3rver are pinned to; run the
//                           bench itself under taskset on other CPUs to keep the clients off them
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "bench_process.h"

namespace {

using namespace qvo_bench;

constexpr int64_t kMiB = 1048576;
constexpr int64_t kPreadLength = kMiB;

int64_t envNumber(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoll(v) > 0 ? std::atoll(v) : fallback;
}

int64_t largeSize() { return envNumber("QVO_FRESH_MB", 1024) * kMiB; }

double loadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

using qvo_bench::rangeDigest;

// Empty when the two files hold the same bytes, else what differs.
std::string compareFiles(const std::string& a, const std::string& b) {
  int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC), fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  std::string x(8 * kMiB, '\0'), y(8 * kMiB, '\0'), why;
  for (int64_t off = 0;; off += 8 * kMiB) {
    const ssize_t n = ::pread(fa, x.data(), x.size(), off), m = ::pread(fb, y.data(), y.size(), off);
    if (n != m || (n > 0 && std::memcmp(x.data(), y.data(), static_cast<size_t>(n)) != 0)) {
      why = b + " differs from " + a + " at " + std::to_string(off);
      break;
    }
    if (n <= 0) break;
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return why;
}

// A file of pseudo-random bytes, no two 8 MiB pieces alike.
bool writeRandomFile(const std::string& path, int64_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string chunk(8 * kMiB, '\0');
  uint64_t x = 88172645463325252ull ^ static_cast<uint64_t>(size);
  for (size_t i = 0; i + 8 <= chunk.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(&chunk[i], &x, 8);
  }
  bool ok = true;
  for (int64_t off = 0; ok && off < size; off += static_cast<int64_t>(chunk.size())) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk.size()), size - off));
    std::memcpy(chunk.data(), &off, sizeof off);
    ok = ::pwrite(fd, chunk.data(), n, off) == static_cast<ssize_t>(n);
  }
  ::close(fd);
  return ok;
}

// One finished process: wall time, peak memory, CPU, the fake's CPU meanwhile, what it printed.
struct Run {
  double seconds = 0;
  int64_t peakRss = 0;
  int64_t growth = -1;  // peak less the resident memory before the transfer, when the program tells
  double cpu = 0;
  double fakeCpu = 0;
  double load = 0;  // the load average when it ended
  double wire = 0;  // response body bytes the fake sent over the bytes asked, for positional reads
  std::string out;
  std::string failure;
};

class Fresh {
 public:
  Fresh() : store_(program("QVO_FAKE_OBJECT_STORE", QVO_FAKE_OBJECT_STORE_PATH)) {
    char pattern[] = "/tmp/qvo_fresh_bench_XXXXXX";
    dir_ = ::mkdtemp(pattern) ? pattern : "";
    if (dir_.empty() || store_.port() == 0) {
      error_ = "the fake object store did not start";
      return;
    }
    hosts_ = dir_ + "/hosts";
    std::ofstream(hosts_) << "127.0.0.1 localhost\n127.0.0.1 bench.localhost\n"
                          << "127.0.0.1 s3.localhost\n127.0.0.1 bench.s3.localhost\n";
    for (const auto& [key, size] : std::vector<std::pair<std::string, int64_t>>{
             {"small", 8 * kMiB}, {"medium", 64 * kMiB}, {"large", largeSize()}}) {
      const std::string file = source(key);
      if (!writeRandomFile(file, size)) {
        error_ = "cannot write " + file;
        return;
      }
      std::string out;
      if (runToEnd(curl({"-T", file, url(key)}), &out) != 0) {
        error_ = "cannot store " + key + ": " + out;
        return;
      }
    }
    startS3rver();
    pinServer(store_.pid());
    if (s3rver_) pinServer(s3rver_->pid());
  }
  ~Fresh() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  const std::string& error() const { return error_; }
  const std::string& dir() const { return dir_; }
  std::string source(const std::string& key) const { return dir_ + "/" + key + ".src"; }
  std::string url(const std::string& key) const {
    return "http://127.0.0.1:" + std::to_string(store_.port()) + "/bench/" + key;
  }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(store_.port()); }

  // curl signing with version 4 for the store's region; bodies it sends are declared unsigned.
  std::vector<std::string> curl(std::vector<std::string> more) const {
    std::vector<std::string> argv = {which("curl"), "-sS", "-f", "--aws-sigv4", "aws:amz:us-east-1:s3",
                                     "-u", "AK:SECRET", "-H", "x-amz-content-sha256: UNSIGNED-PAYLOAD"};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
  }

  // The transfer program with the store's settings: what reaches the fake and nothing else.
  std::vector<std::string> library(std::vector<std::string> more) const {
    return libraryAt("localhost:" + std::to_string(store_.port()), std::move(more));
  }
  std::vector<std::string> libraryAt(const std::string& endpoint, std::vector<std::string> more) const {
    std::vector<std::string> argv = {program("QVO_BENCH_TRANSFER", QVO_BENCH_TRANSFER_PATH)};
    for (const std::string& o : {"fs.s3.endpoint=" + endpoint,
                                 std::string("fs.s3.accessKeyId=AK"), std::string("fs.s3.accessKeySecret=SECRET"),
                                 std::string("fs.s3.region=us-east-1"), std::string("fs.qvo.https.enable=false")}) {
      argv.push_back("-o");
      argv.push_back(o);
    }
    // Settings of a run under study, e.g. QVO_FRESH_OPTIONS="fs.s3.read.buffer.size=2097152 ...".
    if (const char* extra = std::getenv("QVO_FRESH_OPTIONS")) {
      std::istringstream words(extra);
      for (std::string o; words >> o;) {
        argv.push_back("-o");
        argv.push_back(o);
      }
    }
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
  }

  std::vector<std::string> rcloneEnv() const {
    return {"RCLONE_CONFIG=/dev/null", "RCLONE_CONFIG_FAKE_TYPE=s3", "RCLONE_CONFIG_FAKE_PROVIDER=Other",
            "RCLONE_CONFIG_FAKE_ACCESS_KEY_ID=AK", "RCLONE_CONFIG_FAKE_SECRET_ACCESS_KEY=SECRET",
            "RCLONE_CONFIG_FAKE_REGION=us-east-1", "RCLONE_CONFIG_FAKE_ENDPOINT=" + endpoint(),
            "RCLONE_CONFIG_FAKE_FORCE_PATH_STYLE=true"};
  }
  std::vector<std::string> awsEnv() const {
    return {"AWS_ACCESS_KEY_ID=AK", "AWS_SECRET_ACCESS_KEY=SECRET", "AWS_DEFAULT_REGION=us-east-1",
            "AWS_CONFIG_FILE=/dev/null", "AWS_SHARED_CREDENTIALS_FILE=/dev/null"};
  }

  // s3rver, when it runs here: why not otherwise; its address for the library and for curl.
  const std::string& s3rverError() const { return s3rverError_; }
  std::string s3rverEndpoint() const { return "s3.localhost:" + std::to_string(s3rverPort_); }
  std::string s3rverUrl(const std::string& key) const {
    return "http://127.0.0.1:" + std::to_string(s3rverPort_) + "/bench/" + key;
  }

  // Runs one process to its end; the library's in a mount namespace with the bench's hosts file.
  // The server's CPU is the fake's, or s3rver's.
  Run run(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool isLibrary,
          bool onS3rver = false) {
    Run r;
    if (argv.empty() || argv[0].empty()) {
      r.failure = "program not installed";
      return r;
    }
    auto serverCpu = [&] { return onS3rver && s3rver_ ? s3rver_->cpuSeconds() : store_.cpuSeconds(); };
    const double fakeBefore = serverCpu();
    const auto start = std::chrono::steady_clock::now();
    Child c = isLibrary ? spawnWithHosts(argv, env, hosts_) : spawn(argv, env);
    if (c.pid < 0) {
      r.failure = "cannot start " + argv[0];
      return r;
    }
    r.out = readAll(c);
    std::chrono::steady_clock::time_point end;
    const int code = waitChild(c, &r.peakRss, &r.cpu, &end);
    r.seconds = std::chrono::duration<double>(end - start).count();
    r.fakeCpu = serverCpu() - fakeBefore;
    if (const auto at = r.out.find("peak_rss="); at != std::string::npos) {
      r.peakRss = std::atoll(r.out.c_str() + at + 9);  // the program's own reading, taken at its end
      if (const auto from = r.out.find("start_rss="); from != std::string::npos)
        r.growth = r.peakRss - std::atoll(r.out.c_str() + from + 10);
    }
    if (const auto at = r.out.find("check_s="); at != std::string::npos) {
      r.seconds -= std::atof(r.out.c_str() + at + 8);  // the bench's own check of what was read
    }
    if (code != 0) {
      r.failure = argv[0] + " exited " + std::to_string(code) +
                  (code == 125 ? " (no mount namespace for the hosts file)" : "") + ": " + r.out.substr(0, 300);
    }
    return r;
  }

  // Response body bytes of the fake's GETs of `key` from journal line `from` on; and the line count.
  std::pair<int64_t, size_t> sentBytes(const std::string& key, size_t from) {
    std::string journal;
    runToEnd({which("curl"), "-sS", endpoint() + "/_fake/journal"}, &journal);
    std::istringstream lines(journal);
    std::string line;
    size_t n = 0;
    int64_t bytes = 0;
    const std::string prefix = "GET /" + key;
    while (std::getline(lines, line)) {
      if (n++ < from) continue;
      std::istringstream f(line);
      std::string method, target, status;
      int64_t body = 0;
      f >> method >> target >> status >> body;
      if (method == "GET" && (target == "/bench/" + key || target.rfind("/" + key, 0) == 0)) bytes += body;
    }
    return {bytes, n};
  }

 private:
  // Every thread of the server process on the CPUs of QVO_FRESH_SERVER_CPUS, when set.
  static void pinServer(pid_t pid) {
    const char* cpus = std::getenv("QVO_FRESH_SERVER_CPUS");
    std::string out;
    if (cpus != nullptr && *cpus != '\0' && pid > 0)
      runToEnd({which("taskset"), "-a", "-p", "-c", cpus, std::to_string(pid)}, &out);
  }

  // s3rver through its launcher (which ends it when its input closes), bucket "bench" made
  // anonymously and the 64 MiB object stored; s3rverError_ says why not when it cannot run.
  void startS3rver() {
    const std::string modules = program("QVO_S3RVER_MODULES", QVO_S3RVER_MODULES);
    if (which("node").empty() || !std::filesystem::exists(modules + "/s3rver")) {
      s3rverError_ = "s3rver is not installed (scripts/setup.sh)";
      return;
    }
    s3rver_ = std::make_unique<ServiceProcess>(
        std::vector<std::string>{which("node"), "--openssl-legacy-provider",
                                 program("QVO_S3RVER_LAUNCHER", QVO_S3RVER_LAUNCHER), dir_ + "/s3rver", "AK", "SECRET"},
        std::vector<std::string>{"NODE_PATH=" + modules}, true);
    const std::string& line = s3rver_->line();
    s3rverPort_ = line.rfind("port ", 0) == 0 ? std::atoi(line.c_str() + 5) : 0;
    std::string out;
    if (s3rverPort_ <= 0) {
      s3rverError_ = "s3rver did not start: " + line;
    } else if (runToEnd({which("curl"), "-sS", "-f", "-X", "PUT", "http://127.0.0.1:" + std::to_string(s3rverPort_) +
                                                                     "/bench"},
                        &out) != 0 ||
               runToEnd(curl({"-T", source("medium"), s3rverUrl("medium")}), &out) != 0) {
      s3rverError_ = "cannot store the object in s3rver: " + out;
    }
  }

  StoreProcess store_;
  std::string dir_;
  std::string hosts_;
  std::string error_;
  std::unique_ptr<ServiceProcess> s3rver_;
  int s3rverPort_ = 0;
  std::string s3rverError_;
};

Fresh& fresh() {
  static Fresh f;
  return f;
}

// The runs of each row by its name ("download.large.curl_null"), in round order, and why a row
// stopped when it did (its later rounds are not run).
struct RowRounds {
  std::vector<Run> runs;
  std::string failure;
};

std::map<std::string, RowRounds>& rowRounds() {
  static std::map<std::string, RowRounds> m;
  return m;
}

int64_t roundCount() { return envNumber("QVO_FRESH_ROUNDS", 5); }

// True the first time `what` is asked about.
bool firstTime(const std::string& what) {
  static std::set<std::string> seen;
  return seen.insert(what).second;
}

// Runs `count` rounds of the rows `group + "." + who` for each of `members`, once per group (the
// first of its rows to be reported runs them): round i runs each row still going by
// `once(who, round)`, in the order of `members` when i is even, the reverse when odd. A row that
// has failed, here or before, is not run again. Members whose ratio is a goal go next to each other.
template <typename F>
void interleave(const std::string& group, const std::vector<std::string>& members, int64_t count, F&& once) {
  if (!firstTime(group)) return;
  auto& all = rowRounds();
  const size_t n = members.size();
  for (int64_t round = 0; round < count; ++round) {
    for (size_t k = 0; k < n; ++k) {
      const std::string& who = members[round % 2 == 0 ? k : n - 1 - k];
      RowRounds& row = all[group + "." + who];
      if (!row.failure.empty()) continue;
      Run r = once(who, round);
      r.load = loadAverage();
      if (!r.failure.empty()) {
        row.failure = r.failure;
      } else {
        row.runs.push_back(std::move(r));
      }
    }
  }
}

// Row `name`'s figure: its median round by time with the highest peak memory and growth of all its
// rounds and the mean load average over them; false with the failure set in the state when it has none.
bool medianRow(benchmark::State& state, const std::string& name, Run* row) {
  const RowRounds& rr = rowRounds()[name];
  if (!rr.failure.empty() || rr.runs.empty()) {
    state.SkipWithError(rr.failure.empty() ? "no rounds ran" : rr.failure.c_str());
    return false;
  }
  std::vector<Run> runs = rr.runs;
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  *row = runs[runs.size() / 2];
  row->load = 0;
  for (const Run& r : runs) {
    row->peakRss = std::max(row->peakRss, r.peakRss);
    row->growth = std::max(row->growth, r.growth);
    row->load += r.load / static_cast<double>(runs.size());
  }
  return true;
}

void report(benchmark::State& state, const Run& row, double bytes) {
  state.SetIterationTime(row.seconds);
  state.counters["peak_rss_MB"] = static_cast<double>(row.peakRss) / 1e6;
  if (row.growth >= 0) {
    state.counters["growth_MB"] = static_cast<double>(row.growth) / 1e6;
  }
  state.counters["client_cpu_s"] = row.cpu;
  state.counters["load1"] = row.load;
  if (bytes > 0) {
    state.counters["MB_per_s"] = bytes / row.seconds / 1e6;
    state.counters["fake_cpu_s_per_GB"] = row.fakeCpu / (bytes / 1e9);
    state.counters["client_cpu_s_per_GB"] = row.cpu / (bytes / 1e9);
  }
}

// The download rows of `key`: the library's and its peers', in the order they run.
const std::vector<std::string>& downloaders(const std::string& key) {
  static const std::vector<std::string> large = {"library", "curl_file", "library_null", "curl_null"};
  static const std::vector<std::string> medium = {"curl_file", "library", "rclone", "library_null", "curl_null"};
  return key == "large" ? large : medium;
}

// Downloads of `key` into a file (or /dev/null), compared with the source afterwards; the row of `row_who`.
void download(benchmark::State& state, const std::string& key, const std::string& row_who) {
  Fresh& f = fresh();
  if (!f.error().empty()) return state.SkipWithError(f.error().c_str());
  auto once = [&](const std::string& who, int64_t) {
    const std::string target = f.dir() + "/" + key + "." + who;
    ::unlink(target.c_str());
    Run r;
    if (who == "library") {
      r = f.run(f.library({"get", "s3://bench/" + key, target}), {}, true);
    } else if (who == "library_null") {
      r = f.run(f.library({"get", "s3://bench/" + key, "/dev/null"}), {}, true);
    } else if (who == "curl_file") {
      r = f.run(f.curl({"-o", target, f.url(key)}), {}, false);
    } else if (who == "curl_null") {
      r = f.run(f.curl({"-o", "/dev/null", f.url(key)}), {}, false);
    } else if (who == "rclone") {
      r = f.run({which("rclone"), "copyto", "-q", "--ignore-times", "fake:bench/" + key, target}, f.rcloneEnv(), false);
    }
    if (r.failure.empty() && who != "curl_null" && who != "library_null") {
      r.failure = compareFiles(f.source(key), target);
    }
    ::unlink(target.c_str());
    return r;
  };
  Run row;
  for (auto _ : state) {
    interleave("download." + key, downloaders(key), roundCount(), once);
    if (!medianRow(state, "download." + key + "." + row_who, &row)) break;
    report(state, row, static_cast<double>(std::filesystem::file_size(f.source(key))));
  }
}

// Random 1 MiB ranges of `key`, the same for every reader.
std::vector<int64_t> preadOffsets(int64_t objectSize) {
  std::mt19937_64 rng(11);
  std::vector<int64_t> offsets(static_cast<size_t>(envNumber("QVO_FRESH_PREADS", 200)));
  for (auto& o : offsets) o = static_cast<int64_t>(rng() % static_cast<uint64_t>(objectSize - kPreadLength + 1));
  return offsets;
}

void preads(benchmark::State& state, const std::string& key, const std::string& row_who) {
  Fresh& f = fresh();
  if (!f.error().empty()) return state.SkipWithError(f.error().c_str());
  const std::string src = f.source(key);
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(src));
  const std::vector<int64_t> offsets = preadOffsets(size);
  const std::string offsetsFile = f.dir() + "/offsets." + key, curlConfig = f.dir() + "/curl." + key;
  {
    std::ofstream list(offsetsFile), config(curlConfig);
    for (size_t i = 0; i < offsets.size(); ++i) {
      list << offsets[i] << "\n";
      if (i > 0) config << "next\n";
      config << "url = \"" << f.url(key) << "\"\nrange = \"" << offsets[i] << "-" << offsets[i] + kPreadLength - 1
             << "\"\noutput = \"/dev/null\"\naws-sigv4 = \"aws:amz:us-east-1:s3\"\nuser = \"AK:SECRET\"\n"
             << "header = \"x-amz-content-sha256: UNSIGNED-PAYLOAD\"\nfail\n";
    }
  }
  auto once = [&](const std::string& who, int64_t) {
    const size_t from = f.sentBytes(key, 0).second;
    Run r = who == "library" ? f.run(f.library({"pread", "s3://bench/" + key, offsetsFile,
                                                std::to_string(kPreadLength)}),
                                     {}, true)
                             : f.run({which("curl"), "-sS", "-K", curlConfig}, {}, false);
    r.wire = static_cast<double>(f.sentBytes(key, from).first) / (static_cast<double>(offsets.size()) * kPreadLength);
    if (r.failure.empty() && who == "library") {
      // Each range the program read against the object's bytes.
      const auto at = r.out.find("sums=");
      std::istringstream sums(at == std::string::npos ? std::string() : r.out.substr(at + 5));
      int fd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
      std::string want(kPreadLength, '\0');
      std::string sum;
      for (size_t i = 0; i < offsets.size() && r.failure.empty(); ++i) {
        if (!std::getline(sums, sum, i + 1 < offsets.size() ? ',' : '\n') ||
            ::pread(fd, want.data(), want.size(), offsets[i]) != kPreadLength ||
            std::strtoull(sum.c_str(), nullptr, 16) != rangeDigest(want.data(), kPreadLength)) {
          r.failure = "range " + std::to_string(i) + " at " + std::to_string(offsets[i]) + " differs from the object";
        }
      }
      ::close(fd);
    }
    return r;
  };
  Run row;
  for (auto _ : state) {
    interleave("pread." + key, {"library", "curl"}, roundCount(), once);
    const std::string name = "pread." + key + "." + row_who;
    if (!medianRow(state, name, &row)) break;
    const double n = static_cast<double>(offsets.size());
    report(state, row, n * kPreadLength);  // the fake's CPU per GB it sent
    state.counters["preads_per_s"] = n / row.seconds;
    state.counters["wire_vs_asked"] = row.wire;
  }
}

void upload(benchmark::State& state, const std::string& row_who) {
  Fresh& f = fresh();
  if (!f.error().empty()) return state.SkipWithError(f.error().c_str());
  const std::string src = f.source("large");
  auto once = [&](const std::string& who, int64_t round) {
    const std::string key = "up-" + who;
    // Outside the clock: the fake takes the upload into the buffers the previous one left.
    std::string out;
    runToEnd(f.curl({"-X", "DELETE", f.url(key)}), &out);
    Run r;
    if (who == "library") {
      r = f.run(f.library({"put", src, "s3://bench/" + key}), {}, true);
      if (r.failure.empty() && round == 0) {
        const std::string back = f.dir() + "/up.back";
        Run check = f.run(f.library({"get", "s3://bench/" + key, back}), {}, true);
        r.failure = check.failure.empty() ? compareFiles(src, back) : "read back: " + check.failure;
        ::unlink(back.c_str());
      }
    } else if (who == "awscli") {
      r = f.run({which("aws"), "s3", "cp", "--only-show-errors", src, "s3://bench/" + key, "--endpoint-url",
                 f.endpoint()},
                f.awsEnv(), false);
    } else if (who == "rclone") {
      r = f.run({which("rclone"), "copyto", "-q", "--ignore-times", src, "fake:bench/" + key}, f.rcloneEnv(), false);
    }
    return r;
  };
  const std::vector<std::string> uploaders = {"awscli", "library", "rclone"};
  Run row;
  for (auto _ : state) {
    // A warm-up round per row, not counted, checks the upload and leaves the fake its buffers.
    if (firstTime("upload warm-up")) {
      for (const std::string& who : uploaders) {
        if (Run warm = once(who, 0); !warm.failure.empty()) rowRounds()["upload." + who].failure = warm.failure;
      }
    }
    interleave("upload", uploaders, roundCount(),
               [&](const std::string& who, int64_t round) { return once(who, round + 1); });
    if (!medianRow(state, "upload." + row_who, &row)) break;
    report(state, row, static_cast<double>(largeSize()));
  }
}

// `way` "down" or "up", `who` "library" or "curl", each from or to a file.
void s3rver(benchmark::State& state, const std::string& way, const std::string& row_who) {
  Fresh& f = fresh();
  if (!f.error().empty()) return state.SkipWithError(f.error().c_str());
  if (!f.s3rverError().empty()) return state.SkipWithError(f.s3rverError().c_str());
  const std::string src = f.source("medium");
  auto once = [&](const std::string& who, int64_t) {
    const std::string target = f.dir() + "/s3rver." + who;
    const std::string key = way == "down" ? "medium" : "up-" + who;
    ::unlink(target.c_str());
    Run r;
    if (way == "down") {
      r = who == "library" ? f.run(f.libraryAt(f.s3rverEndpoint(), {"get", "s3://bench/" + key, target}), {}, true, true)
                           : f.run(f.curl({"-o", target, f.s3rverUrl(key)}), {}, false, true);
      if (r.failure.empty()) r.failure = compareFiles(src, target);
    } else {
      r = who == "library" ? f.run(f.libraryAt(f.s3rverEndpoint(), {"put", src, "s3://bench/" + key}), {}, true, true)
                           : f.run(f.curl({"-T", src, f.s3rverUrl(key)}), {}, false, true);
    }
    ::unlink(target.c_str());
    return r;
  };
  Run row;
  for (auto _ : state) {
    interleave("s3rver." + way, {"library", "curl"}, roundCount(), once);
    if (!medianRow(state, "s3rver." + way + "." + row_who, &row)) break;
    report(state, row, static_cast<double>(std::filesystem::file_size(src)));
  }
}

void startup(benchmark::State& state, const std::string& row_who) {
  Fresh& f = fresh();
  if (!f.error().empty()) return state.SkipWithError(f.error().c_str());
  auto once = [&](const std::string& who, int64_t) {
    return who == "library" ? f.run(f.library({"stat", "s3://bench/small"}), {}, true)
                            : f.run(f.curl({"-I", "-o", "/dev/null", f.url("small")}), {}, false);
  };
  Run row;
  for (auto _ : state) {
    interleave("startup", {"library", "curl"}, envNumber("QVO_FRESH_STARTS", 10), once);
    if (!medianRow(state, "startup." + row_who, &row)) break;
    report(state, row, 0);
    if (row_who == "library") {
      // The program's own split: store creation and init, then the status call.
      const auto s = row.out.find("start_s="), o = row.out.find("op_s=");
      if (s != std::string::npos) state.counters["store_start_s"] = std::atof(row.out.c_str() + s + 8);
      if (o != std::string::npos) state.counters["status_call_s"] = std::atof(row.out.c_str() + o + 5);
    }
  }
}

// A goal's figure in round i of its rows, when the rows it needs ran that round.
using RoundFigure = std::optional<double> (*)(size_t);

// Round i of row `name`, when it ran.
const Run* roundOf(const std::string& name, size_t i) {
  const auto& runs = rowRounds()[name].runs;
  return i < runs.size() ? &runs[i] : nullptr;
}

// The peer's time over the library's in the same round (higher is better), or the library's over
// the peer's when `lower` (a goal the library meets by taking less time).
template <const char* kLibrary, const char* kPeer, bool kLower = false>
std::optional<double> pairRatio(size_t i) {
  const Run *lib = roundOf(kLibrary, i), *peer = roundOf(kPeer, i);
  if (lib == nullptr || peer == nullptr || lib->seconds <= 0 || peer->seconds <= 0) return std::nullopt;
  return kLower ? lib->seconds / peer->seconds : peer->seconds / lib->seconds;
}

// A goal over its rounds: the median of the pairs' ratios, the lowest and the highest, how many.
void goal(benchmark::State& state, RoundFigure figure) {
  for (auto _ : state) {
  }
  size_t rounds = 0;
  for (const auto& [name, row] : rowRounds()) rounds = std::max(rounds, row.runs.size());
  std::vector<double> values;
  for (size_t i = 0; i < rounds; ++i) {
    if (auto v = figure(i)) values.push_back(*v);
  }
  state.counters["load1"] = loadAverage();
  if (values.empty()) return state.SkipWithError("no pairs: a row it needs failed or did not run");
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  state.counters["median"] = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  state.counters["min"] = values.front();
  state.counters["max"] = values.back();
  state.counters["pairs"] = static_cast<double>(n);
}

// Row names the goals pair.
constexpr char kDlLarge[] = "download.large.library", kDlLargeFile[] = "download.large.curl_file",
               kDlLargeNull[] = "download.large.library_null", kDlLargeCurlNull[] = "download.large.curl_null",
               kDlMedium[] = "download.medium.library", kDlMediumFile[] = "download.medium.curl_file",
               kDlMediumRclone[] = "download.medium.rclone", kDlMediumNull[] = "download.medium.library_null",
               kDlMediumCurlNull[] = "download.medium.curl_null", kPrSmall[] = "pread.small.library",
               kPrSmallCurl[] = "pread.small.curl", kPrMedium[] = "pread.medium.library",
               kPrMediumCurl[] = "pread.medium.curl", kPrLarge[] = "pread.large.library",
               kPrLargeCurl[] = "pread.large.curl", kUp[] = "upload.library", kUpAws[] = "upload.awscli",
               kUpRclone[] = "upload.rclone", kS3Down[] = "s3rver.down.library", kS3DownCurl[] = "s3rver.down.curl",
               kS3Up[] = "s3rver.up.library", kS3UpCurl[] = "s3rver.up.curl", kStart[] = "startup.library",
               kStartCurl[] = "startup.curl";

// The largest growth of the library's download rows in round i, in MiB.
std::optional<double> downloadGrowth(size_t i) {
  std::optional<double> most;
  for (const char* name : {kDlLarge, kDlLargeNull, kDlMedium, kDlMediumNull}) {
    if (const Run* r = roundOf(name, i); r != nullptr && r->growth >= 0)
      most = std::max(most.value_or(0.0), static_cast<double>(r->growth) / kMiB);
  }
  return most;
}

template <const char* kRow>
std::optional<double> wire(size_t i) {
  const Run* r = roundOf(kRow, i);
  return r != nullptr ? std::optional<double>(r->wire) : std::nullopt;
}

// The fake's CPU over the library's over one upload.
std::optional<double> uploadFakeCpu(size_t i) {
  const Run* r = roundOf(kUp, i);
  return r != nullptr && r->cpu > 0 ? std::optional<double>(r->fakeCpu / r->cpu) : std::nullopt;
}

#define FRESH_ROW(name, ...) \
  BENCHMARK_CAPTURE(name, __VA_ARGS__)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)

FRESH_ROW(download, Download_1GiB_library, "large", "library");
FRESH_ROW(download, Download_1GiB_curl_file, "large", "curl_file");
FRESH_ROW(download, Download_1GiB_library_null, "large", "library_null");
FRESH_ROW(download, Download_1GiB_curl_null, "large", "curl_null");
FRESH_ROW(download, Download_64MiB_library, "medium", "library");
FRESH_ROW(download, Download_64MiB_rclone, "medium", "rclone");
FRESH_ROW(download, Download_64MiB_curl_file, "medium", "curl_file");
FRESH_ROW(download, Download_64MiB_library_null, "medium", "library_null");
FRESH_ROW(download, Download_64MiB_curl_null, "medium", "curl_null");
FRESH_ROW(preads, Pread_8MiB_library, "small", "library");
FRESH_ROW(preads, Pread_8MiB_curl, "small", "curl");
FRESH_ROW(preads, Pread_64MiB_library, "medium", "library");
FRESH_ROW(preads, Pread_64MiB_curl, "medium", "curl");
FRESH_ROW(preads, Pread_1GiB_library, "large", "library");
FRESH_ROW(preads, Pread_1GiB_curl, "large", "curl");
FRESH_ROW(s3rver, S3rver_64MiB_down_library, "down", "library");
FRESH_ROW(s3rver, S3rver_64MiB_down_curl, "down", "curl");
FRESH_ROW(s3rver, S3rver_64MiB_up_library, "up", "library");
FRESH_ROW(s3rver, S3rver_64MiB_up_curl, "up", "curl");
FRESH_ROW(upload, Upload_1GiB_library, "library");
FRESH_ROW(upload, Upload_1GiB_awscli, "awscli");
FRESH_ROW(upload, Upload_1GiB_rclone, "rclone");
FRESH_ROW(startup, Startup_library, "library");
FRESH_ROW(startup, Startup_curl_head, "curl");
// Each goal after the rows: higher is better for all but growth, wire, the fake's CPU and startup.
const bool kGoals = [] {
  const std::pair<const char*, RoundFigure> goals[] = {
      {"dl_1GiB_vs_curl_file(>=1)", pairRatio<kDlLarge, kDlLargeFile>},
      {"dl_1GiB_null_vs_curl_null(>=1)", pairRatio<kDlLargeNull, kDlLargeCurlNull>},
      {"dl_64MiB_null_vs_curl_null(>=1)", pairRatio<kDlMediumNull, kDlMediumCurlNull>},
      {"dl_64MiB_vs_curl_file", pairRatio<kDlMedium, kDlMediumFile>},
      {"dl_64MiB_vs_rclone(>=1)", pairRatio<kDlMedium, kDlMediumRclone>},
      {"dl_growth_MiB(<=64)", downloadGrowth},
      {"pread_8MiB_vs_curl(>=1)", pairRatio<kPrSmall, kPrSmallCurl>},
      {"pread_64MiB_vs_curl(>=1)", pairRatio<kPrMedium, kPrMediumCurl>},
      {"pread_1GiB_vs_curl(>=1)", pairRatio<kPrLarge, kPrLargeCurl>},
      {"pread_8MiB_wire(<=1.25)", wire<kPrSmall>},
      {"pread_1GiB_wire(<=1.25)", wire<kPrLarge>},
      {"up_vs_awscli(>=1.5)", pairRatio<kUp, kUpAws>},
      {"up_vs_rclone(>=1.2)", pairRatio<kUp, kUpRclone>},
      {"up_fake_cpu_vs_client(<1)", uploadFakeCpu},
      {"s3rver_down_vs_curl(>=1)", pairRatio<kS3Down, kS3DownCurl>},
      {"s3rver_up_vs_curl(>=1)", pairRatio<kS3Up, kS3UpCurl>},
      {"startup_vs_curl_head(<=2)", pairRatio<kStart, kStartCurl, true>},
  };
  for (const auto& [name, figure] : goals) {
    benchmark::RegisterBenchmark((std::string("Ratios/") + name).c_str(), goal, figure)->Iterations(1);
  }
  return true;
}();

}  // namespace
