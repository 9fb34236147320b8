// Preparing and signing one namespace request (version 1 and version 4), and completing the
// status of a failed reply.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/http/qvfs_http_request.h"
#include "core/http/qvfs_http_response.h"
#include "core/qvo_auth_credentials.h"

namespace {

std::shared_ptr<std::string> text(const char* s) { return std::make_shared<std::string>(s); }

// Both signer versions get identical input from here, and only the version number differs, so the
// gap between the two rows comes from the signing path.
std::shared_ptr<QvfsHttpRequest> benchRequest(int32_t version) {
  auto r = std::make_shared<QvfsHttpRequest>();
  r->setEndpoint(text("ns.example"));
  r->setBucket(text("bucket"));
  r->setRegion(text("region-1"));
  r->setService(text("wyke"));
  r->setSignerVersion(version);
  r->setAuthCredentials(std::make_shared<QvoAuthCredentials>(text("AKID"), text("SECRET"), text("TOKEN")));
  r->addQueryParam("dfs", text(""));
  auto headers = std::make_shared<QvoStringPairMap>();
  (*headers)[text("x-vos-dfs-requester")] = text("defaultUser");
  (*headers)[text("x-vos-dfs-ns")] = text("bucket");
  (*headers)[text("x-vos-dfs-source-addr")] = text("localhost");
  (*headers)[text("x-vos-hdfs-extend-field")] = text("getFileInfo");
  r->setUserRequestHeaders(headers);
  // A fixed signing time keeps the input to the signature from changing with the wall clock
  // between iterations.
  r->setSignClock([] { return int64_t{1710028799}; });
  return r;
}

// The request is built once, outside the timed loop, and the same object is prepared again on each
// iteration. Building cost therefore stays out of the figure. The argument is the signer version,
// 1 or 4.
void prepareAndSign(benchmark::State& state) {
  auto r = benchRequest(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    r->internalPrepareRequest();
    // Handing the header to DoNotOptimize keeps the compiler from dropping the read as unused.
    benchmark::DoNotOptimize(r->getHeader("Authorization"));
  }
}
BENCHMARK(prepareAndSign)->Arg(1)->Arg(4);

// The reply headers are set once, while the status is set and read back on every iteration, so the
// figure includes allocating the message string.
void completeFailedStatus(benchmark::State& state) {
  QvfsHttpResponse response;
  response.setHeader("x-vos-request-id", text("5F1E2D3C4B5A69788796A5B4"));
  response.setHeader("x-vos-ec", text("0026-00000001"));
  for (auto _ : state) {
    response.setStatus(6502, text("Bad Gateway"));
    benchmark::DoNotOptimize(response.getStatus());
  }
}
BENCHMARK(completeFailedStatus);

}  // namespace
