// The cache client's transfer client and timed shared lock beside what they are built on, in one
// run: an 8 MiB blocklet download and an 8 MiB transmit through QvfsxStreamRpcClient against the
// runtime's raw baidu_std channel moving the same attachment to the same fake cache cluster
// (goal: at least 0.9x each), and read-lock acquire and release on 8 threads against Boost's
// shared_mutex alone (goal: at least 0.8x).
#include <benchmark/benchmark.h>

#include <boost/thread/shared_mutex.hpp>
#include <memory>
#include <string>

#include "client/qvfsx_cache_engine.h"
#include "client/qvfsx_store_config.h"
#include "common/qvcom_timed_shared_lock.h"
#include "corecall/qvfsx_stream_rpc_client.h"
#include "corecall/qvfsx_transfer_calls.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "fbproto/qvfsx_transmit_proto.h"
#include "proto/vozedevo_transfer_file.pb.h"
#include "rpc/qvfsx_brpc_util.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"
#include "testing/fake_cache_cluster.h"

namespace {

// Sets each part of the cache client beside what lies beneath it, in pairs: raw and client
// download, raw and client transmit, Boost's lock and the timed lock. The transfer benchmarks
// share one fake cluster and move payloads of this size, the raw ones through rawChannel and
// rawCall, the client ones through small call classes whose overrides supply the request or take
// the reply. Payloads match within a pair, so a change on one side must be made on the other. The
// lock benchmarks use no cluster.
constexpr std::size_t kBlockletBytes = std::size_t{8} << 20;

qvtest::FakeCacheCluster& cluster() {
  static auto* c = [] {
    auto* fake = new qvtest::FakeCacheCluster(qvtest::FakeCacheCluster::Options{.namespace_nodes = 1});
    // Stored under 5, the method number the raw download sends. Its size is what both download
    // benchmarks check, so a short reply fails the run.
    fake->setTransferData(5, std::string(kBlockletBytes, 'd'));
    return fake;
  }();
  return *c;
}

std::shared_ptr<QvfsxStsTransmitBlockletRequestProto> footer() {
  auto f = std::make_shared<QvfsxStsTransmitBlockletRequestProto>();
  auto header = std::make_shared<QvfsxRequestHeaderProto>();
  header->setUsername(std::make_shared<std::string>("bench"));
  f->setRequestHeaderData(header->encode());
  f->setFullPath(std::make_shared<std::string>("/bench/file"));
  f->setBlockletId(std::make_shared<std::string>("blk"));
  // The length is a 32-bit field: 8 << 20 is 8,388,608 and fits, but a payload of 2 GiB or more
  // would not survive the cast.
  f->setLength(static_cast<int32_t>(kBlockletBytes));
  f->setEndOfBlocklet(true);
  return f;
}

// Hands the client a fixed request and keeps what comes back for the benchmark to check. The base
// gets null arguments, as the request comes from the override and not from them.
class BenchDownloadCall : public QvfsxClientDownloadCall {
 public:
  BenchDownloadCall() : QvfsxClientDownloadCall(nullptr, nullptr, nullptr) {}
  Bytes prepareDownloadRequest() override { return _request; }
  // Swapping takes over the reply's buffer instead of copying 8 MiB, which would add to the time
  // measured for the client.
  void processBlockletReply(qvrt::net::IOBuf& data) override { received.swap(data); }
  void processReply(Bytes) override {}
  void processError(int32_t code, Bytes) override { error = code; }
  qvrt::net::IOBuf received;
  int32_t error = 0;

 private:
  // The same text as the raw download's attachment, so that both sides send equal requests.
  Bytes _request = std::make_shared<std::string>("download-request");
};

// Builds its frame from a footer and payload made once in the constructor, so one object can be
// transmitted again and again without filling 8 MiB each time.
class BenchTransmitCall : public QvfsxCacheTransmitCall {
 public:
  BenchTransmitCall() : QvfsxCacheTransmitCall(nullptr, nullptr, nullptr), _footer(footer()), _data(std::string(kBlockletBytes, 't')) {}
  void prepareTransmitRequest(qvrt::net::IOBuf& out, LentData&) override {
    // The same framing call, with the same kind of footer and data, as in the raw transmit loop,
    // so both sides carry its cost.
    QvfsxBrpcUtil::generateTransmitBuf(_footer, _data, out, false);
  }
  Bytes prepareCloseRequest() override { return nullptr; }

