// GET and PUT of a 256 MiB body on loopback through the coroutine, curl and brpc backends, against
// the curl program on the same fake server in the same run. The figure is the ratio of each
// backend's rate to the curl program's.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/http/qvo_http_client.h"
#include "core/qvo_handle_ctx.h"
#include "testing/fake_http_server.h"

// Passed to posix_spawnp below so that the curl program inherits this process's environment.
extern char** environ;

namespace {

using qvo::testing::FakeHttpRequest;
using qvo::testing::FakeHttpResponse;
using qvo::testing::FakeHttpServer;

// 268,435,456 bytes. The PUT route checks uploads against this size and every rate is computed
// from it, so payload, check and rate must change together.
constexpr size_t kBodySize = 256u << 20;

struct Fixture {
  Fixture() {
    body = std::make_shared<std::string>(kBodySize, '\0');
    // Writes one byte per 4096-byte block. The cast keeps the low eight bits, so the pattern
    // repeats every 1 MiB: offset 4096 holds 1, offset 1,048,576 holds 0 again.
    for (size_t i = 0; i < kBodySize; i += 4096) (*body)[i] = static_cast<char>(i / 4096);
    server.route("GET", "/blob", [b = body](const FakeHttpRequest&) {
      FakeHttpResponse r;
      r.sharedBody = b;
      return r;
    });
    // A body of the wrong size gets 400, which curl's -f option turns into a non-zero exit.
    server.route("PUT", "/blob", [](const FakeHttpRequest& r) {
      return FakeHttpResponse::text(r.body.size() == kBodySize ? 200 : 400, "");
    });
    // mkstemp replaces the X's in place, so the template must be a writable array and the name is
    // copied only after the call.
    char tmpl[] = "/tmp/qvo-http-bench-XXXXXX";
    int fd = ::mkstemp(tmpl);
    file = tmpl;
    size_t done = 0;
    // write may accept fewer bytes than asked, so each pass resumes at done. A failed mkstemp
    // gives -1 and skips both the loop and the close.
    while (fd >= 0 && done < body->size()) {
      ssize_t n = ::write(fd, body->data() + done, body->size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (fd >= 0) ::close(fd);
  }
  ~Fixture() { ::unlink(file.c_str()); }

  std::shared_ptr<std::string> body;
  std::string file;
  FakeHttpServer server;
};

// Built on the first call and shared by all benchmarks. Each calls it before its timed loop, which
// keeps filling the body and file out of the figures.
Fixture& fixture() {
  static Fixture f;
  return f;
}

std::shared_ptr<QvoHttpClient> makeClient(QvoHttpLibType type) {
  auto options = std::make_shared<QvoHttpClientOptions>();
  options->setHttpLib(type);
  options->setRetryCount(1);
  options->setTimeout(120000);
  return QvoHttpClient::create(std::make_shared<QvoHandleCtx>(), options);
}

void backendGet(benchmark::State& state, QvoHttpLibType type) {
  Fixture& f = fixture();
  auto client = makeClient(type);
  // Allocated and zeroed before timing starts, then overwritten by each iteration. The request
  // gets only a span over it, so it must outlive every request.
  std::vector<char> buffer(kBodySize);
  for (auto _ : state) {
    auto request = std::make_shared<QvoHttpRequest>();
    request->setUrl(std::make_shared<std::string>(f.server.baseUrl() + "/blob"));
    request->setRespBodyView(std::span<char>(buffer));
    auto response = std::make_shared<QvoHttpResponse>();
    client->sendRequest(request, response);
    if (!response->isOk()) state.SkipWithError(response->getStatus()->toString().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}

void backendPut(benchmark::State& state, QvoHttpLibType type) {
  Fixture& f = fixture();
  auto client = makeClient(type);
  for (auto _ : state) {
    auto request = std::make_shared<QvoHttpRequest>();
    request->setMethod(QvoHttpMethod::PUT);
    request->setUrl(std::make_shared<std::string>(f.server.baseUrl() + "/blob"));
    // Every iteration passes the fixture's one string, so nothing may modify it between runs.
    request->setBody(f.body);
    auto response = std::make_shared<QvoHttpResponse>();
    client->sendRequest(request, response);
    if (!response->isOk()) state.SkipWithError(response->getStatus()->toString().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}

// Runs the curl program; false when it fails.
bool runCurl(std::vector<std::string> args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("curl"));
  for (auto& a : args) argv.push_back(a.data());
  // The argument array must end with a null pointer.
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // Blocks until the child exits, so the measured time covers the whole transfer, and reaps it.
  // Death by a signal also counts as failure.
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void curlProgramGet(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // The time includes starting and ending the process, unlike the backends, whose client is
    // created before the loop.
    if (!runCurl({"-sSf", "-o", "/dev/null", f.server.baseUrl() + "/blob"})) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}

void curlProgramPut(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // The empty Expect header stops curl from asking for 100-continue and waiting before it sends
    // the body.
    if (!runCurl({"-sSf", "-o", "/dev/null", "-H", "Expect:", "-T", f.file, f.server.baseUrl() + "/blob"})) {
      state.SkipWithError("curl failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}

// Wall time is needed because the transfer runs in a child process, whose work this thread's CPU
// time would miss. Five iterations move 1.25 GiB.
BENCHMARK(curlProgramGet)->Name("Get/curl_program")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(backendGet, coro, QVO_HTTP_LIB_CORO)->Name("Get/coro_backend")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(backendGet, curl, QVO_HTTP_LIB_CURL)->Name("Get/curl_backend")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(backendGet, brpc, QVO_HTTP_LIB_BRPC)->Name("Get/brpc_backend")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(curlProgramPut)->Name("Put/curl_program")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(backendPut, coro, QVO_HTTP_LIB_CORO)->Name("Put/coro_backend")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(backendPut, curl, QVO_HTTP_LIB_CURL)->Name("Put/curl_backend")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(backendPut, brpc, QVO_HTTP_LIB_BRPC)->Name("Put/brpc_backend")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
