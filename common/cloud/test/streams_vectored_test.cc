// Vectored reads against the fake object store in both dialects: how ranges are merged into
// spans (one ranged GET each) at and one past the gap and span limits, overlapping, duplicate and
// unsorted ranges, a range past the end refused with nothing sent, all spans in flight at once,
// and a failing span reporting its status while the others are filled.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/io/qvdc_reader.h"
#include "core/qvo_io_options.h"
#include "helpers/streams_test_support.h"

using namespace rest_test;
using namespace streams_test;
using qvo::testing::FakeFault;
using qvo::testing::FakeHttpResponse;

namespace {

using Span = std::pair<int64_t, int64_t>;  // offset, length

// Runs vectored reads through a real reader against the fake object store, once per dialect. The
// fixture stores one 6 MiB object, and its preadv helper builds buffers and ranges, opens a
// reader, clears the request journal, makes the call and closes the reader. What the journal holds
// afterwards is therefore the traffic of that one call, which the tests compare with the expected
// spans, next to the status, the byte count and the buffers. Faults and delays must be installed
// before the helper is called, since the read is over when it returns.
struct VectoredCase {
  const char* name;
  std::map<std::string, std::string> settings;
  std::vector<Span> ranges;
  std::vector<Span> spans;  // the ranged GETs expected, sorted
};

constexpr int64_t kVecSize = 6 * 1048576;
constexpr int64_t kMiB = 1048576;

// The spans the store was asked for, from the Range headers of the GETs.
std::vector<Span> requestedSpans(RestStore& store) {
  std::vector<Span> out;
  for (const auto& e : store.fake().server().journal()) {
    if (e.method != "GET") continue;
    const std::string range = e.headers.value("Range");
    const auto dash = range.find('-');
    // Skips the six characters of "bytes=". In "bytes=100-199" the dash is at index 9, so
    // substr(6, 3) gives "100". A GET without a Range header makes substr throw out_of_range.
    const int64_t first = std::stoll(range.substr(6, dash - 6));
    const int64_t last = std::stoll(range.substr(dash + 1));
    // The last position in a Range header is inclusive, hence the + 1: 100-199 is offset 100,
    // length 100.
    out.emplace_back(first, last - first + 1);
  }
  // Spans in flight together can reach the journal in any order, so they are sorted to compare
  // with the expected list.
  std::sort(out.begin(), out.end());
  return out;
}

class StreamsVectoredTest : public ::testing::TestWithParam<QvdcObjectType> {
 protected:
  void SetUp() override {
    enableMetrics();
    store_ = std::make_unique<RestStore>(GetParam());
    data_ = objectBytes(kVecSize, 3);
    store_->fake().putObject("bkt", "vec", data_);
  }

  // Owns all that one call works on. The ranges point into the buffers, so both have to live
  // equally long.
  struct Run {
    std::shared_ptr<QvdcStoreHandleCtx> ctx = streamCtx();
    std::vector<std::string> buffers;
    std::vector<std::shared_ptr<QvoPreadRange>> ranges;
    // No read yields a negative count, so finding -7 after a failure shows that the call left the
    // count alone.
    int64_t count = -7;
  };
  std::unique_ptr<Run> preadv(const std::vector<Span>& spans, const std::map<std::string, std::string>& settings = {},
                              bool appendable = false) {
    auto run = std::make_unique<Run>();
    // Each range keeps the raw address of its buffer. Without the reserve, a growing vector would
    // move the strings, and a short one, such as a 10-byte buffer stored inside the string object
    // itself, would change its address.
    run->buffers.reserve(spans.size());
    for (const auto& [offset, length] : spans) {
      run->buffers.emplace_back(static_cast<size_t>(length), '\0');
      run->ranges.push_back(std::make_shared<QvoPreadRange>(run->buffers.back().data(), length, offset));
    }
    auto reader = openReader(*store_, "vec", storeConfig(GetParam(), settings), appendable);
    // Cleared after the reader is opened, so that requests made by opening it are not counted as
    // spans.
    store_->fake().server().clearJournal();
    reader->preadv(run->ctx, run->ranges, run->count);
    reader->close(run->ctx);
    return run;
  }
  // Every range's buffer holds the object's bytes at its offset.
  void expectFilled(const Run& run, const std::set<size_t>& skip = {}) {
    // Walks the ranges and not the buffers, because the call reorders the ranges. Each range
    // carries its own address and offset, so the pairing survives the sort, and skip holds
    // positions in the sorted order.
    for (size_t i = 0; i < run.ranges.size(); ++i) {
      if (skip.count(i)) continue;
      const auto& r = run.ranges[i];
      // Compared inside EXPECT_TRUE so that a mismatch in a range of up to 3 MiB does not print
      // both strings.
      EXPECT_TRUE(std::string(r->getBuf(), static_cast<size_t>(r->getLength())) ==
                  data_.substr(static_cast<size_t>(r->getOffset()), static_cast<size_t>(r->getLength())))
          << "range " << r->toString();
    }
  }

