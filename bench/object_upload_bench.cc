// Upload of one large local file to the fake object store (S3 dialect, run as a process of its own
// on loopback) by the library, by `aws s3 cp` and by rclone, in the same run and to the same store.
// Each reports bytes per second, its ratio to the library and its peak resident memory (the
// library's: this process's growth during its upload; the others': their own peak).
//
// The library goes through its C interface as an application does: a store on "s3://bench/", a
// stream opened with create, overwrite and write-only, the file read in 8 MiB pieces and written
// with qvo_write, then qvo_close; the clock covers open to close. The bench sets only what it must
// to reach the fake: its endpoint, its keys and region, plain HTTP (the fake has no TLS, and the
// other clients are told the same), and no temporary-data cleaner. Everything else (blocklet size
// and staging, part-upload concurrency, metrics) stays at the library's defaults. After the clock
// stops the object's size and bytes are checked against the file through the C interface.
//
//   QVO_UPLOAD_BENCH_MB   file size in MiB (1024)
//   QVO_FAKE_OBJECT_STORE path of qvo_fake_object_store (set by the build)
//
// The library addresses the bucket by virtual host, "bench.localhost", which the bench maps to the
// fake's port on 127.0.0.1 (as curl's --connect-to would); the other clients use path style.
//
// The S3 file store (cache/common) moves the same file up and down beside rclone with the same
// chunk size and concurrency (run them together: --benchmark_filter='S3Store|Rclone'):
// - up: initUpload, 16 MiB parts uploaded from part files (the store sends the first n bytes of a
//   named file; the file is split into part files before the clock starts) by 4 threads at once,
//   then completeUpload; rclone copyto with --s3-chunk-size 16M --s3-upload-concurrency 4;
// - down: 4 input streams of the store reading 8 MiB ranges (positional readFully) taken in turn
//   from a shared counter, each written to a local file; rclone copyto with 4 multi-thread streams
//   (rclone splits the object into 4 equal sections and has no range size to set).
// Both downloads are compared with the source file after the clock stops. The fake keeps a
// completed upload as its parts and joins them on the first read that spans parts; each download
// reads its object whole once (curl, to /dev/null) before its clock starts, so neither pays that.
//
// Each upload row deletes its object after it is measured, so that the fake receives the next
// row's upload into memory it already holds (the first row's upload into fresh memory; run with
// --benchmark_repetitions=2 to see every row warm).
//
// A client that is missing (aws, rclone, curl) is skipped with a message. curl also PUTs the file
// whole and in parallel parts, to show what the store itself takes on one and on many connections:
// one body is bounded by the store's MD5 of it (the ETag clients may check), which one core digests
// at about 680 MB/s; parts on parallel connections are digested in parallel.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "bench_store.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_object_records.h"
#include "filestore/qvfsx_file_store_conf.h"
#include "filestore/qvfsx_object_stores.h"
#include "format/qvfsx_path.h"
#include "qvo_api.h"

extern char** environ;

