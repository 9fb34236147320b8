// The appendable reader following an object that grows (or shrinks) while open, against the fake
// object store in both dialects, with a clock the test moves: lookups only for reads past the
// known length, at most once per refresh interval while they succeed, at once again after a
// failed one, and new bytes read after a refresh.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "core/io/qvdc_appendable_reader.h"
#include "core/io/qvdc_reader.h"
#include "core/qvo_io_options.h"
#include "helpers/streams_test_support.h"

using namespace rest_test;
using namespace streams_test;
using qvo::testing::FakeFault;

namespace {

class StreamsAppendableTest : public ::testing::TestWithParam<QvdcObjectType> {
 protected:
  void SetUp() override {
    enableMetrics();
    store_ = std::make_unique<RestStore>(GetParam());
    data_ = objectBytes(5000, 11);
    store_->fake().putObject("bkt", "log", data_.substr(0, 1000));
  }

  // A facade over an appendable reader opened at `length` bytes, with the test's clock.
  std::shared_ptr<QvdcReader> open(int32_t interval, int64_t length = 1000) {
    QvdcReader::Options o;
    o.httpOptions = store_->options();
    o.storeConfig = storeConfig(GetParam());
    o.isAppendable = true;
    o.path = objectPath(GetParam(), "log");
    o.fileLength = length;
    o.fileStatusInterval = interval;
    o.uuid = std::make_shared<std::string>("stream-1");
    reader_ = std::make_shared<QvdcAppendableReader>(o.httpOptions, o.storeConfig, interval, o.uuid,
                                                     [this] { return now_.load(); });
    auto facade = std::make_shared<QvdcReader>(std::move(o), reader_);
    facade->init(streamCtx());
    return facade;
  }
  void grow(int64_t size) { store_->fake().putObject("bkt", "log", data_.substr(0, static_cast<size_t>(size))); }
  size_t lookups() const { return store_->fake().server().countRequests("HEAD"); }
  // Reads up to `length` bytes at the position; the bytes, or "EOF".
  std::string readSome(QvdcReader& reader, int64_t length, const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
    std::string buffer(static_cast<size_t>(length), '\0');
    int64_t count = 0;
    reader.read(ctx, length, buffer.data(), count);
    return count < 0 ? std::string("EOF") : buffer.substr(0, static_cast<size_t>(count));
  }

