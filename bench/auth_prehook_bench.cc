// getFileStatus of a vos:// object through the C interface, with the permission pre-hook asking
// the fake authorization service before each call, against the same calls of a store without
// authorization, in the same run (goal: 0.8x or more of the unchecked rate).
// The floor of any check that asks a server: a bare request and reply of the check's size between
// two threads over loopback TCP (blocking send and recv, no library), alone and followed by the
// unchecked call. The unchecked rate over the second is the best ratio one round trip per call
// allows on this machine.
// BM_Paired runs the three kinds of call in turn within each iteration and reports the two ratios
// of their summed times: the machine's wake-up latency drifts within seconds on a shared host,
// which blurs rows measured one after the other far more than it blurs calls side by side.
// BM_Paired also sends, before a fourth unchecked call, the check's own frame to the authorization
// service from a bare socket (built once, no library code): `raw_floor_ratio` is what a client
// that costs nothing itself would reach against this service on this machine. `bare_only_us` and
// `raw_only_us` are the two round trips alone: what the service takes beyond a bare echo.
// The Process rows repeat the unchecked, checked and paired calls with both fakes run as programs
// of their own (bucket "beta"), as a service on another machine would be: no fake thread shares
// this process.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>


#include "bench_process.h"
#include "bench_store.h"
#include "core/http/qvo_http_transport_settings.h"
#include "testing/auth_check_frames.h"
#include "testing/fake_auth_service.h"
#include "testing/fake_object_store.h"

namespace {

using qvo::testing::FakeObjectStore;
using qvo::testing::ObjectDialect;

// A store of bucket `bucket` on the fake object store at `port` without authorization, and one
// whose pre-hook asks the authorization service at `authAddresses`.
struct StorePair {
  std::unique_ptr<BenchStore> checked;
  std::unique_ptr<BenchStore> unchecked;

  void open(const std::string& bucket, const std::string& port, const std::string& authAddresses) {
    std::map<std::string, std::string> settings = {
        {"fs.vos.endpoint", "localhost:" + port},
        {"fs.vos.accessKeyId", "AK"},
        {"fs.vos.accessKeySecret", "SK"},
        {"fs.qvo.https.enable", "false"},
        {"fs.qvo.retry.count", "0"},
        {"fs.qvo.tmp.data.cleaner.enable", "false"},
        {"fs.qvo.metrics.level", "0"},
        {"tarvoauth.rpc.address", authAddresses},
    };
    unchecked = std::make_unique<BenchStore>("vos://" + bucket + "/", settings);
    settings["fs.vos.bucket." + bucket + ".authorization.method"] = "ranger";
    checked = std::make_unique<BenchStore>("vos://" + bucket + "/", settings);
  }
  bool ok() const { return checked && unchecked && checked->ok() && unchecked->ok(); }
};

struct PrehookWorld : StorePair {
  // Answered on each connection's own thread, blocking on its socket: the figure measures the
  // client, not the fake's hops. A bounded log: a run of many calls does not grow the fake's
  // memory call after call.
  qvtest::FakeAuthService auth{qvtest::FakeAuthService::Options{.answerOnConnectionThread = true, .logLimit = 1024}};
  std::unique_ptr<FakeObjectStore> objects;

  PrehookWorld() {
    objects = std::make_unique<FakeObjectStore>(
        FakeObjectStore::Options{.dialect = ObjectDialect::kVos, .credentials = {{"AK", "SK", "", false}}});
    objects->createBucket("alpha");
    objects->putObject("alpha", "dir/obj", std::string(1024, 'x'));
    const std::string port = std::to_string(objects->server().port());
    QvoHttpTransportSettings::setConnectTo({"alpha.localhost:" + port + ":127.0.0.1:"});
    auth.setDefaultVerdict(true, "");
    open("alpha", port, auth.addresses());
  }
};

PrehookWorld& world() {
  static PrehookWorld w;
  return w;
}

#if defined(QVO_FAKE_OBJECT_STORE_PATH) && defined(QVO_FAKE_AUTH_SERVICE_PATH)
// Both fakes as processes (the programs the build made, or those QVO_FAKE_OBJECT_STORE and
// QVO_FAKE_AUTH_SERVICE name): object "dir/obj" in bucket "beta", every check allowed.
struct ProcessWorld : StorePair {
  qvo_bench::ServiceProcess objects{{qvo_bench::program("QVO_FAKE_OBJECT_STORE", QVO_FAKE_OBJECT_STORE_PATH), "--dialect", "vos",
                                     "--key", "AK:SK", "--bucket", "beta", "--object", "beta/dir/obj:1024"}};
  qvo_bench::ServiceProcess auth{
      {qvo_bench::program("QVO_FAKE_AUTH_SERVICE", QVO_FAKE_AUTH_SERVICE_PATH), "--on-connection-thread", "--log-limit", "1024"}};

