// Servers of the fake cluster on several I/O threads: connections spread over
// them, every concurrent download answers its own range, and a stopped node
// closes the connections of every thread, answers nothing until restarted and
// then serves again; a delayed reply on another thread is cancelled by the
// stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "fakecache_client.h"

namespace fakecache {
namespace {

constexpr int kLaneBlocklets = 4;
constexpr std::int64_t kLaneBlockletSize = 1 << 20;

std::string laneBytes(int index) {
  std::string s(static_cast<std::size_t>(kLaneBlockletSize), '\0');
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<char>((i >> 10) * 7 + static_cast<std::size_t>(index) * 31 + i);
  return s;
}

struct LaneWorld {
  LaneWorld()
      : cluster(qvtest::FakeCacheCluster::Options{
            .namespace_nodes = 1, .storage_nodes = 1, .answer_on_io_thread = true, .io_threads = 4}) {
    for (int i = 0; i < kLaneBlocklets; ++i) cluster.putBlocklet({"lane", i, laneBytes(i), {{0, 1}}});
  }
  std::string transfer() const { return cluster.address(CacheService::kTransfer, 0); }
  qvtest::FakeCacheCluster cluster;
};

// Each thread holds its own channel (one connection each) and downloads
// distinct ranges.
TEST(FakeCacheLanes, ConcurrentDownloadsOverManyConnectionsAnswerTheirOwnRanges) {
  LaneWorld w;
  constexpr int kThreads = 8;
  constexpr int kCalls = 12;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      qvrt::net::Channel channel;
      qvrt::net::ChannelOptions opts;
      opts.timeout_ms = 10000;
      if (channel.Init(w.transfer(), &opts) != 0) {
        ++wrong;
        return;
      }
      for (int k = 0; k < kCalls; ++k) {
        const int index = (t + k) % kLaneBlocklets;
        const std::int64_t offset = (t * 4099 + k * 65537) % (kLaneBlockletSize / 2);
        const std::int64_t length = 1000 + t * 300001 % 400000 + k;
        tarvofsxrpc::TransferRequest req;
        req.set_method(static_cast<tarvofsxrpc::TransferMethod>(7));
        req.set_callid(static_cast<std::uint64_t>(t * 100 + k));
        tarvofsxrpc::TransferReply reply;
        qvrt::net::Controller cntl;
        cntl.request_attachment().append(downloadRequest("lane-" + std::to_string(index), offset, length));
        channel.CallMethod(tarvofsxrpc::TransferService::descriptor()->method(0), &cntl, &req, &reply, nullptr);
        const std::string want =
            laneBytes(index).substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
        if (cntl.Failed() || cntl.response_attachment().to_string() != want) ++wrong;
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  const auto downloads = w.cluster.downloads();
  EXPECT_EQ(downloads.size(), static_cast<std::size_t>(kThreads * kCalls));
  std::set<std::uint64_t> connections;
  for (const auto &e : w.cluster.log()) {
    if (e.service == CacheService::kTransfer) connections.insert(e.connection);
  }
  EXPECT_EQ(connections.size(), static_cast<std::size_t>(kThreads));
}

TEST(FakeCacheLanes, StopClosesEveryThreadsConnectionsAndCancelsDelayedReplies) {
  LaneWorld w;
  const std::string req = downloadRequest("lane-1", 0, 16);
  const std::string want = laneBytes(1).substr(0, 16);
  // Connections on several threads, kept by their channels.
  std::vector<std::unique_ptr<qvrt::net::Channel>> channels;
  for (int i = 0; i < 4; ++i) {
    channels.push_back(std::make_unique<qvrt::net::Channel>());
    qvrt::net::ChannelOptions opts;
    opts.timeout_ms = 5000;
    ASSERT_EQ(channels.back()->Init(w.transfer(), &opts), 0);
  }
  auto call = [&](qvrt::net::Channel &ch, qvrt::net::Controller &cntl) {
    tarvofsxrpc::TransferRequest r;
    r.set_method(static_cast<tarvofsxrpc::TransferMethod>(7));
    r.set_callid(1);
    tarvofsxrpc::TransferReply reply;
    cntl.request_attachment().append(req);
    ch.CallMethod(tarvofsxrpc::TransferService::descriptor()->method(0), &cntl, &r, &reply, nullptr);
  };
  for (auto &ch : channels) {
    qvrt::net::Controller cntl;
    call(*ch, cntl);
    ASSERT_FALSE(cntl.Failed()) << cntl.ErrorText();
    EXPECT_EQ(cntl.response_attachment().to_string(), want);
  }
  // A reply held back 10 s on one connection's thread: the stop ends its call
  // long before that.
  w.cluster.addFault(CacheService::kTransfer, 7, qvtest::CacheFault::delayed(std::chrono::milliseconds(10000)));
  const auto started = std::chrono::steady_clock::now();
  qvrt::net::Controller held;
  std::thread waiting([&] { call(*channels[3], held); });
  while (w.cluster.downloads().size() < channels.size() + 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  w.cluster.stopNode(CacheService::kTransfer, 0);
  waiting.join();
  EXPECT_TRUE(held.Failed());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  for (auto &ch : channels) {
    qvrt::net::Controller cntl;
    call(*ch, cntl);
    EXPECT_TRUE(cntl.Failed()) << "a stopped node answered";
  }
  w.cluster.restartNode(CacheService::kTransfer, 0);
  // Fresh connections, spread over the threads again (the channels keep the
  // endpoint marked down until their probe).
  for (int i = 0; i < 4; ++i) {
    auto served =
        rawCall(w.transfer(), "tarvofsxrpc.TransferService", "n4nTransferCall", std::string("\x08\x07", 2), req);
    ASSERT_TRUE(served.answered);
    EXPECT_EQ(served.code, 0);
    EXPECT_EQ(served.attachment, want);
  }
}

}  // namespace
}  // namespace fakecache
