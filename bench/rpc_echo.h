// The echo service of the RPC benchmarks on the baidu_std test server, and the small echo call
// they time.
#pragma once

#include <benchmark/benchmark.h>

#include "net_echo.pb.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"
#include "testing/baidu_std_server.h"

inline qvtest::RpcReply benchEcho(const qvtest::RpcRequest& req) {
  example::EchoRequest in;
  in.ParseFromString(req.payload);
  example::EchoResponse out;
  out.set_message(in.message());
  qvtest::RpcReply r;
  r.payload = out.SerializeAsString();
  r.attachment = req.attachment;
  return r;
}

// Round trips of a small echo call ("ping"), one per iteration.
inline void runEchoSmallCalls(benchmark::State& state) {
  qvtest::BaiduStdServer server;
  server.handle("example.EchoService", "Echo", benchEcho);
  qvrt::net::Channel channel;
  qvrt::net::ChannelOptions opts;
  opts.timeout_ms = 10000;
  if (channel.Init(server.address(), &opts) != 0) {
    state.SkipWithError("channel init failed");
    return;
  }
  example::EchoService_Stub stub(&channel);
  example::EchoRequest req;
  req.set_message("ping");
  for (auto _ : state) {
    qvrt::net::Controller cntl;
    example::EchoResponse resp;
    stub.Echo(&cntl, &req, &resp, nullptr);
    if (cntl.Failed()) {
      state.SkipWithError(cntl.ErrorText().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
