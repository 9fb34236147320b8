// The fake cache cluster against the plain baidu_std test server, in one run, through the
// runtime's channel: round trips of a heartbeat-sized call (namespace heartbeat, about 100 bytes
// each way) beside the echo call of rpc_bench, an 8 MiB download reply beside the same
// attachment answered by a bare handler, and an 8 MiB transmit frame beside the same attachment
// taken by a bare handler (apart, and paired in each iteration: `fake_vs_bare` is the fake's
// throughput over the bare handler's), and a written blocklet as a storage node keeps it (8 MiB
// in 1 MiB transmits, then the add-blocklets report that places it, the fake as the tarvo://
// worlds run it) beside the same frames and report answered by a bare handler, paired the same
// way, the order turned each iteration (`bytes_copied_per_byte` is the fake's copies of each byte
// sent). Goals: the fake's call rate at least 0.8 times the echo call's, its download, transmit
// and stored-blocklet throughput at least 0.9 times the bare handler's, so that benchmarks of the
// cache client measure the client. Both sides are the same baidu_std test server, which reads a
// large attachment into a buffer of the fakes' body pool: the bare handler leaves it, so its
// buffer goes back to the pool and the next attachment is read into the same memory, while the
// fake checks each transmit, logs it and keeps its bytes, so each blocklet it stores is read into
// fresh memory.
#include <benchmark/benchmark.h>
#include <flatbuffers/flatbuffers.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fbs/qvfsx_add_blocklet_generated.h"
#include "fbs/qvfsx_connect_generated.h"
#include "fbs/qvfsx_request_header_generated.h"
#include "fbs/qvfsx_transfer_calls_generated.h"
#include "fbs/qvfsx_transmit_generated.h"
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

std::string requestHeader() {
  flatbuffers::FlatBufferBuilder hb(1024);
  auto user = hb.CreateString("hadoop");
  qvfsx::fb::QvfsxRequestHeaderBuilder h(hb);
  h.add_username(user);
  hb.Finish(h.Finish());
  return std::string(reinterpret_cast<const char*>(hb.GetBufferPointer()), hb.GetSize());
}

