// Many object streams read at once without deadlock and with every byte right, and a stream closed
// while its prefetches are still in flight giving every pool buffer back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/io/qvdc_reader.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_io_options.h"
#include "core/qvo_store_core.h"
#include "helpers/streams_test_support.h"

using namespace rest_test;
using namespace streams_test;
using qvo::testing::FakeFault;

namespace {

const std::map<std::string, std::string>& smallBlocks() {
  static const std::map<std::string, std::string> s = {{"read.readahead.download.block.size.min", "131072"},
                                                       {"read.readahead.download.block.size.max", "131072"},
                                                       {"read.readahead.prefetch.size.min", "131072"},
                                                       {"read.readahead.prefetch.size.max", "1048576"},
                                                       {"read.readahead.cold.start", "false"},
                                                       {"read.buffer.size", "131072"}};
  return s;
}

// Waits (bounded) until the pool holds no more than `bytes`; the bytes it holds then.
int64_t waitForPoolBytes(int64_t bytes) {
  const auto& pool = QvoStoreCore::getInstance().getIOBufferService();
  for (int i = 0; i < 2000 && pool->getTotalConsumedBytes() > bytes; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return pool->getTotalConsumedBytes();
}

class StreamsConcurrencyTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    enableMetrics();
    store_ = std::make_unique<RestStore>(QvdcObjectType::Vos);
    store_->options()->setDownloadAsyncEnable(GetParam());
    for (int i = 0; i < 3; ++i) {
      objects_.push_back(objectBytes(2 * 1048576 + 1000 * i, 20 + i));
      store_->fake().putObject("bkt", "c" + std::to_string(i), objects_.back());
    }
  }
  std::unique_ptr<RestStore> store_;
  std::vector<std::string> objects_;
};

TEST_P(StreamsConcurrencyTest, ManyStreamsReadAtOnce) {
  constexpr int kStreams = 12;
  std::atomic<int> wrong{0}, wrongSeq{0}, wrongPread{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kStreams; ++t) {
    threads.emplace_back([&, t] {
      const std::string& data = objects_[static_cast<size_t>(t % 3)];
      const int64_t size = static_cast<int64_t>(data.size());
      auto reader = openReader(*store_, "c" + std::to_string(t % 3), storeConfig(QvdcObjectType::Vos, smallBlocks()),
                               false, -1, -1, "conc-" + std::to_string(t));
      auto ctx = streamCtx("conc-" + std::to_string(t));
      // Sequential to the end.
      std::string got, buffer(300000, '\0');
      for (;;) {
        int64_t count = 0;
        reader->read(ctx, static_cast<int64_t>(buffer.size()), buffer.data(), count);
        if (!ctx->isOk() || count < 0) break;
        got.append(buffer.data(), static_cast<size_t>(count));
      }
      if (!ctx->isOk()) ++failed;
      if (got != data) {
        ++wrong;
        ++wrongSeq;
      }
      // Positional and vectored reads at random places.
      std::mt19937_64 rng(static_cast<uint64_t>(t));
      for (int i = 0; i < 6 && ctx->isOk(); ++i) {
        const int64_t off = static_cast<int64_t>(rng() % static_cast<uint64_t>(size - 70000));
        int64_t count = 0;
        reader->pread(ctx, off, 70000, buffer.data(), count);
        if (ctx->isOk() && data.compare(static_cast<size_t>(off), 70000, buffer.data(), 70000) != 0) {
          ++wrong;
          ++wrongPread;
        }
        std::string a(5000, '\0'), b(5000, '\0');
        std::vector<std::shared_ptr<QvoPreadRange>> ranges = {
            std::make_shared<QvoPreadRange>(a.data(), 5000, off),
            std::make_shared<QvoPreadRange>(b.data(), 5000, size - 5000 - off / 2)};
        reader->preadv(ctx, ranges, count);
        if (ctx->isOk() && (a != data.substr(static_cast<size_t>(off), 5000) ||
                            b != data.substr(static_cast<size_t>(size - 5000 - off / 2), 5000)))
          ++wrong;
      }
      if (!ctx->isOk()) ++failed;
      reader->close(ctx);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0) << wrongSeq.load() << " sequential, " << wrongPread.load() << " positional";
  EXPECT_EQ(failed.load(), 0);
}

// Prefetches held back by the store are still running when the stream closes; once they end, the
// pool holds what it held before the stream was opened.
TEST_P(StreamsConcurrencyTest, ClosingWithPrefetchesInFlightReleasesEveryBuffer) {
  const auto& pool = QvoStoreCore::getInstance().getIOBufferService();
  const int64_t before = waitForPoolBytes(0);
  const size_t getsBefore = store_->fake().server().countRequests("GET");
  {
    auto reader = openReader(*store_, "c0", storeConfig(QvdcObjectType::Vos, smallBlocks()), false, -1, -1,
                             std::string("closing-") + (GetParam() ? "co" : "pool"));
    auto ctx = streamCtx("closing");
    std::string buffer(131072, '\0');
    int64_t count = 0;
    for (int i = 0; i < 3; ++i) {
      reader->read(ctx, 131072, buffer.data(), count);
      ASSERT_TRUE(ctx->isOk()) << ctxText(ctx);
      ASSERT_EQ(buffer, objects_[0].substr(static_cast<size_t>(i) * 131072, 131072));
    }
    // From here on every reply is held back for a while.
    store_->fake().server().addFaults("GET", "/",
                                      std::vector<FakeFault>(40, FakeFault::delayed(std::chrono::milliseconds(800))));
    reader->read(ctx, 131072, buffer.data(), count);
    ASSERT_TRUE(ctx->isOk()) << ctxText(ctx);
    ASSERT_EQ(buffer, objects_[0].substr(3 * 131072, 131072));
    EXPECT_GT(pool->getTotalConsumedBytes(), before);  // prefetched blocks in flight or held
    // Prefetch tasks on the pool may not have sent their GETs yet on a busy machine: close once
    // they are at the store, so the close meets them in flight.
    for (int i = 0; i < 500 && store_->fake().server().countRequests("GET") <= getsBefore + 4; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader->close(ctx);
  }
  EXPECT_EQ(waitForPoolBytes(before), before);
  EXPECT_GT(store_->fake().server().countRequests("GET"), getsBefore + 4) << "nothing was prefetched";
  store_->fake().server().clearFaults();
}

INSTANTIATE_TEST_SUITE_P(Downloads, StreamsConcurrencyTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "coroutine" : "pool"); });

}  // namespace