  ProcessWorld() {
    const std::string port = objects.field("port");
    const std::string addresses = auth.field("addresses");
    if (port.empty() || addresses.empty()) return;
    // Both worlds' buckets resolve to their own fake.
    const std::string alpha = std::to_string(world().objects->server().port());
    QvoHttpTransportSettings::setConnectTo(
        {"alpha.localhost:" + alpha + ":127.0.0.1:", "beta.localhost:" + port + ":127.0.0.1:"});
    open("beta", port, addresses);
  }
};

ProcessWorld& processWorld() {
  static ProcessWorld w;
  return w;
}
#endif

// Voluntary context switches of the whole process (caller, I/O threads and both fakes): how often
// a thread went to sleep, per call; the machine's load blurs this count less than the times.
long voluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

void runGetFileStatus(benchmark::State& state, BenchStore& store, const char* path = "vos://alpha/dir/obj") {
  if (!store.ok()) {
    state.SkipWithError(BenchStore::status(store.ctx()).c_str());
    return;
  }
  const long sleepsBefore = voluntarySwitches();
  for (auto _ : state) {
    qvo_file_status_t status = qvo_getFileStatus(store.ctx(), path, nullptr);
    if (status == nullptr) {
      state.SkipWithError(BenchStore::status(store.ctx()).c_str());
      return;
    }
    qvo_freeFileStatus(status);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.iterations() > 0) {
    state.counters["sleeps_per_call"] =
        static_cast<double>(voluntarySwitches() - sleepsBefore) / static_cast<double>(state.iterations());
  }
}

// Permission checks the fake received per call.
void countChecks(benchmark::State& state) {
  const size_t checks = world().auth.logged(qvtest::kAuthCheckPermissionId);
  state.counters["checks_per_call"] =
      state.iterations() > 0 ? static_cast<double>(checks) / static_cast<double>(state.iterations()) : 0;
  world().auth.clearLog();
}

void BM_GetFileStatusUnchecked(benchmark::State& state) { runGetFileStatus(state, *world().unchecked); }
void BM_GetFileStatusWithPermissionCheck(benchmark::State& state) {
  world().auth.clearLog();
  runGetFileStatus(state, *world().checked);
  countChecks(state);
}

// Reads exactly `size` bytes from a blocking socket; false at end of file or on an error.
bool readFully(int fd, char* buf, size_t size) {
  for (size_t got = 0; got < size;) {
    const ssize_t n = ::recv(fd, buf + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// A server thread answering each fixed-size request with a fixed-size reply over one loopback TCP
// connection; roundTrip() sends one request and waits for its reply.
class BareRoundTrip {
 public:
  static constexpr size_t kRequest = 256;
  static constexpr size_t kReply = 64;

  BareRoundTrip() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      if (listener >= 0) ::close(listener);
      return;
    }
    client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client_ < 0 || ::connect(client_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(listener);
      return;
    }
    const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (server < 0) return;
    int one = 1;
    ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    server_ = std::thread([server] {
      char request[kRequest];
      const std::string reply(kReply, 'r');
      while (readFully(server, request, kRequest) && ::send(server, reply.data(), kReply, MSG_NOSIGNAL) == kReply) {
      }
      ::close(server);
    });
    ok_ = true;
  }
  ~BareRoundTrip() {
    if (client_ >= 0) {
      ::shutdown(client_, SHUT_RDWR);
      ::close(client_);
    }
    if (server_.joinable()) server_.join();
  }
  bool ok() const { return ok_; }
  bool roundTrip() {
    const std::string request(kRequest, 'q');
    char reply[kReply];
    return ::send(client_, request.data(), kRequest, MSG_NOSIGNAL) == kRequest && readFully(client_, reply, kReply);
  }

 private:
  int client_ = -1;
  std::thread server_;
  bool ok_ = false;
};

// A check-permission request of `path` framed as the client frames it, sent to the authorization
// service at `address` ("host:port") from a bare blocking socket; roundTrip() sends one with a fresh
// call id and reads the whole reply frame.
class RawCheckFrame {
 public:
  RawCheckFrame(const std::string& address, const std::string& user, const std::string& path)
      : attachment_(qvtest::authCheckAttachment(
            {.user = user, .path = path, .ip = "127.0.0.1", .authMethod = "SIMPLE", .actionType = 1})),
        conn_(portOf(address), 1u << 20) {}

  bool ok() const { return conn_.connected(); }
  bool roundTrip() { return conn_.call(qvtest::authCheckFrame(++callId_, attachment_)); }

 private:
  static uint16_t portOf(const std::string& address) {
    const auto colon = address.rfind(':');
    return colon == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(address.c_str() + colon + 1));
  }
  std::string attachment_;
  qvtest::RawFrameConnection conn_;
  uint64_t callId_ = 0;
};

void BM_BareLoopbackRoundTrip(benchmark::State& state) {
  BareRoundTrip bare;
  if (!bare.ok()) return state.SkipWithError("loopback set-up failed");
  const long sleepsBefore = voluntarySwitches();
  for (auto _ : state) {
    if (!bare.roundTrip()) return state.SkipWithError("round trip failed");
  }
  state.SetItemsProcessed(state.iterations());
  if (state.iterations() > 0) {
    state.counters["sleeps_per_call"] =
        static_cast<double>(voluntarySwitches() - sleepsBefore) / static_cast<double>(state.iterations());
  }
}

void BM_GetFileStatusAfterBareRoundTrip(benchmark::State& state) {
  BareRoundTrip bare;
  BenchStore& store = *world().unchecked;
  if (!bare.ok() || !store.ok()) return state.SkipWithError("set-up failed");
  for (auto _ : state) {
    if (!bare.roundTrip()) return state.SkipWithError("round trip failed");
    qvo_file_status_t status = qvo_getFileStatus(store.ctx(), "vos://alpha/dir/obj", nullptr);
    if (status == nullptr) return state.SkipWithError(BenchStore::status(store.ctx()).c_str());
    qvo_freeFileStatus(status);
  }
  state.SetItemsProcessed(state.iterations());
}

void runPaired(benchmark::State& state, BenchStore& unchecked, BenchStore& checked, const char* path,
               const std::string& authAddress) {
  BareRoundTrip bare;
  RawCheckFrame raw(authAddress, "bench", path);
  if (!bare.ok() || !raw.ok() || !unchecked.ok() || !checked.ok()) return state.SkipWithError("set-up failed");
  using Clock = std::chrono::steady_clock;
  Clock::duration plain{}, withCheck{}, withBare{}, withRaw{}, bareOnly{}, rawOnly{};
  auto status = [path](BenchStore& store) {
    qvo_file_status_t s = qvo_getFileStatus(store.ctx(), path, nullptr);
    if (s != nullptr) qvo_freeFileStatus(s);
    return s != nullptr;
  };
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool a = status(unchecked);
    const auto t1 = Clock::now();
    const bool b = status(checked);
    const auto t2 = Clock::now();
    const bool bareDone = bare.roundTrip();
    const auto t2b = Clock::now();
    const bool c = bareDone && status(unchecked);
    const auto t3 = Clock::now();
    const bool rawDone = raw.roundTrip();
    const auto t3b = Clock::now();
    const bool d = rawDone && status(unchecked);
    const auto t4 = Clock::now();
    if (!a || !b || !c || !d) return state.SkipWithError("call failed");
    bareOnly += t2b - t2;
    rawOnly += t3b - t3;
    plain += t1 - t0;
    withCheck += t2 - t1;
    withBare += t3 - t2;
    withRaw += t4 - t3;
  }
  const auto n = static_cast<double>(state.iterations());
  if (n == 0) return;
  using Us = std::chrono::duration<double, std::micro>;
  state.counters["unchecked_us"] = Us(plain).count() / n;
  state.counters["checked_us"] = Us(withCheck).count() / n;
  state.counters["bare_rt_us"] = Us(withBare).count() / n;
  state.counters["ratio"] = Us(plain).count() / Us(withCheck).count();
  state.counters["floor_ratio"] = Us(plain).count() / Us(withBare).count();
  state.counters["raw_check_us"] = Us(withRaw).count() / n;
  state.counters["raw_floor_ratio"] = Us(plain).count() / Us(withRaw).count();
  state.counters["bare_only_us"] = Us(bareOnly).count() / n;
  state.counters["raw_only_us"] = Us(rawOnly).count() / n;
}

