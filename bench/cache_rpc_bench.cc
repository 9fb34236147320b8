// The namespace service client beside the runtime's raw baidu_std channel, in one run against the
// same fake cache cluster: a heartbeat-sized call (256-byte request, 1 KiB reply) on 1 and 8
// threads (goal: at least 0.8x the calls per second of the raw channel), and a 4 MiB reply the
// service sends as a zstd frame followed by its marker, beside the raw call plus ZSTD_decompress
// (goal: at least 0.9x).
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "client/qvfsx_client_call_base.h"
#include "client/qvfsx_client_ns_rpc_client.h"
#include "client/qvfsx_store_config.h"
#include "proto/vozedevo_rpc_namespace.pb.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"
#include "testing/fake_cache_cluster.h"

namespace {

// A method whose request the service does not decode, so any 256 bytes will do.
constexpr int kHeartbeatMethod = 3001;
constexpr int kLargeMethod = 3009;
constexpr std::size_t kRequestBytes = 256;
constexpr std::size_t kReplyBytes = 1024;
constexpr std::size_t kLargeBytes = std::size_t{4} << 20;

// Text that compresses about as well as metadata listings do: words from a small alphabet.
std::string compressible(std::size_t n) {
  std::string s(n, ' ');
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>('a' + ((x >> 16) % 20));
  }
  return s;
}

qvtest::FakeCacheCluster& cluster() {
  static auto* c = [] {
    auto* fake = new qvtest::FakeCacheCluster(qvtest::FakeCacheCluster::Options{.namespace_nodes = 1});
    fake->handle(qvtest::CacheService::kNamespace, kHeartbeatMethod, [](const qvtest::CacheCall&) {
      qvtest::CacheReply r;
      r.attachment = std::string(kReplyBytes, 'r');
      return r;
    });
    static const std::string large = compressible(kLargeBytes);
    fake->handle(qvtest::CacheService::kNamespace, kLargeMethod, [](const qvtest::CacheCall&) {
      qvtest::CacheReply r;
      r.attachment = large;
      return r;
    });
    fake->setReplyEncoding(qvtest::CacheService::kNamespace, kLargeMethod, qvtest::CacheReplyEncoding::kZstd);
    return fake;
  }();
  return *c;
}

class BenchCall : public QvfsxClientCallBase {
 public:
  BenchCall(int methodId, std::shared_ptr<std::string> request)
      : QvfsxClientCallBase(std::shared_ptr<QvfsxClientNsConnector>(), QvfsxSimpleRequest::fromBytes(std::move(request))) {
    _methodId = methodId;
  }
  void execute() override {}
  std::size_t replySize() const {
    auto r = getRequestObject()->getReplyBytes();
    return r ? r->size() : 0;
  }
};

QvfsxClientNsRpcClient& nsClient() {
  static auto* client = [] {
    auto config = std::make_shared<QvfsxStoreConfig>();
    config->setString("vozedevo.rpc.timeout", "30000");
    return new QvfsxClientNsRpcClient(
        config, std::make_shared<std::string>(cluster().address(qvtest::CacheService::kNamespace, 0)));
  }();
  return *client;
}

qvrt::net::Channel* rawChannel() {
  static auto* channel = [] {
    auto* ch = new qvrt::net::Channel;
    qvrt::net::ChannelOptions opts;
    opts.timeout_ms = 30000;
    if (ch->Init(cluster().address(qvtest::CacheService::kNamespace, 0), &opts) != 0) {
      delete ch;
      return static_cast<qvrt::net::Channel*>(nullptr);
    }
    return ch;
  }();
  return channel;
}

// One call on the raw channel; the reply attachment is copied into `reply`.
bool rawCall(qvrt::net::Channel& channel, int method, const std::string& request, std::string& reply) {
  static std::atomic<std::uint64_t> callId{1};
  tarvofsxrpc::NamespaceService_Stub stub(&channel);
  tarvofsxrpc::NamespaceRequest req;
  req.set_method(static_cast<tarvofsxrpc::NamespaceMethod>(method));
  req.set_callid(callId.fetch_add(1));
  qvrt::net::Controller cntl;
  cntl.request_attachment().append(request);
  tarvofsxrpc::NamespaceReply resp;
  stub.namespaceRpcCall(&cntl, &req, &resp, nullptr);
  if (cntl.Failed()) return false;
  reply = cntl.response_attachment().to_string();
  return true;
}

// Calls of `method` on the raw channel for the whole run; `check` names what is wrong with a
// reply, or gives nullptr.
template <typename Check>
void rawCalls(benchmark::State& state, int method, Check check) {
  auto* channel = rawChannel();
  if (channel == nullptr) {
    state.SkipWithError("channel init failed");
    return;
  }
  const std::string request(kRequestBytes, 'q');
  std::string reply;
  for (auto _ : state) {
    if (!rawCall(*channel, method, request, reply)) {
      state.SkipWithError("call failed");
      break;
    }
    if (const char* error = check(reply)) {
      state.SkipWithError(error);
      break;
    }
  }
}

// Calls of `method` through the namespace client for the whole run; each must bring `replyBytes`.
void clientCalls(benchmark::State& state, int method, std::size_t replyBytes) {
  auto& client = nsClient();
  auto request = std::make_shared<std::string>(kRequestBytes, 'q');
  for (auto _ : state) {
    auto call = std::make_shared<BenchCall>(method, request);
    client.doCall(call);
    if (!call->isSuccess() || call->replySize() != replyBytes) {
      state.SkipWithError("call failed");
      break;
    }
  }
}

void BM_RawHeartbeatCall(benchmark::State& state) {
  rawCalls(state, kHeartbeatMethod,
           [](const std::string& reply) { return reply.size() == kReplyBytes ? nullptr : "short reply"; });
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawHeartbeatCall)->Threads(1)->Threads(8)->UseRealTime();

void BM_ClientHeartbeatCall(benchmark::State& state) {
  clientCalls(state, kHeartbeatMethod, kReplyBytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClientHeartbeatCall)->Threads(1)->Threads(8)->UseRealTime();

void BM_RawMarkedReply4MiBPlusDecompress(benchmark::State& state) {
  std::string plain;
  rawCalls(state, kLargeMethod, [&plain](const std::string& reply) -> const char* {
    // The zstd frame, then the marker.
    if (reply.size() <= qvtest::kCacheZstdMarkerSize ||
        reply.compare(reply.size() - qvtest::kCacheZstdMarkerSize, qvtest::kCacheZstdMarkerSize,
                      qvtest::kCacheZstdMarker) != 0) {
      return "reply without the marker";
    }
    const char* frame = reply.data();
    const std::size_t frameSize = reply.size() - qvtest::kCacheZstdMarkerSize;
    const unsigned long long size = ZSTD_getFrameContentSize(frame, frameSize);
    if (size != kLargeBytes) return "frame without its size";
    plain.resize(size);
    if (ZSTD_decompress(plain.data(), plain.size(), frame, frameSize) != size) return "decompress failed";
    benchmark::DoNotOptimize(plain.data());
    return nullptr;
  });
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLargeBytes));
}
BENCHMARK(BM_RawMarkedReply4MiBPlusDecompress)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ClientMarkedReply4MiB(benchmark::State& state) {
  clientCalls(state, kLargeMethod, kLargeBytes);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLargeBytes));
}
BENCHMARK(BM_ClientMarkedReply4MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