  std::atomic<int64_t> now_{1000000};
  std::unique_ptr<RestStore> store_;
  std::shared_ptr<QvdcAppendableReader> reader_;
  std::string data_;
};

TEST_P(StreamsAppendableTest, FollowsAGrowingObjectOncePerInterval) {
  auto reader = open(5);
  auto ctx = streamCtx();
  EXPECT_EQ(readSome(*reader, 800, ctx), data_.substr(0, 800));
  EXPECT_EQ(lookups(), 0u);  // within the known length
  grow(1500);
  // Within 5 seconds of opening: no lookup, the old end.
  EXPECT_EQ(readSome(*reader, 800, ctx), data_.substr(800, 200));
  EXPECT_EQ(readSome(*reader, 800, ctx), "EOF");
  now_ += 4;
  EXPECT_EQ(readSome(*reader, 800, ctx), "EOF");
  EXPECT_EQ(lookups(), 0u);
  // Five seconds on: one lookup, and the new bytes.
  now_ += 1;
  EXPECT_EQ(readSome(*reader, 800, ctx), data_.substr(1000, 500));
  EXPECT_EQ(lookups(), 1u);
  EXPECT_EQ(reader->getFileLength(ctx), 1500);
  grow(2600);
  now_ += 3;
  EXPECT_EQ(readSome(*reader, 800, ctx), "EOF");  // too soon after the last lookup
  EXPECT_EQ(lookups(), 1u);
  now_ += 2;
  // Positional reads up to the new length pass the length test.
  std::string buffer(1000, '\0');
  int64_t count = 0;
  reader->pread(ctx, 1600, 1000, buffer.data(), count);
  ASSERT_TRUE(ctx->isOk()) << ctxText(ctx);
  EXPECT_EQ(count, 1000);
  EXPECT_EQ(buffer, data_.substr(1600, 1000));
  EXPECT_EQ(lookups(), 2u);
  EXPECT_EQ(readSome(*reader, 2000, ctx), data_.substr(1500, 1100));
  EXPECT_EQ(reader->tell(ctx), 2600);
  EXPECT_TRUE(ctx->isOk()) << ctxText(ctx);
  reader->close(ctx);
}

TEST_P(StreamsAppendableTest, AFailedLookupIsSilentAndRetriedAtOnce) {
  auto reader = open(5);
  auto ctx = streamCtx();
  grow(1200);
  now_ += 10;
  store_->fake().server().addFaults("HEAD", "/", {FakeFault::withStatus(403)});
  std::string buffer(500, '\0');
  int64_t count = 0;
  reader->pread(ctx, 900, 500, buffer.data(), count);
  // The lookup failed: the old length clips the read, and nothing is reported.
  ASSERT_TRUE(ctx->isOk()) << ctxText(ctx);
  EXPECT_EQ(count, 100);
  EXPECT_EQ(lookups(), 1u);
  // The next read past the end looks again at once.
  reader->pread(ctx, 900, 500, buffer.data(), count);
  ASSERT_TRUE(ctx->isOk()) << ctxText(ctx);
  EXPECT_EQ(count, 300);
  EXPECT_EQ(buffer.substr(0, 300), data_.substr(900, 300));
  EXPECT_EQ(lookups(), 2u);
  reader->close(ctx);
}

// With no interval every read past the known end looks once (in the facade; the reader's own check
// then finds the clipped request covered). A smaller size replaces the length too.
TEST_P(StreamsAppendableTest, WithoutAnIntervalEveryReadPastTheEndLooksOnce) {
  for (int32_t interval : {-1, 0}) {
    SCOPED_TRACE(interval);
    grow(1000);
    auto reader = open(interval);
    auto ctx = streamCtx();
    store_->fake().server().clearJournal();
    reader->seek(ctx, 1000);
    EXPECT_EQ(readSome(*reader, 10, ctx), "EOF");
    EXPECT_EQ(lookups(), 1u);  // the seek to the end needs none, the read one
    grow(1100);
    EXPECT_EQ(readSome(*reader, 500, ctx), data_.substr(1000, 100));
    EXPECT_EQ(lookups(), 2u);
    grow(600);
    reader->seek(ctx, 700);
    EXPECT_EQ(ctx->getErrCode(), 0) << ctxText(ctx);  // within the known length: no lookup
    EXPECT_EQ(readSome(*reader, 500, ctx), "EOF");    // past 600: the lookup shrinks the length
    EXPECT_EQ(reader->getFileLength(ctx), 600);
    EXPECT_EQ(lookups(), 3u);
    reader->close(ctx);
  }
}

// A vectored read asks for no refresh: past the known length it fails even though the object grew.
TEST_P(StreamsAppendableTest, AVectoredReadDoesNotRefresh) {
  auto reader = open(-1);
  grow(3000);
  auto ctx = streamCtx();
  std::string a(100, '\0'), b(100, '\0');
  std::vector<std::shared_ptr<QvoPreadRange>> ranges = {std::make_shared<QvoPreadRange>(a.data(), 100, 0),
                                                        std::make_shared<QvoPreadRange>(b.data(), 100, 2000)};
  int64_t count = 0;
  reader->preadv(ctx, ranges, count);
  EXPECT_EQ(ctx->getErrCode(), 1001);
  EXPECT_EQ(lookups(), 0u);
  EXPECT_EQ(store_->fake().server().countRequests("GET"), 0u);
  reader->close(ctx);
}

INSTANTIATE_TEST_SUITE_P(Dialects, StreamsAppendableTest, ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                         [](const auto& info) { return std::string(dialectName(info.param)); });

}  // namespace