void BM_Paired(benchmark::State& state) {
  runPaired(state, *world().unchecked, *world().checked, "vos://alpha/dir/obj", world().auth.address(0));
}

#if defined(QVO_FAKE_OBJECT_STORE_PATH) && defined(QVO_FAKE_AUTH_SERVICE_PATH)
constexpr char kProcessPath[] = "vos://beta/dir/obj";

void BM_ProcessGetFileStatusUnchecked(benchmark::State& state) {
  if (!processWorld().ok()) return state.SkipWithError("fake programs did not start");
  runGetFileStatus(state, *processWorld().unchecked, kProcessPath);
}
void BM_ProcessGetFileStatusWithPermissionCheck(benchmark::State& state) {
  if (!processWorld().ok()) return state.SkipWithError("fake programs did not start");
  runGetFileStatus(state, *processWorld().checked, kProcessPath);
}
void BM_ProcessPaired(benchmark::State& state) {
  if (!processWorld().ok()) return state.SkipWithError("fake programs did not start");
  const std::string first = processWorld().auth.field("addresses");
  runPaired(state, *processWorld().unchecked, *processWorld().checked, kProcessPath, first.substr(0, first.find(',')));
}
BENCHMARK(BM_ProcessGetFileStatusUnchecked)->UseRealTime();
BENCHMARK(BM_ProcessGetFileStatusWithPermissionCheck)->UseRealTime();
BENCHMARK(BM_ProcessPaired)->UseRealTime();
#endif

BENCHMARK(BM_GetFileStatusUnchecked)->UseRealTime();
BENCHMARK(BM_GetFileStatusWithPermissionCheck)->UseRealTime();
BENCHMARK(BM_BareLoopbackRoundTrip)->UseRealTime();
BENCHMARK(BM_GetFileStatusAfterBareRoundTrip)->UseRealTime();
BENCHMARK(BM_Paired)->UseRealTime();

}  // namespace
