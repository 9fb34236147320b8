// Reads of both object stores and the object input stream: ranges into the caller's buffer, the
// end of the object, sequential reads from many threads, coroutines resumed on other threads.
#include <algorithm>
#include <cstdio>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "objfilestore_fixture.h"
#include "runtime/coro/sync_await.h"
#include "testing/thread_sleeps.h"

namespace objfs {
namespace {

std::string patternOf(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + i / 26) % 26);
  return s;
}

class ObjReadTest : public ObjStoreTest {
 protected:
  void SetUp() override {
    ObjStoreTest::SetUp();
    data_ = patternOf(100);
    fake_->putObject("alpha", "obj", data_);
  }
  QvfsxFileStore::InputStreamPtr openStream(const std::string& rest) {
    QvfsxFileStore::InputStreamPtr in;
    Ctx ctx = errCtx();
    store_->open(ctx, path(rest), in, std::make_shared<OpenOptions>());
    EXPECT_TRUE(ctx->isOk());
    return in;
  }
  std::string data_;
};

TEST_P(ObjReadTest, StoreReadsRanges) {
  struct Case {
    uint64_t offset, length;
    int code;
    uint64_t bytesRead;  // 99: untouched
  };
  // A range past the end: the object client delivers the bytes there are, and the store reports
  // that count as a success.
  const std::vector<Case> cases = {
      {0, 10, 0, 10}, {40, 60, 0, 60}, {95, 10, 0, 5}, {0, 100, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << "~" << c.length);
    std::string buffer(c.length, '.');
    auto o = std::make_shared<ReadOptions>(c.offset, c.length, buffer.data());
    o->bytesRead = 99;
    Ctx ctx = errCtx();
    store_->read(ctx, path("/obj"), o);
    ASSERT_EQ(codeOf(ctx), c.code) << msgOf(ctx);
    EXPECT_EQ(o->bytesRead, c.bytesRead);
    if (c.code == 0) {
      EXPECT_EQ(buffer.substr(0, o->bytesRead), data_.substr(c.offset, o->bytesRead));
    }
  }
  // A missing object: the store's status, the count untouched.
  char b[4];
  auto o = std::make_shared<ReadOptions>(0, 4, b);
  o->bytesRead = 99;
  Ctx ctx;
  store_->read(ctx, path("/nope"), o);
  EXPECT_GT(codeOf(ctx), 10000);
  EXPECT_EQ(o->bytesRead, 99u);
  // The coroutine form reads the same, and only when awaited.
  std::string buffer(8, '.');
  auto lazyOptions = std::make_shared<ReadOptions>(20, 8, buffer.data());
  const size_t before = ops();
  {
    auto never = store_->asyncRead(ctx, path("/obj"), lazyOptions);
  }
  EXPECT_EQ(ops(), before);
  qvrt::coro::syncAwait(store_->asyncRead(ctx, path("/obj"), lazyOptions));
  EXPECT_EQ(buffer, data_.substr(20, 8));
}

// A synchronous read only waits for its one request: the exchange runs on the waiting thread
// (the caller's, or the S3 store's call thread), so no I/O thread wakes for it.
TEST_P(ObjReadTest, SynchronousReadsWakeNoIoThread) {
  auto readOnce = [&](uint64_t offset) {
    char buf[10];
    auto o = std::make_shared<ReadOptions>(offset, 10, buf);
    Ctx ctx = errCtx();
    store_->read(ctx, path("/obj"), o);
    return ctx->isOk() && o->bytesRead == 10 && std::string(buf, 10) == data_.substr(offset, 10);
  };
  // The first read opens the connection on an I/O thread; the next ones keep it.
  ASSERT_TRUE(readOnce(0));
  ASSERT_TRUE(readOnce(10));
  constexpr int kReads = 100;
  const std::uint64_t before = qvo::testing::threadSleeps("coro-io-");
  for (int i = 0; i < kReads; ++i) ASSERT_TRUE(readOnce(static_cast<uint64_t>(i % 9) * 10)) << i;
  EXPECT_LT(qvo::testing::threadSleeps("coro-io-") - before, static_cast<std::uint64_t>(kReads / 10));
}