namespace {

using namespace qvo_bench;

// Pieces the file is read and written in.
constexpr int64_t kPiece = 8 << 20;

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


struct BenchSetup {
  BenchSetup() : store(program("QVO_FAKE_OBJECT_STORE", QVO_FAKE_OBJECT_STORE_PATH)) {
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

// The uploaded object is what the file holds: its size, then its bytes read back through the C
// interface. Empty when it is, else what differs.
std::string checkUploaded(qvo_store_t store, qvo_handle_ctx_t ctx, const std::string& uri, const std::string& file) {
  const int64_t total = benchBytes();
  qvo_file_status_t st = qvo_getFileStatus(ctx, uri.c_str(), nullptr);
  if (st == nullptr) return "no object at " + uri;
  const int64_t size = qvo_getFileStatusSize(st);
  qvo_freeFileStatus(st);
  if (size != total) return "object of " + std::to_string(size) + " bytes, expected " + std::to_string(total);
  qvo_io_context_t io = qvo_open(ctx, uri.c_str(), QVO_OPEN_READ_ONLY, 0, nullptr);
  if (io == nullptr) return "cannot open " + uri + " to check it";
  qvo_handle_ctx_t in = qvo_createHandleCtx2(store, io);
  qvo_freeIOContext(io);
  std::string got(kPiece, '\0'), want(kPiece, '\0');
  std::string why;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  for (int64_t off = 0; off < total && why.empty();) {
    const int64_t n = std::min<int64_t>(kPiece, total - off);
    if (qvo_readFully(in, got.data(), n, nullptr) != n) {
      why = "short read of the object at " + std::to_string(off);
    } else if (::pread(fd, want.data(), static_cast<size_t>(n), off) != n || std::memcmp(got.data(), want.data(), static_cast<size_t>(n)) != 0) {
      why = "object differs from the file in the piece at " + std::to_string(off);
    }
    off += n;
  }
  ::close(fd);
  qvo_close(in, nullptr);
  qvo_freeHandleCtx(in);
  return why;
}

// One store of the library for every round, made through the C interface as an application would.
BenchStore& libraryStore(int port) {
  const std::map<std::string, std::string> settings = {
      // The fake on loopback; "bench.localhost" leads to it (BenchSetup).
      {"fs.s3.endpoint", "localhost:" + std::to_string(port)},
      // The store's keys and the one region it takes, which the other clients sign for too.
      {"fs.s3.accessKeyId", "AK"},
      {"fs.s3.accessKeySecret", "SECRET"},
      {"fs.s3.region", "us-east-1"},
      // The fake speaks plain HTTP, as awscli and rclone are told to.
      {"fs.qvo.https.enable", "false"},
      // No temporary-data cleaner (housekeeping off the data path); metrics at their default.
      {"fs.qvo.tmp.data.cleaner.enable", "false"},
  };
  static BenchStore lib("s3://bench/", settings);
  return lib;
}

void BM_LibraryUpload(benchmark::State& state) {
  auto& s = setup();
  if (s.store.port() == 0) return state.SkipWithError("the fake object store did not start");
  BenchStore& lib = libraryStore(s.store.port());
  if (!lib.ok()) return state.SkipWithError(("the store did not start: " + BenchStore::status(lib.ctx())).c_str());
  std::string buffer(kPiece, '\0');
  static int run = 0;
  for (auto _ : state) {
    const std::string uri = "s3://bench/library-" + std::to_string(run++);
    const int64_t baseRss = currentRss();
    const double storeCpu = s.store.cpuSeconds();
    const double selfCpu = selfCpuSeconds();
    resetPeakRss();
    auto start = std::chrono::steady_clock::now();
    qvo_io_context_t io = qvo_open(lib.ctx(), uri.c_str(), QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY,
                                   0644, nullptr);
    if (io == nullptr) return state.SkipWithError(("open failed: " + BenchStore::status(lib.ctx())).c_str());
    qvo_handle_ctx_t out = qvo_createHandleCtx2(lib.store(), io);
    qvo_freeIOContext(io);
    std::string failed;
    int fd = ::open(s.file.c_str(), O_RDONLY | O_CLOEXEC);
    for (int64_t off = 0;;) {
      ssize_t got = ::pread(fd, buffer.data(), buffer.size(), off);
      if (got <= 0) break;
      if (qvo_write(out, buffer.data(), got, nullptr) != got) {
        failed = "write failed: " + BenchStore::status(out);
        break;
      }
      off += got;
    }
    ::close(fd);
    if (!qvo_close(out, nullptr) && failed.empty()) failed = "close failed: " + BenchStore::status(out);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int64_t rss = peakRss() - baseRss;
    const double cpu = selfCpuSeconds() - selfCpu, store = s.store.cpuSeconds() - storeCpu;
    qvo_freeHandleCtx(out);
    if (!failed.empty()) return state.SkipWithError(failed.c_str());
    if (std::string why = checkUploaded(lib.store(), lib.ctx(), uri, s.file); !why.empty())
      return state.SkipWithError(why.c_str());
    qvo_remove(lib.ctx(), uri.c_str(), false, nullptr);
    state.SetIterationTime(seconds);
    s.libraryBytesPerSecond = static_cast<double>(benchBytes()) / seconds;
    report(state, seconds, rss, store, cpu);
  }
}

std::vector<std::string> curlArgs(const std::string& curl, std::vector<std::string> more);

// Deletes an uploaded object (outside the clock), so that the fake receives the next upload into
// the memory this one held rather than memory it has never touched.
void deleteObject(int port, const std::string& key) {
  const std::string curl = which("curl");
  std::string out;
  if (!curl.empty())
    runToEnd(curlArgs(curl, {"-X", "DELETE", "http://127.0.0.1:" + std::to_string(port) + "/bench/" + key}), &out);
}

// `uploadedKey`, when given, is deleted after each run.
void runClient(benchmark::State& state, const std::string& program, std::vector<std::string> argv,
               std::vector<std::string> env, const std::string& uploadedKey = {}) {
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
    const double storeUsed = s.store.cpuSeconds() - storeCpu;
    if (!uploadedKey.empty()) deleteObject(s.store.port(), uploadedKey);
    state.SetIterationTime(seconds);
    report(state, seconds, rss, storeUsed, cpu);
  }
}

void BM_AwsCliUpload(benchmark::State& state) {
  auto& s = setup();
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(s.store.port());
  runClient(state, "aws",
            {"s3", "cp", "--only-show-errors", s.file, "s3://bench/awscli", "--endpoint-url", endpoint},
            {"AWS_ACCESS_KEY_ID=AK", "AWS_SECRET_ACCESS_KEY=SECRET", "AWS_DEFAULT_REGION=us-east-1",
             "AWS_CONFIG_FILE=/dev/null", "AWS_SHARED_CREDENTIALS_FILE=/dev/null"},
            "awscli");
}

void BM_RcloneUpload(benchmark::State& state) {
  auto& s = setup();
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(s.store.port());
  runClient(state, "rclone", {"copyto", "-q", "--ignore-times", s.file, "fake:bench/rclone"},
            {"RCLONE_CONFIG=/dev/null", "RCLONE_CONFIG_FAKE_TYPE=s3", "RCLONE_CONFIG_FAKE_PROVIDER=Other",
             "RCLONE_CONFIG_FAKE_ACCESS_KEY_ID=AK", "RCLONE_CONFIG_FAKE_SECRET_ACCESS_KEY=SECRET",
             "RCLONE_CONFIG_FAKE_ENDPOINT=" + endpoint, "RCLONE_CONFIG_FAKE_FORCE_PATH_STYLE=true"},
            "rclone");
}

// curl signs with version 4 for the store's region; the payload is declared unsigned, so the store
// takes the MD5 of the body (its ETag) but no SHA-256 of it.
std::vector<std::string> curlArgs(const std::string& curl, std::vector<std::string> more) {
  std::vector<std::string> argv = {curl, "-sS", "-f", "--aws-sigv4", "aws:amz:us-east-1:s3", "-u", "AK:SECRET",
                                   "-H", "x-amz-content-sha256: UNSIGNED-PAYLOAD"};
  argv.insert(argv.end(), more.begin(), more.end());
  return argv;
}

// One PUT of the whole file by curl: what the store takes on one connection.
void BM_CurlPut(benchmark::State& state) {
  auto& s = setup();
  if (s.store.port() == 0) return state.SkipWithError("the fake object store did not start");
  const std::string url = "http://127.0.0.1:" + std::to_string(s.store.port()) + "/bench/curl";
  runClient(state, "curl", {"-sS", "-f", "--aws-sigv4", "aws:amz:us-east-1:s3", "-u", "AK:SECRET", "-H",
                            "x-amz-content-sha256: UNSIGNED-PAYLOAD", "-T", s.file, url}, {}, "curl");
}

// The file cut into parts of partSize bytes, each a file of its own named "<name><n>" (curl and the
// S3 file store upload parts from whole files or their first n bytes); empty when one cannot be written.
std::vector<std::string> partFilesOf(const BenchSetup& s, int64_t partSize, const std::string& name) {
  std::vector<std::string> files;
  const int64_t total = benchBytes();
  int in = ::open(s.file.c_str(), O_RDONLY | O_CLOEXEC);
  std::string buf(static_cast<size_t>(partSize), '\0');
  for (int64_t off = 0; off < total; off += partSize) {
    const int64_t n = std::min(partSize, total - off);
    files.push_back(s.dir + "/" + name + std::to_string(files.size() + 1));
    int out = ::open(files.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool ok = ::pread(in, buf.data(), static_cast<size_t>(n), off) == n &&
                    ::write(out, buf.data(), static_cast<size_t>(n)) == n;
    ::close(out);
    if (!ok) {
      files.clear();
      break;
    }
  }
  ::close(in);
  return files;
}

// A multipart upload of the file in kParallelParts parts, each PUT by a curl of its own at once:
// what the store takes on parallel connections.
constexpr int kParallelParts = 8;

void BM_CurlParallelParts(benchmark::State& state) {
  auto& s = setup();
  if (s.store.port() == 0) return state.SkipWithError("the fake object store did not start");
  const std::string curl = which("curl");
  if (curl.empty()) return state.SkipWithError("curl is not installed");
  const int64_t partSize = (benchBytes() + kParallelParts - 1) / kParallelParts;
  const std::vector<std::string> partFiles = partFilesOf(s, partSize, "part");
  if (partFiles.empty()) return state.SkipWithError("cannot write the part files");
  const std::string url = "http://127.0.0.1:" + std::to_string(s.store.port()) + "/bench/curl-parts";
  auto element = [](const std::string& xml, const std::string& name) {
    auto a = xml.find("<" + name + ">"), b = xml.find("</" + name + ">");
    return a == std::string::npos || b == std::string::npos ? std::string()
                                                            : xml.substr(a + name.size() + 2, b - a - name.size() - 2);
  };
  for (auto _ : state) {
    const double storeCpu = s.store.cpuSeconds();
    auto start = std::chrono::steady_clock::now();
    std::string initiated;
    if (runToEnd(curlArgs(curl, {"-X", "POST", url + "?uploads="}), &initiated) != 0)
      return state.SkipWithError(("initiate failed: " + initiated.substr(0, 400)).c_str());
    const std::string uploadId = element(initiated, "UploadId");
    std::vector<Child> children;
    for (size_t i = 0; i < partFiles.size(); ++i) {
      children.push_back(spawn(curlArgs(curl, {"-D", "-", "-o", "/dev/null", "-T", partFiles[i],
                                               url + "?partNumber=" + std::to_string(i + 1) + "&uploadId=" + uploadId}),
                               {}));
    }
    std::string completeXml = "<CompleteMultipartUpload>";
    int64_t rss = 0;
    double cpu = 0;
    std::string failed;
    for (size_t i = 0; i < children.size(); ++i) {
      std::string head;
      char buf[4096];
      for (ssize_t n; (n = ::read(children[i].out, buf, sizeof(buf))) > 0;) head.append(buf, static_cast<size_t>(n));
      int64_t childRss = 0;
      double childCpu = 0;
      if (waitChild(children[i], &childRss, &childCpu) != 0) failed = "part " + std::to_string(i + 1) + " failed";
      rss += childRss;
      cpu += childCpu;
      std::string etag;
      for (std::istringstream lines(head); std::getline(lines, etag);) {
        if (strncasecmp(etag.c_str(), "etag:", 5) == 0) break;
      }
      etag = etag.size() > 5 ? etag.substr(5) : std::string();
      etag.erase(std::remove_if(etag.begin(), etag.end(), [](char c) { return c == ' ' || c == '\r'; }), etag.end());
      completeXml += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" + etag + "</ETag></Part>";
    }
    completeXml += "</CompleteMultipartUpload>";
    if (!failed.empty()) return state.SkipWithError(failed.c_str());
    std::string completed;
    if (runToEnd(curlArgs(curl, {"-X", "POST", "--data-binary", completeXml, url + "?uploadId=" + uploadId}),
                 &completed) != 0 ||
        completed.find("<ETag>") == std::string::npos)
      return state.SkipWithError(("complete failed: " + completed.substr(0, 400)).c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    report(state, seconds, rss, s.store.cpuSeconds() - storeCpu, cpu);
  }
  for (const auto& f : partFiles) ::unlink(f.c_str());
}

std::string ctxError(const std::shared_ptr<QvoHandleCtx>& ctx) {
  if (ctx == nullptr) return "no context";
  return std::to_string(ctx->getErrCode()) + " " + (ctx->getErrMsg() ? *ctx->getErrMsg() : std::string());
}

// The S3 file store of the cache library on the fake, with the keys and region the clients use.
std::shared_ptr<QvfsxS3FileStore> s3FileStore(int port, std::string* why) {
  auto conf = std::make_shared<QvfsxFileStoreConf>();
  conf->setKv({{"vozedevo.s3.endpoint", "localhost:" + std::to_string(port)},
               {"vozedevo.s3.accessKeyId", "AK"},
               {"vozedevo.s3.accessKeySecret", "SECRET"},
               {"vozedevo.s3.region", "us-east-1"},
               {"vozedevo.qvo.https.enable", "false"},
               {"vozedevo.qvo.tmp.data.cleaner.enable", "false"}});
  auto store = std::make_shared<QvfsxS3FileStore>(std::make_shared<std::string>("s3://bench"));
  std::shared_ptr<QvoHandleCtx> ctx;
  store->init(ctx, conf);
  if (ctx == nullptr || !ctx->isOk()) {
    *why = "the S3 file store did not start: " + ctxError(ctx);
    return nullptr;
  }
  return store;
}

constexpr int64_t kUploadPart = 16 << 20;
constexpr int64_t kReadRange = 8 << 20;
constexpr int kInFlight = 4;



// Empty when the two files hold the same bytes, else what differs.
std::string compareFiles(const std::string& a, const std::string& b) {
  int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC), fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  std::string x(kPiece, '\0'), y(kPiece, '\0'), why;
  for (int64_t off = 0;; off += kPiece) {
    const ssize_t n = ::pread(fa, x.data(), x.size(), off), m = ::pread(fb, y.data(), y.size(), off);
    if (n != m || (n > 0 && std::memcmp(x.data(), y.data(), static_cast<size_t>(n)) != 0)) {
      why = "downloaded file differs from the source at " + std::to_string(off);
      break;
    }
    if (n <= 0) break;
  }
  ::close(fa);
  ::close(fb);
  return why;
}

// One whole GET of the object by curl, its bytes dropped: the fake joins a completed upload's parts.
void readOnceWhole(int port, const std::string& key) {
  const std::string curl = which("curl");
  std::string out;
  if (!curl.empty()) {
    runToEnd(curlArgs(curl, {"-o", "/dev/null", "http://127.0.0.1:" + std::to_string(port) + "/bench/" + key}), &out);
  }
}

// The S3 file store uploads "s3://bench/store-up" in 16 MiB parts from files, 4 in flight.
void BM_S3StoreUpload(benchmark::State& state) {
  auto& s = setup();
  if (s.store.port() == 0) return state.SkipWithError("the fake object store did not start");
  std::string why;
  auto store = s3FileStore(s.store.port(), &why);
  if (!store) return state.SkipWithError(why.c_str());
  const auto parts = partFilesOf(s, kUploadPart, "storepart");
  if (parts.empty()) return state.SkipWithError("cannot write the part files");
  auto path = std::make_shared<QvfsxPath>(std::make_shared<std::string>("s3://bench/store-up"));
  for (auto _ : state) {
    const double storeCpu = s.store.cpuSeconds();
    const double selfCpu = selfCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    std::shared_ptr<QvoHandleCtx> ctx;
    std::shared_ptr<std::string> uploadId;
    store->initUpload(ctx, path, std::make_shared<InitUploadOptions>(uploadId));
    if (!ctx->isOk() || uploadId == nullptr) return state.SkipWithError(("initUpload: " + ctxError(ctx)).c_str());
    std::vector<std::shared_ptr<std::string>> etags(parts.size());
    std::vector<std::string> failures(kInFlight);
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kInFlight; ++w) {
      workers.emplace_back([&, w] {
        for (size_t i; (i = next.fetch_add(1)) < parts.size() && failures[w].empty();) {
          auto o = std::make_shared<UploadPartOptions>(etags[i]);
          o->uploadId = uploadId;
          o->partNumber = static_cast<int32_t>(i + 1);
          o->localFile = std::make_shared<std::string>(parts[i]);
          o->length = std::min(kUploadPart, benchBytes() - static_cast<int64_t>(i) * kUploadPart);
          std::shared_ptr<QvoHandleCtx> partCtx;
          store->uploadPart(partCtx, path, o);
          if (!partCtx->isOk()) failures[w] = "part " + std::to_string(i + 1) + ": " + ctxError(partCtx);
        }
      });
    }
    for (auto& t : workers) t.join();
    for (const auto& f : failures) {
      if (!f.empty()) return state.SkipWithError(f.c_str());
    }
    auto list = std::make_shared<QvoObjectPartInfoList>();
    for (size_t i = 0; i < parts.size(); ++i) {
      list->push_back(std::make_shared<QvoObjectPartInfo>(
          static_cast<int32_t>(i + 1), std::min(kUploadPart, benchBytes() - static_cast<int64_t>(i) * kUploadPart),
          etags[i]));
    }
    auto complete = std::make_shared<CompleteUploadOptions>();
    complete->uploadId = uploadId;
    complete->parts = list;
    store->completeUpload(ctx, path, complete);
    if (!ctx->isOk()) return state.SkipWithError(("completeUpload: " + ctxError(ctx)).c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = selfCpuSeconds() - selfCpu, storeUsed = s.store.cpuSeconds() - storeCpu;
    state.SetIterationTime(seconds);
    report(state, seconds, 0, storeUsed, cpu);
  }
  for (const auto& f : parts) ::unlink(f.c_str());
}

// The S3 file store reads "s3://bench/store-up" back into a local file: 4 input streams, 8 MiB
// ranges taken in turn.
void BM_S3StoreDownload(benchmark::State& state) {
  auto& s = setup();
  if (s.store.port() == 0) return state.SkipWithError("the fake object store did not start");
  std::string why;
  auto store = s3FileStore(s.store.port(), &why);
  if (!store) return state.SkipWithError(why.c_str());
  auto path = std::make_shared<QvfsxPath>(std::make_shared<std::string>("s3://bench/store-up"));
  const std::string target = s.dir + "/store-down.bin";
  const int64_t total = benchBytes();
  readOnceWhole(s.store.port(), "store-up");
  for (auto _ : state) {
    const double storeCpu = s.store.cpuSeconds();
    const double selfCpu = selfCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> failures(kInFlight);
    std::atomic<int64_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kInFlight; ++w) {
      workers.emplace_back([&, w] {
        std::shared_ptr<QvoHandleCtx> ctx;
        QvfsxFileStore::InputStreamPtr in;
        store->open(ctx, path, in, std::make_shared<OpenOptions>());
        if (!ctx->isOk()) {
          failures[w] = "open: " + ctxError(ctx);
          return;
        }
        std::string buf(kReadRange, '\0');
        for (int64_t off; (off = next.fetch_add(kReadRange)) < total;) {
          const int64_t n = std::min(kReadRange, total - off);
          in->readFully(ctx, off, buf.data(), n);
          if (!ctx->isOk() || ::pwrite(fd, buf.data(), static_cast<size_t>(n), off) != n) {
            failures[w] = "range at " + std::to_string(off) + ": " + ctxError(ctx);
            break;
          }
        }
        in->close(ctx);
      });
    }
    for (auto& t : workers) t.join();
    ::close(fd);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = selfCpuSeconds() - selfCpu, storeUsed = s.store.cpuSeconds() - storeCpu;
    for (const auto& f : failures) {
      if (!f.empty()) return state.SkipWithError(f.c_str());
    }
    if (std::string diff = compareFiles(s.file, target); !diff.empty()) return state.SkipWithError(diff.c_str());
    ::unlink(target.c_str());
    state.SetIterationTime(seconds);
    report(state, seconds, 0, storeUsed, cpu);
  }
}

std::vector<std::string> rcloneEnv(int port) {
  return {"RCLONE_CONFIG=/dev/null", "RCLONE_CONFIG_FAKE_TYPE=s3", "RCLONE_CONFIG_FAKE_PROVIDER=Other",
          "RCLONE_CONFIG_FAKE_ACCESS_KEY_ID=AK", "RCLONE_CONFIG_FAKE_SECRET_ACCESS_KEY=SECRET",
          "RCLONE_CONFIG_FAKE_ENDPOINT=http://127.0.0.1:" + std::to_string(port),
          "RCLONE_CONFIG_FAKE_FORCE_PATH_STYLE=true"};
}

// rclone with the store rows' part size and concurrency.
void BM_RcloneUpload16MiBx4(benchmark::State& state) {
  auto& s = setup();
  runClient(state, "rclone",
            {"copyto", "-q", "--ignore-times", "--s3-chunk-size", "16M", "--s3-upload-concurrency", "4", s.file,
             "fake:bench/rclone-up"},
            rcloneEnv(s.store.port()));
}

void BM_RcloneDownload4Streams(benchmark::State& state) {
  auto& s = setup();
  const std::string target = s.dir + "/rclone-down.bin";
  readOnceWhole(s.store.port(), "rclone-up");
  runClient(state, "rclone",
            {"copyto", "-q", "--ignore-times", "--multi-thread-streams", "4", "--multi-thread-cutoff", "16M",
             "fake:bench/rclone-up", target},
            rcloneEnv(s.store.port()));
  if (std::string diff = compareFiles(s.file, target); !diff.empty()) state.SkipWithError(diff.c_str());
  ::unlink(target.c_str());
}

BENCHMARK(BM_LibraryUpload)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AwsCliUpload)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RcloneUpload)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlPut)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlParallelParts)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_S3StoreUpload)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RcloneUpload16MiBx4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_S3StoreDownload)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RcloneDownload4Streams)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