std::string heartbeatRequest() {
  flatbuffers::FlatBufferBuilder b(1024);
  auto header = b.CreateString(requestHeader());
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

// A download request (transfer 5) of `length` bytes of `blocklet` from its start.
std::string downloadRequest(const std::string& blocklet, std::int64_t length) {
  flatbuffers::FlatBufferBuilder b(1024);
  auto header = b.CreateString(requestHeader());
  auto id = b.CreateString(blocklet);
  b.Finish(qvfsx::fb::CreateQvfsxStsDownloadBlockletRequest(b, header, 0, id, 1, 0, length));
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

// The fake's download of a blocklet its node holds, as a cached read meets it.
void BM_FakeTransferDownload8MiB(benchmark::State& state) {
  qvtest::FakeCacheCluster cluster(qvtest::FakeCacheCluster::Options{.namespace_nodes = 1});
  cluster.putBlocklet(qvtest::CacheBlocklet{"bench", 0, std::string(kDownloadBytes, 'd'), {{0, 1}}});
  const std::string request = downloadRequest("bench-0", static_cast<std::int64_t>(kDownloadBytes));
  qvrt::net::Channel channel;
  if (!initChannel(&channel, cluster.address(qvtest::CacheService::kTransfer), state)) return;
  tarvofsxrpc::TransferService_Stub stub(&channel);
  tarvofsxrpc::TransferRequest req;
  req.set_method(tarvofsxrpc::downloadRequestId);
  std::uint64_t callId = 0;
  for (auto _ : state) {
    qvrt::net::Controller cntl;
    cntl.request_attachment().append(request);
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

// A transmit frame of `size` data bytes at `offset` of blocklet `blocklet`: the data, its footer,
// six digits of the footer's size.
std::string transmitFrame(std::size_t size, const std::string& blocklet = "blocklet-1", std::int32_t offset = 0,
                          bool end = true) {
  flatbuffers::FlatBufferBuilder b(1024);
  auto header = b.CreateString(requestHeader());
  auto path = b.CreateString("/bench/transmit");
  auto id = b.CreateString(blocklet);
  qvfsx::fb::QvfsxStsTransmitBlockletRequestBuilder t(b);
  t.add_requestHeader(header);
  t.add_callId(1);
  t.add_fullPath(path);
  t.add_blockletId(id);
  t.add_offset(offset);
  t.add_length(static_cast<std::int32_t>(size));
  t.add_endOfBlocklet(end);
  b.Finish(t.Finish());
  std::string frame(size, 'u');
  frame.append(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(b.GetSize()));
  frame.append(digits, 6);
  return frame;
}

// The bare handler's side of the upload rows: it answers an empty reply to the attachment.
class BareUploads {
 public:
  bool init(benchmark::State& state) {
    _server.handle("example.EchoService", "Echo", [](const qvtest::RpcRequest& req) {
      benchmark::DoNotOptimize(req.attachment.data());
      qvtest::RpcReply r;
      r.payload = example::EchoResponse().SerializeAsString();
      return r;
    });
    if (!initChannel(&_channel, _server.address(), state)) return false;
    _stub = std::make_unique<example::EchoService_Stub>(&_channel);
    return true;
  }
  bool send(const std::string& attachment) {
    qvrt::net::Controller cntl;
    cntl.request_attachment().append(attachment);
    example::EchoRequest req;
    example::EchoResponse resp;
    _stub->Echo(&cntl, &req, &resp, nullptr);
    return !cntl.Failed();
  }

 private:
  qvtest::BaiduStdServer _server;
  qvrt::net::Channel _channel;
  std::unique_ptr<example::EchoService_Stub> _stub;
};

// The fake's side: transmits (transfer 3) to its transfer service, which checks and keeps them.
class FakeTransmits {
 public:
  explicit FakeTransmits(qvtest::FakeCacheCluster::Options o = {.namespace_nodes = 1}) : _cluster(o) {}
  bool init(benchmark::State& state) {
    if (!initChannel(&_channel, _cluster.address(qvtest::CacheService::kTransfer), state)) return false;
    _stub = std::make_unique<tarvofsxrpc::TransferService_Stub>(&_channel);
    return true;
  }
  bool send(const std::string& frame) {
    qvrt::net::Controller cntl;
    cntl.request_attachment().append(frame);
    tarvofsxrpc::TransferRequest req;
    req.set_method(tarvofsxrpc::transmitRequestId);
    req.set_callid(++_callId);
    tarvofsxrpc::TransferReply resp;
    _stub->n4nTransferCall(&cntl, &req, &resp, nullptr);
    if (_callId % 256 == 0) _cluster.clearLog();  // keep the log from growing over the run
    return !cntl.Failed();
  }
  qvtest::FakeCacheCluster& cluster() { return _cluster; }

 private:
  qvtest::FakeCacheCluster _cluster;
  qvrt::net::Channel _channel;
  std::unique_ptr<tarvofsxrpc::TransferService_Stub> _stub;
  std::uint64_t _callId = 0;
};

template <typename Side>
void runUploads(benchmark::State& state) {
  Side side;
  if (!side.init(state)) return;
  const std::string frame = transmitFrame(kDownloadBytes);
  for (auto _ : state) {
    if (!side.send(frame)) {
      state.SkipWithError("upload failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}

void BM_ServerUpload8MiB(benchmark::State& state) { runUploads<BareUploads>(state); }
BENCHMARK(BM_ServerUpload8MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FakeTransferTransmit8MiB(benchmark::State& state) { runUploads<FakeTransmits>(state); }
BENCHMARK(BM_FakeTransferTransmit8MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

// One bare upload and one transmit per iteration, each timed, so that both see the same load.
void BM_Transmit8MiBPaired(benchmark::State& state) {
  BareUploads bare;
  FakeTransmits fake;
  if (!bare.init(state) || !fake.init(state)) return;
  const std::string frame = transmitFrame(kDownloadBytes);
  std::chrono::steady_clock::duration bareTime{}, fakeTime{};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool bareOk = bare.send(frame);
    const auto t1 = std::chrono::steady_clock::now();
    const bool fakeOk = fake.send(frame);
    const auto t2 = std::chrono::steady_clock::now();
    if (!bareOk || !fakeOk) {
      state.SkipWithError("upload failed");
      break;
    }
    bareTime += t1 - t0;
    fakeTime += t2 - t1;
  }
  state.SetBytesProcessed(2 * state.iterations() * static_cast<std::int64_t>(frame.size()));
  if (fakeTime.count() > 0) {
    state.counters["fake_vs_bare"] = std::chrono::duration<double>(bareTime).count() /
                                     std::chrono::duration<double>(fakeTime).count();
  }
}
BENCHMARK(BM_Transmit8MiBPaired)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr std::size_t kPartBytes = std::size_t{1} << 20;
constexpr int kBlockletParts = 8;

// The add-blocklets request reporting `blocklet` of `size` bytes on the node at `transfer`.
std::string addBlockletsRequest(const std::string& blocklet, const std::string& transfer, std::size_t size) {
  flatbuffers::FlatBufferBuilder lb(1024);
  std::vector<flatbuffers::Offset<qvfsx::fb::QvfsxAddBlockletInfo>> infos{qvfsx::fb::CreateQvfsxAddBlockletInfo(
      lb, lb.CreateString(blocklet), lb.CreateString(transfer + "#1"), static_cast<std::int64_t>(size))};
  lb.Finish(qvfsx::fb::CreateQvfsxAddBlockletInfoList(lb, lb.CreateVector(infos)));
  const std::string list(reinterpret_cast<const char*>(lb.GetBufferPointer()), lb.GetSize());
  flatbuffers::FlatBufferBuilder b(1024);
  b.Finish(qvfsx::fb::CreateQvfsxNssAddBlockletRequest(b, b.CreateString(requestHeader()), b.CreateString(list)));
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

// The frames of one blocklet in 1 MiB parts.
std::vector<std::string> blockletFrames(const std::string& blocklet) {
  std::vector<std::string> frames;
  for (int i = 0; i < kBlockletParts; ++i) {
    const auto offset = static_cast<std::int32_t>(i * kPartBytes);
    frames.push_back(transmitFrame(kPartBytes, blocklet, offset, i + 1 == kBlockletParts));
  }
  return frames;
}

// The fake's side: a new blocklet per call, its parts transmitted, then reported by add-blocklets.
class FakeStores {
 public:
  bool init(benchmark::State& state) {
    if (!_transmits.init(state)) return false;
    if (!initChannel(&_namespace, cluster().address(qvtest::CacheService::kNamespace), state)) return false;
    _namespaceStub = std::make_unique<tarvofsxrpc::NamespaceService_Stub>(&_namespace);
    return true;
  }
  // The frames and the report of the next blocklet, built before the clock runs.
  void prepare() {
    const std::string blocklet = "blob-" + std::to_string(++_blocklets);
    _frames = blockletFrames(blocklet);
    _report = addBlockletsRequest(blocklet, cluster().address(qvtest::CacheService::kTransfer),
                                  kPartBytes * kBlockletParts);
  }
  bool send() {
    for (const auto& frame : _frames) {
      if (!_transmits.send(frame)) return false;
    }
    qvrt::net::Controller cntl;
    cntl.request_attachment().append(_report);
    tarvofsxrpc::NamespaceRequest req;
    req.set_method(tarvofsxrpc::nssAddBlockletsRequestId);
    req.set_callid(_blocklets);
    tarvofsxrpc::NamespaceReply resp;
    _namespaceStub->namespaceRpcCall(&cntl, &req, &resp, nullptr);
    return !cntl.Failed();
  }
  const std::vector<std::string>& frames() const { return _frames; }
  const std::string& report() const { return _report; }
  double copiedPerByte() {
    return static_cast<double>(cluster().bytesCopied()) /
           static_cast<double>(_blocklets * kPartBytes * kBlockletParts);
  }

 private:
  qvtest::FakeCacheCluster& cluster() { return _transmits.cluster(); }

  // As the tarvo:// worlds run it: reported blocklets placed from what was transmitted.
  FakeTransmits _transmits{{.namespace_nodes = 1, .locations_from_reports = true}};
  qvrt::net::Channel _namespace;
  std::unique_ptr<tarvofsxrpc::NamespaceService_Stub> _namespaceStub;
  std::uint64_t _blocklets = 0;
  std::string _report;
  std::vector<std::string> _frames;
};

// One stored blocklet by the fake and the same frames and report by the bare handler per
// iteration, each timed. Each iteration leaves 8 MiB with the fake: the run is bounded.
void BM_StoredBlocklet8MiBPaired(benchmark::State& state) {
  BareUploads bare;
  FakeStores fake;
  if (!bare.init(state) || !fake.init(state)) return;
  std::chrono::steady_clock::duration bareTime{}, fakeTime{};
  for (auto _ : state) {
    state.PauseTiming();
    fake.prepare();  // both sides send these same bytes
    state.ResumeTiming();
    // In turn first, so that neither side always meets the bytes fresh.
    const auto timed = [](const auto& send, std::chrono::steady_clock::duration* total) {
      const auto t0 = std::chrono::steady_clock::now();
      const bool ok = send();
      *total += std::chrono::steady_clock::now() - t0;
      return ok;
    };
    const auto bareSend = [&] {
      bool ok = true;
      for (const auto& frame : fake.frames()) ok = bare.send(frame) && ok;
      return bare.send(fake.report()) && ok;
    };
    const auto fakeSend = [&] { return fake.send(); };
    const bool bareFirst = state.iterations() % 2 == 0;
    const bool ok = bareFirst ? timed(bareSend, &bareTime) && timed(fakeSend, &fakeTime)
                              : timed(fakeSend, &fakeTime) && timed(bareSend, &bareTime);
    if (!ok) {
      state.SkipWithError("stored blocklet failed");
      break;
    }
  }
  state.SetBytesProcessed(2 * state.iterations() * static_cast<std::int64_t>(kPartBytes * kBlockletParts));
  if (fakeTime.count() > 0) {
    state.counters["fake_vs_bare"] = std::chrono::duration<double>(bareTime).count() /
                                     std::chrono::duration<double>(fakeTime).count();
  }
  state.counters["bytes_copied_per_byte"] = fake.copiedPerByte();
}
BENCHMARK(BM_StoredBlocklet8MiBPaired)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(48)->Repetitions(5);

}  // namespace
