// baidu_std calls on loopback: round trips of a small call, and a 64 MiB attachment echoed back.
#include <benchmark/benchmark.h>

#include "rpc_echo.h"

namespace {

void BM_SmallCall(benchmark::State& state) { runEchoSmallCalls(state); }
BENCHMARK(BM_SmallCall)->UseRealTime();

// benchEcho puts the request's attachment into the reply, so one iteration moves the payload both
// ways: 2 * 67108864 = 134217728 bytes counted.
void BM_Attachment64MiB(benchmark::State& state) {
  qvtest::BaiduStdServer server;
  server.handle("example.EchoService", "Echo", benchEcho);
  qvrt::net::Channel channel;
  qvrt::net::ChannelOptions opts;
  opts.timeout_ms = 60000;
  if (channel.Init(server.address(), &opts) != 0) {
    state.SkipWithError("channel init failed");
    return;
  }
  example::EchoService_Stub stub(&channel);
  example::EchoRequest req;
  const std::string payload(64u << 20, 'x');
  for (auto _ : state) {
    // Built anew for each call, so the append below starts from an empty attachment and the reply
    // can be held against a single payload.
    qvrt::net::Controller cntl;
    cntl.request_attachment().append(payload);
    example::EchoResponse resp;
    stub.Echo(&cntl, &req, &resp, nullptr);
    // An RPC that succeeds with a truncated echo also ends the run; the bytes themselves are not
    // compared.
    if (cntl.Failed() || cntl.response_attachment().size() != payload.size()) {
      state.SkipWithError("call failed");
      break;
    }
  }
  // Sent and received.
  state.SetBytesProcessed(state.iterations() * 2 * static_cast<std::int64_t>(payload.size()));
}
BENCHMARK(BM_Attachment64MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