TEST_P(ObjReadTest, StreamReadsExactCounts) {
  auto in = openStream("/obj");
  ASSERT_NE(in, nullptr);
  Ctx ctx;
  char a[4], b[4], c[3];
  in->readFully(ctx, a, 4);
  ASSERT_TRUE(ctx->isOk()) << msgOf(ctx);
  in->readFully(ctx, 50, c, 3);  // positional: the sequential position stays
  ASSERT_TRUE(ctx->isOk());
  in->readFully(ctx, b, 4);
  ASSERT_TRUE(ctx->isOk());
  EXPECT_EQ(std::string(a, 4), data_.substr(0, 4));
  EXPECT_EQ(std::string(b, 4), data_.substr(4, 4));
  EXPECT_EQ(std::string(c, 3), data_.substr(50, 3));

  // Past the end: the store delivers a short count, which the stream's exact-count rule fails.
  char tail[10];
  in->readFully(ctx, 95, tail, 10);
  EXPECT_EQ(codeOf(ctx), 13005);
  // A failed sequential read leaves the position; seek moves it.
  in->seek(ctx, 96);
  in->readFully(ctx, tail, 10);
  EXPECT_EQ(codeOf(ctx), 13005);
  in->seek(ctx, 90);
  in->readFully(ctx, tail, 10);
  ASSERT_TRUE(ctx->isOk()) << msgOf(ctx);
  EXPECT_EQ(std::string(tail, 10), data_.substr(90, 10));

  // close changes nothing but the context; a read afterwards is served.
  ctx = errCtx();
  in->close(ctx);
  EXPECT_TRUE(ctx->isOk());
  in->readFully(ctx, 0, a, 4);
  EXPECT_TRUE(ctx->isOk());

  // A missing object opens and fails on the first read.
  auto missing = openStream("/nope");
  missing->readFully(ctx, a, 4);
  EXPECT_GT(codeOf(ctx), 10000);
  EXPECT_NE(codeOf(ctx), 13005);
}

// Eight threads reading one stream sequentially get consecutive ranges that never overlap.
TEST_P(ObjReadTest, ConcurrentSequentialReadsTakeConsecutiveRanges) {
  constexpr int kThreads = 8, kReads = 6, kChunk = 16;
  std::string big;
  for (int k = 0; k < kThreads * kReads; ++k) {
    char chunk[kChunk + 1];
    std::snprintf(chunk, sizeof chunk, "%015d|", k);
    big.append(chunk, kChunk);
  }
  fake_->putObject("alpha", "big", big);
  auto in = openStream("/big");
  std::mutex mutex;
  std::vector<std::string> chunks;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kReads; ++i) {
        Ctx ctx;
        char buf[kChunk];
        in->readFully(ctx, buf, kChunk);
        if (!ctx->isOk()) ++failures;
        std::lock_guard<std::mutex> lock(mutex);
        chunks.emplace_back(buf, kChunk);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  std::set<size_t> offsets;
  for (const auto& chunk : chunks) {
    size_t at = big.find(chunk);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(at % kChunk, 0u);
    offsets.insert(at);
  }
  EXPECT_EQ(offsets.size(), static_cast<size_t>(kThreads * kReads)) << "each range read once";
  EXPECT_EQ(*offsets.rbegin(), big.size() - kChunk);
}

// Coroutine reads awaited from many threads at once, sequential and positional, on one stream.
TEST_P(ObjReadTest, CoroutineReadsFromManyThreads) {
  fake_->setGetDelay(std::chrono::milliseconds(5));
  auto in = openStream("/obj");
  std::atomic<int> ok{0};
  std::atomic<int> resumedElsewhere{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      auto body = [&]() -> qvrt::coro::Lazy<void> {
        Ctx ctx;
        char buf[5];
        const auto self = std::this_thread::get_id();
        co_await in->asyncReadFully(ctx, buf, 5);
        if (std::this_thread::get_id() != self) ++resumedElsewhere;
        if (ctx->isOk()) ++ok;
        co_await in->asyncReadFully(ctx, t * 10, buf, 5);
        if (ctx->isOk() && std::string(buf, 5) == data_.substr(t * 10, 5)) ++ok;
      };
      qvrt::coro::syncAwait(body());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 8);
  RecordProperty("resumed_on_another_thread", resumedElsewhere.load());
}

INSTANTIATE_TEST_SUITE_P(Dialects, ObjReadTest, ::testing::Values(ObjectDialect::kVos, ObjectDialect::kS3),
                         dialectName);

}  // namespace
}  // namespace objfs
