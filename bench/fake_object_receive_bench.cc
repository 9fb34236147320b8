// The fake object store receiving a body (one PUT) against sending the same body (one GET), from a
// client that costs next to nothing (a blocking loopback socket, no library code), and the bound
// a single PUT's MD5 sets: the ETag of a single PUT is the body's MD5, which is one serial digest
// however the bytes arrive. Counters per row: rate in GB/s and the fake's CPU seconds per GB (the
// process's CPU less the client thread's). BM_ReceiveVsSend runs PUT and GET in turn and reports
// the ratio of their rates (goal: at least 0.5) beside the ratio MD5 alone allows.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testing/fake_object_store.h"

namespace {

using qvo::testing::FakeObjectStore;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBody = std::size_t{256} << 20;

double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of every thread but the calling one.
double othersCpu() { return cpuSeconds(RUSAGE_SELF) - cpuSeconds(RUSAGE_THREAD); }

struct ReceiveWorld {
  std::unique_ptr<FakeObjectStore> store;
  std::string body;
  ReceiveWorld() : body(kBody, '\0') {
    store = std::make_unique<FakeObjectStore>(FakeObjectStore::Options{});
    store->createBucket("b");
    // Bytes that do not repeat within a digest block.
    std::uint64_t x = 0x9e3779b97f4a7c15ULL;
    for (std::size_t i = 0; i + 8 <= body.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(body.data() + i, &x, 8);
    }
  }
};

ReceiveWorld& world() {
  static ReceiveWorld w;
  return w;
}

// One blocking connection to the store; each exchange reads the whole reply.
class Conn {
 public:
  explicit Conn(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
    }
  }
  ~Conn() {
    if (fd_ >= 0) ::close(fd_);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  bool ok() const { return fd_ >= 0; }

  // Sends `head` and `body`, then reads the reply: its status and the number of body bytes.
  bool exchange(const std::string& head, const std::string& body, int* status, std::size_t* bodyBytes) {
    if (!sendAll(head.data(), head.size()) || !sendAll(body.data(), body.size())) return false;
    std::string reply;
    std::size_t end = std::string::npos;
    char buf[64 * 1024];
    while (end == std::string::npos) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      reply.append(buf, static_cast<std::size_t>(n));
      end = reply.find("\r\n\r\n");
    }
    *status = reply.size() > 12 ? std::atoi(reply.c_str() + 9) : 0;
    std::size_t length = 0;
    for (const char* name : {"\r\nContent-Length: ", "\r\ncontent-length: "}) {
      const auto at = reply.find(name);
      if (at != std::string::npos && at < end) length = std::strtoull(reply.c_str() + at + std::strlen(name), nullptr, 10);
    }
    std::size_t got = reply.size() - (end + 4);
    while (got < length) {
      const ssize_t n = ::recv(fd_, sink_.data(), std::min(sink_.size(), length - got), 0);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    *bodyBytes = got;
    return true;
  }

 private:
  bool sendAll(const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  int fd_ = -1;
  std::vector<char> sink_ = std::vector<char>(std::size_t{1} << 20);
};

struct Timed {
  double seconds = 0;
  double fakeCpu = 0;
  bool ok = false;
};

Timed put(Conn& c, const std::string& key) {
  const std::string& body = world().body;
  const std::string head = "PUT /b/" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  Timed t;
  int status = 0;
  std::size_t bytes = 0;
  const double cpu0 = othersCpu();
  const auto t0 = Clock::now();
  t.ok = c.exchange(head, body, &status, &bytes) && status == 200;
  t.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  t.fakeCpu = othersCpu() - cpu0;
  return t;
}

Timed get(Conn& c, const std::string& key) {
  const std::string head = "GET /b/" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  Timed t;
  int status = 0;
  std::size_t bytes = 0;
  const double cpu0 = othersCpu();
  const auto t0 = Clock::now();
  t.ok = c.exchange(head, std::string(), &status, &bytes) && status == 200 && bytes == kBody;
  t.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  t.fakeCpu = othersCpu() - cpu0;
  return t;
}

// Seconds one MD5 of the body takes here (OpenSSL's EVP digest, the fake's own).
double md5Seconds() {
  const std::string& body = world().body;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const auto t0 = Clock::now();
  EVP_Digest(body.data(), body.size(), md, &len, EVP_md5(), nullptr);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void report(benchmark::State& state, const char* name, double seconds, double fakeCpu, double n) {
  const double gb = static_cast<double>(kBody) / 1e9;
  state.counters[std::string(name) + "_GBps"] = seconds > 0 ? n * gb / seconds : 0;
  state.counters[std::string(name) + "_fake_cpu_s_per_GB"] = fakeCpu / (n * gb);
}

// Runs `transfer` once per iteration and reports its rate and the fake's CPU under `name`.
template <typename Transfer>
void runRate(benchmark::State& state, const char* name, Transfer transfer) {
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    Timed t = transfer();
    if (!t.ok) return state.SkipWithError("transfer failed");
    state.SetIterationTime(t.seconds);
    seconds += t.seconds;
    cpu += t.fakeCpu;
  }
  report(state, name, seconds, cpu, static_cast<double>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBody));
}

void BM_Receive(benchmark::State& state) {
  Conn c(world().store->server().port());
  if (!c.ok()) return state.SkipWithError("connect failed");
  runRate(state, "put", [&c] { return put(c, "r"); });
}

void BM_Send(benchmark::State& state) {
  Conn c(world().store->server().port());
  if (!c.ok() || !put(c, "s").ok) return state.SkipWithError("set-up failed");
  runRate(state, "get", [&c] { return get(c, "s"); });
}

void BM_ReceiveVsSend(benchmark::State& state) {
  Conn c(world().store->server().port());
  if (!c.ok()) return state.SkipWithError("connect failed");
  double putS = 0, getS = 0, md5S = 0;
  for (auto _ : state) {
    Timed p = put(c, "p");
    Timed g = get(c, "p");
    if (!p.ok || !g.ok) return state.SkipWithError("PUT or GET failed");
    md5S += md5Seconds();
    putS += p.seconds;
    getS += g.seconds;
    state.SetIterationTime(p.seconds + g.seconds);
  }
  if (putS <= 0 || md5S <= 0) return;
  state.counters["receive_vs_send(>=0.5)"] = getS / putS;
  state.counters["md5_GBps"] = static_cast<double>(state.iterations()) * static_cast<double>(kBody) / 1e9 / md5S;
  // The best a receive that digests MD5 as the bytes land can do against this send.
  state.counters["md5_bound_vs_send"] = getS / md5S;
  state.counters["receive_vs_md5"] = md5S / putS;
}

BENCHMARK(BM_Receive)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_Send)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_ReceiveVsSend)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
