// The fake cache cluster against the plain baidu_std test server, in one run, through the
// runtime's channel: round trips of a heartbeat-sized call (namespace heartbeat, about 100 bytes
// each way) beside the echo call of rpc_bench, and an 8 MiB download reply beside the same
// attachment answered by a bare handler. Goals: the fake's call rate at least 0.8 times the echo
// call's, its download throughput at least 0.9 times the bare handler's, so that benchmarks of
// the cache client measure the client.
#include <benchmark/benchmark.h>
#include <flatbuffers/flatbuffers.h>

#include "fbs/qvfsx_connect_generated.h"
#include "fbs/qvfsx_request_header_generated.h"
#include "proto/vozedevo_rpc_namespace.pb.h"
#include "proto/vozedevo_transfer_file.pb.h"
#include "rpc_echo.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"
#include "testing/baidu_std_server.h"
#include "testing/fake_cache_cluster.h"

namespace {

constexpr std::size_t kDownloadBytes = std::size_t{8} << 20;

bool initChannel(qvrt::net::Channel* channel, const std::string& address, benchmark::State& state) {
  qvrt::net::ChannelOptions opts;
  opts.timeout_ms = 30000;
  if (channel->Init(address, &opts) != 0) {
    state.SkipWithError("channel init failed");
    return false;
  }
  return true;
}

std::string heartbeatRequest() {
  flatbuffers::FlatBufferBuilder hb(1024);
  auto user = hb.CreateString("hadoop");
  qvfsx::fb::QvfsxRequestHeaderBuilder h(hb);
  h.add_username(user);
  hb.Finish(h.Finish());
  flatbuffers::FlatBufferBuilder b(1024);
  auto header = b.CreateString(reinterpret_cast<const char*>(hb.GetBufferPointer()), hb.GetSize());
  auto metrics = b.CreateString("{\"reads\":12,\"writes\":3}");
  b.Finish(qvfsx::fb::CreateQvfsxCltHeartbeatRequest(b, header, 0, 4, 1, 0, metrics));
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

void BM_EchoSmallCall(benchmark::State& state) { runEchoSmallCalls(state); }
BENCHMARK(BM_EchoSmallCall)->UseRealTime();

void BM_FakeNamespaceHeartbeat(benchmark::State& state) {
  qvtest::FakeCacheCluster cluster(qvtest::FakeCacheCluster::Options{.namespace_nodes = 1});
  qvrt::net::Channel channel;
  if (!initChannel(&channel, cluster.address(qvtest::CacheService::kNamespace), state)) return;
  tarvofsxrpc::NamespaceService_Stub stub(&channel);
  tarvofsxrpc::NamespaceRequest req;
  req.set_method(tarvofsxrpc::nssClientHeartbeatRequestId);
  const std::string body = heartbeatRequest();
  std::uint64_t callId = 0;
  std::size_t replyBytes = 0;
  for (auto _ : state) {
    qvrt::net::Controller cntl;
    cntl.request_attachment().append(body);
    req.set_callid(++callId);
    tarvofsxrpc::NamespaceReply resp;
    stub.namespaceRpcCall(&cntl, &req, &resp, nullptr);
    if (cntl.Failed() || cntl.response_attachment().empty()) {
      state.SkipWithError("heartbeat failed");
      break;
    }
    replyBytes = cntl.response_attachment().size();
    if (callId % 4096 == 0) cluster.clearLog();  // keep the log from growing over the run
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["request_bytes"] = static_cast<double>(body.size());
  state.counters["reply_bytes"] = static_cast<double>(replyBytes);
}
BENCHMARK(BM_FakeNamespaceHeartbeat)->UseRealTime();

void BM_ServerDownload8MiB(benchmark::State& state) {
  qvtest::BaiduStdServer server;
  const std::string data(kDownloadBytes, 'd');
  server.handle("example.EchoService", "Echo", [&data](const qvtest::RpcRequest&) {
    qvtest::RpcReply r;
    r.payload = example::EchoResponse().SerializeAsString();
    r.attachment = data;
    return r;
  });
  qvrt::net::Channel channel;
  if (!initChannel(&channel, server.address(), state)) return;
  example::EchoService_Stub stub(&channel);
  example::EchoRequest req;
  for (auto _ : state) {
    qvrt::net::Controller cntl;
    example::EchoResponse resp;
    stub.Echo(&cntl, &req, &resp, nullptr);
    if (cntl.Failed() || cntl.response_attachment().size() != kDownloadBytes) {
      state.SkipWithError("download failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kDownloadBytes));
}
BENCHMARK(BM_ServerDownload8MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FakeTransferDownload8MiB(benchmark::State& state) {
  qvtest::FakeCacheCluster cluster(qvtest::FakeCacheCluster::Options{.namespace_nodes = 1});
  cluster.setTransferData(5, std::string(kDownloadBytes, 'd'));
  qvrt::net::Channel channel;
  if (!initChannel(&channel, cluster.address(qvtest::CacheService::kTransfer), state)) return;
  tarvofsxrpc::TransferService_Stub stub(&channel);
  tarvofsxrpc::TransferRequest req;
  req.set_method(tarvofsxrpc::downloadRequestId);
  std::uint64_t callId = 0;
  for (auto _ : state) {
    qvrt::net::Controller cntl;
    cntl.request_attachment().append("download-request");
    req.set_callid(++callId);
    tarvofsxrpc::TransferReply resp;
    stub.n4nTransferCall(&cntl, &req, &resp, nullptr);
    if (cntl.Failed() || cntl.response_attachment().size() != kDownloadBytes) {
      state.SkipWithError("download failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kDownloadBytes));
}
BENCHMARK(BM_FakeTransferDownload8MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