 private:
  std::shared_ptr<QvfsxStsTransmitBlockletRequestProto> _footer;
  qvrt::net::IOBuf _data;
};

// One client serves both client benchmarks and is never deleted, so it is not torn down at exit.
// It runs on a store config with nothing set here.
QvfsxStreamRpcClient& transferClient() {
  static auto* client =
      new QvfsxStreamRpcClient(std::make_shared<QvfsxCacheConnectorOptions>(std::make_shared<QvfsxStoreConfig>()));
  return *client;
}

// Makes one blocking call and says whether it succeeded. An `expectReply` of 0 means the reply's
// size is not checked, as for transmits; a download passes 8,388,608 and fails on any other size.
bool rawCall(qvrt::net::Channel& channel, int method, const qvrt::net::IOBuf& attachment, std::size_t expectReply) {
  tarvofsxrpc::TransferService_Stub stub(&channel);
  tarvofsxrpc::TransferRequest req;
  req.set_method(static_cast<tarvofsxrpc::TransferMethod>(method));
  req.set_callid(1);
  qvrt::net::Controller cntl;
  cntl.request_attachment().append(attachment);
  tarvofsxrpc::TransferReply resp;
  stub.n4nTransferCall(&cntl, &req, &resp, nullptr);
  return !cntl.Failed() && (expectReply == 0 || cntl.response_attachment().size() == expectReply);
}

// Connects to the fake's transfer service. On false the error is already recorded and the caller
// must return before its loop.
bool rawChannel(qvrt::net::Channel& channel, benchmark::State& state) {
  qvrt::net::ChannelOptions opts;
  opts.timeout_ms = 30000;
  if (channel.Init(cluster().address(qvtest::CacheService::kTransfer), &opts) != 0) {
    state.SkipWithError("channel init failed");
    return false;
  }
  return true;
}

void BM_RawDownload8MiB(benchmark::State& state) {
  qvrt::net::Channel channel;
  if (!rawChannel(channel, state)) return;
  const qvrt::net::IOBuf request(std::string("download-request"));
  for (auto _ : state) {
    if (!rawCall(channel, 5, request, kBlockletBytes)) {
      state.SkipWithError("download failed");
      break;
    }
  }
  // Only the payload is counted, not the request: 10 iterations give 83,886,080 bytes. The client
  // side counts alike, which keeps the two rates comparable.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBlockletBytes));
}
BENCHMARK(BM_RawDownload8MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ClientDownload8MiB(benchmark::State& state) {
  // Done before the loop, so that setting up the client's connection object is not timed.
  auto rpc = transferClient().initClient(std::make_shared<std::string>(cluster().address(qvtest::CacheService::kTransfer)));
  for (auto _ : state) {
    // A new call each time, so `received` and `error` start empty and an earlier reply cannot pass
    // the check below.
    auto call = std::make_shared<BenchDownloadCall>();
    transferClient().download(call, rpc);
    if (call->error != 0 || call->received.size() != kBlockletBytes) {
      state.SkipWithError("download failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBlockletBytes));
}
BENCHMARK(BM_ClientDownload8MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RawTransmit8MiB(benchmark::State& state) {
  qvrt::net::Channel channel;
  if (!rawChannel(channel, state)) return;
  auto f = footer();
  const qvrt::net::IOBuf data(std::string(kBlockletBytes, 't'));
  for (auto _ : state) {
    qvrt::net::IOBuf frame;
    // The frame is built inside the timed loop on purpose, since the client's call also builds one
    // through prepareTransmitRequest.
    QvfsxBrpcUtil::generateTransmitBuf(f, data, frame, false);
    if (!rawCall(channel, 3, frame, 0)) {
      state.SkipWithError("transmit failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBlockletBytes));
}
BENCHMARK(BM_RawTransmit8MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ClientTransmit8MiB(benchmark::State& state) {
  auto rpc = transferClient().initClient(std::make_shared<std::string>(cluster().address(qvtest::CacheService::kTransfer)));
  // Made outside the loop because its constructor fills the 8 MiB payload.
  auto call = std::make_shared<BenchTransmitCall>();
  for (auto _ : state) {
    transferClient().transmit(call, rpc);
    if (!call->isSuccess()) {
      state.SkipWithError("transmit failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBlockletBytes));
}
BENCHMARK(BM_ClientTransmit8MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BoostSharedMutexRead(benchmark::State& state) {
  // Static, so that the 8 threads running this function share one mutex. A local one would give
  // each thread its own and measure no sharing.
  static boost::shared_mutex mutex;
  for (auto _ : state) {
    mutex.lock_shared();
    mutex.unlock_shared();
  }
  // Each thread reports its own iterations and the library adds them up, so the rate is that of
  // the 8 threads together.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BoostSharedMutexRead)->Threads(8)->UseRealTime();

void BM_TimedSharedLockRead(benchmark::State& state) {
  // Static for the same reason as the Boost mutex: the threads must meet on one lock.
  static QvcomTimedSharedLock lock(10000, 1);
  for (auto _ : state) {
    // Acquiring can fail, so the result is checked, and the break skips the release of a lock that
    // was not obtained.
    if (!lock.getReadLock()) {
      state.SkipWithError("read lock not obtained");
      break;
    }
    lock.releaseReadLock();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimedSharedLockRead)->Threads(8)->UseRealTime();

}  // namespace