  std::unique_ptr<RestStore> store_;
  std::string data_;
};

TEST_P(StreamsVectoredTest, RangesMergeIntoSpansAtTheLimits) {
  const std::map<std::string, std::string> seek0 = {{"vectored.read.min.seek.size", "0"}};
  // Ranges join when the gap is at most the setting. At -1, touching ranges have a gap of 0 and
  // stay apart, while {0, 100} and {50, 100} have a gap of 50 - 100 = -50 and join.
  const std::map<std::string, std::string> seekNeg = {{"vectored.read.min.seek.size", "-1"}};
  // With no settings the gap limit is 16384: 16484 - 100 just joins, 16485 - 100 does not. The
  // span limit is 2 MiB, but a single longer range is not cut. The overlap case would end at 2 MiB
  // + 900, so it stays two spans and 100 bytes are fetched twice. In the worked example the sorted
  // gap of 8192 - 4096 = 4096 joins, and 40960 - 12288 = 28672 does not.
  const std::vector<VectoredCase> cases = {
      {"empty list", {}, {}, {}},
      {"touching ranges", {}, {{0, 100}, {100, 100}}, {{0, 200}}},
      {"gap of exactly the min seek size", {}, {{0, 100}, {16484, 100}}, {{0, 16584}}},
      {"gap one past the min seek size", {}, {{0, 100}, {16485, 100}}, {{0, 100}, {16485, 100}}},
      {"span of exactly the max merged size", {}, {{0, kMiB}, {kMiB, kMiB}}, {{0, 2 * kMiB}}},
      {"span one past the max merged size", {}, {{0, kMiB}, {kMiB, kMiB + 1}}, {{0, kMiB}, {kMiB, kMiB + 1}}},
      {"one range above the max merged size", {}, {{100, 3 * kMiB}}, {{100, 3 * kMiB}}},
      {"range inside an earlier one", {}, {{0, 1000}, {100, 10}}, {{0, 1000}}},
      {"duplicates", {}, {{500, 10}, {500, 10}}, {{500, 10}}},
      {"overlap past the max merged size", {}, {{0, 2 * kMiB}, {2 * kMiB - 100, 1000}},
       {{0, 2 * kMiB}, {2 * kMiB - 100, 1000}}},
      {"unsorted, the worked example", {}, {{40960, 100}, {0, 4096}, {8192, 4096}}, {{0, 12288}, {40960, 100}}},
      {"range ending at the end", {}, {{kVecSize - 10, 10}}, {{kVecSize - 10, 10}}},
      {"min seek 0: touching joins", seek0, {{0, 100}, {100, 100}}, {{0, 200}}},
      {"min seek 0: a gap of 1 does not", seek0, {{0, 100}, {101, 100}}, {{0, 100}, {101, 100}}},
      {"negative min seek: touching does not join", seekNeg, {{0, 100}, {100, 100}}, {{0, 100}, {100, 100}}},
      {"negative min seek: overlapping joins", seekNeg, {{0, 100}, {50, 100}}, {{0, 150}}},
      {"smaller max merged size", {{"vectored.read.max.merged.size", "1000"}}, {{0, 500}, {500, 500}, {1000, 1}},
       {{0, 1000}, {1000, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = preadv(c.ranges, c.settings);
    ASSERT_TRUE(run->ctx->isOk()) << ctxText(run->ctx);
    int64_t total = 0;
    // The count is the sum of the lengths asked for, not of the bytes fetched: the duplicates case
    // counts 20 although its one GET brings 10.
    for (const auto& r : c.ranges) total += r.second;
    EXPECT_EQ(run->count, total);
    EXPECT_EQ(requestedSpans(*store_), c.spans);
    expectFilled(*run);
    // The call sorts the caller's vector in place. The pointers are dereferenced because comparing
    // them directly would order by address.
    EXPECT_TRUE(std::is_sorted(run->ranges.begin(), run->ranges.end(),
                               [](const auto& a, const auto& b) { return *a < *b; }));
  }
}

TEST_P(StreamsVectoredTest, ARangePastTheEndFailsTheCallWithNothingSent) {
  for (bool appendable : {false, true}) {
    SCOPED_TRACE(appendable ? "appendable reader" : "common reader");
    // The bad range ends one byte past the object and stands between two good ones, so the whole
    // list has to be checked before the first GET.
    auto run = preadv({{0, 10}, {kVecSize - 5, 6}, {100, 10}}, {}, appendable);
    EXPECT_EQ(run->ctx->getErrCode(), 1001);
    EXPECT_EQ(*run->ctx->getErrMsg(), "Request length exceeds file length");
    EXPECT_EQ(run->count, -7);
    EXPECT_EQ(store_->fake().server().countRequests("GET"), 0u);
  }
}

// Spans are fetched together: with every reply held back, all of them are in flight at once.
TEST_P(StreamsVectoredTest, AllSpansAreInFlightAtOnce) {
  // One delay for each of the four spans, so that no reply frees a connection early.
  std::vector<FakeFault> delays(4, FakeFault::delayed(std::chrono::milliseconds(400)));
  store_->fake().server().addFaults("GET", "/", delays);
  const uint64_t before = store_->fake().server().maxOpenConnections();
  auto run = preadv({{0, 1000}, {kMiB, 1000}, {2 * kMiB, 1000}, {3 * kMiB, 1000}});
  ASSERT_TRUE(run->ctx->isOk()) << ctxText(run->ctx);
  EXPECT_EQ(requestedSpans(*store_).size(), 4u);
  // Spans read one after another could share a connection and would not bring the peak to 4.
  EXPECT_GE(store_->fake().server().maxOpenConnections(), std::max<uint64_t>(before, 4));
  expectFilled(*run);
}

// The middle one of three spans fails: the caller gets its status, the other two are filled.
TEST_P(StreamsVectoredTest, AFailingSpanReportsItsStatusWhileTheOthersAreFilled) {
  // The closing dash makes the match exact: without it, an offset of 10485760 would match too.
  const std::string failingRange = "bytes " + std::to_string(kMiB) + "-";
  auto failMiddle = [failingRange](FakeHttpResponse& r) {
    if (r.headers.value("Content-Range").rfind(failingRange, 0) != 0) return;
    r.status = 403;
    r.sharedBody.reset();
    r.headers.remove("Content-Range");
    r.body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>AccessDenied</Code>"
        "<Message>span refused</Message><RequestId>r1</RequestId></Error>";
  };
  // The status one ranged read of that span gets.
  store_->fake().rewriteResponses("GET", "/", failMiddle, 100);
  // A plain read of the same span supplies the status and message that the vectored call has to
  // report.
  auto reader = openReader(*store_, "vec", storeConfig(GetParam()));
  auto single = streamCtx();
  std::string buffer(1000, '\0');
  int64_t count = 0;
  reader->pread(single, kMiB, 1000, buffer.data(), count);
  ASSERT_FALSE(single->isOk());

  auto run = preadv({{2 * kMiB, 1000}, {0, 1000}, {kMiB, 1000}});
  EXPECT_EQ(run->ctx->getErrCode(), single->getErrCode()) << ctxText(run->ctx);
  // The same message but for the request id of each reply.
  auto withoutRequestId = [](const std::string& m) { return m.substr(0, m.find("[RequestId]")); };
  EXPECT_EQ(withoutRequestId(*run->ctx->getErrMsg()), withoutRequestId(*single->getErrMsg()));
  EXPECT_NE(run->ctx->getErrMsg()->find("span refused"), std::string::npos);
  EXPECT_EQ(run->count, -7);
  // Exactly three GETs: the failure does not stop the other spans, and the 403 is not tried again.
  EXPECT_EQ(requestedSpans(*store_).size(), 3u);
  // Sorted: the failed span is the middle range.
  expectFilled(*run, {1});
}

TEST_P(StreamsVectoredTest, FaultsEndInTheRightBytesOrAClearFailure) {
  std::vector<Span> spans;
  // Twelve ranges with more than 450000 bytes between neighbours, too far apart to merge. The last
  // starts at 5500014 and ends at 5551014, still inside the object.
  for (int64_t i = 0; i < 12; ++i) spans.emplace_back(i * 500000 + (i % 3) * 7, 40000 + i * 1000);
  for (auto faults : {std::vector<FakeFault>{FakeFault::resetMidBody(100), FakeFault::truncateBody(10)},
                      std::vector<FakeFault>{FakeFault::resetBeforeReply(), FakeFault::withStatus(503)}}) {
    // Drops faults that the previous round did not use up, so each round meets its own set.
    store_->fake().server().clearFaults();
    store_->fake().server().addFaults("GET", "/", faults);
    auto run = preadv(spans);
    // Either outcome passes, since it depends on how far retries get. What must not happen is
    // success with wrong bytes or a failure without a message.
    if (run->ctx->isOk()) {
      expectFilled(*run);
    } else {
      EXPECT_TRUE(run->ctx->getErrMsg() && !run->ctx->getErrMsg()->empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, StreamsVectoredTest, ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                         [](const auto& info) { return std::string(dialectName(info.param)); });

}  // namespace
