// A read that asks for at least a download piece of which no blob holds any byte lands straight in
// the caller's memory (fetched in the download pieces of its range, no block filled and copied out),
// and the stream reads ahead from it as from any served read. So does the rest of a read whose head
// the blobs hold, when that rest runs to the read's end and is a piece or more; other reads, or
// smaller ones, go through blobs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/qvcom_preread_controller_dynamic_block_impl.h"
#include "core/qvo_cached_blob_manager.h"
#include "core/qvo_handle_ctx.h"
#include "helpers/readahead_test_util.h"
#include "testing/synthetic_read_source.h"

namespace perf_readahead_direct_test {

using Runtime = QvcomPrereadControllerDynamicBlockImpl::Runtime;
using Source = qvo::testing::SyntheticReadSource;
using Kind = Source::Kind;

constexpr int64_t kMiB = 1048576;

struct Stream {
  explicit Stream(int64_t size) : source(readahead_test::makeSource(size)) {
    source->setEvictAfterFill(false);
    blobs = std::make_shared<QvoCachedBlobManager>(int64_t{1} << 40, std::nullopt, true, 16777216);
    runtime = std::make_shared<Runtime>(source, std::make_shared<std::string>("file"), size, Runtime::Param(), nullptr,
                                        std::make_shared<std::string>("direct"), blobs);
  }
  ~Stream() { source->drain(); }

  bool readMatches(int64_t offset, int64_t length) {
    auto ctx = std::make_shared<QvoHandleCtx>();
    std::string got(static_cast<size_t>(length), '\x5a');
    runtime->read(ctx, offset, length, got.data());
    return ctx->isOk() && got == readahead_test::expectedBytes(offset, length);
  }

  std::shared_ptr<Source> source;
  std::shared_ptr<QvoCachedBlobManager> blobs;
  std::shared_ptr<Runtime> runtime;
};

// The fetches made [from, end) end to end in download pieces, none larger than the largest piece and
// no more of them than a split into the largest pieces makes.
void expectFetchedInPieces(const std::vector<Source::Request>& fetches, int64_t from, int64_t end) {
  const int64_t largest = 4 * kMiB;
  ASSERT_FALSE(fetches.empty());
  EXPECT_EQ(fetches.front().offset, from);
  int64_t at = from;
  for (const auto& f : fetches) {
    EXPECT_EQ(f.offset, at) << "pieces not end to end";
    EXPECT_LE(f.length, largest);
    at = f.offset + f.length;
  }
  EXPECT_EQ(at, end);
  EXPECT_EQ(static_cast<int64_t>(fetches.size()), (end - from + largest - 1) / largest);
}

TEST(DirectReadPerfTest, AColdSequentialReadLandsInTheCallersMemoryAndTheStreamReadsAheadFromIt) {
  Stream s(64 * kMiB);
  ASSERT_TRUE(s.readMatches(0, 8 * kMiB));
  EXPECT_EQ(s.source->requests().size(), s.source->requests(Kind::FETCH).size());
  expectFetchedInPieces(s.source->requests(Kind::FETCH), 0, 8 * kMiB);
  EXPECT_EQ(s.blobs->getTotalManagedSize(), 0) << "the read filled a block of its own";

  // The next read continues the run: the prefetch size grows, and a prefetch ahead starts after it.
  ASSERT_TRUE(s.readMatches(8 * kMiB, 8 * kMiB));
  EXPECT_EQ(s.runtime->getPrefetchSize(), 2 * kMiB);
  expectFetchedInPieces(s.source->requests(Kind::FETCH), 0, 16 * kMiB);
  const auto tasks = s.source->requests(Kind::TASK);
  ASSERT_FALSE(tasks.empty()) << "no prefetch ahead after reads that landed in the caller's memory";
  EXPECT_EQ(tasks.front().offset, 16 * kMiB);

  // What was prefetched serves the head of the next read, whose missing rest lands in the caller's
  // memory too: no block is filled for it.
  s.source->drain();
  const int64_t prefetched = tasks.back().offset + tasks.back().length;
  ASSERT_LT(prefetched, 20 * kMiB);
  const auto tasksBefore = s.source->requests(Kind::TASK).size();
  ASSERT_TRUE(s.readMatches(16 * kMiB, 8 * kMiB));
  auto fetches = s.source->requests(Kind::FETCH);
  ASSERT_GT(fetches.size(), 4u);
  expectFetchedInPieces({fetches.begin() + 4, fetches.end()}, prefetched, 24 * kMiB);
  for (const auto& task : s.source->requests(Kind::TASK)) {
    EXPECT_FALSE(task.offset < 24 * kMiB && task.offset + task.length > prefetched)
        << "a block was filled for bytes the read fetched itself, at " << task.offset;
  }
  EXPECT_GT(s.source->requests(Kind::TASK).size(), tasksBefore) << "no prefetch ahead after the read";
}

struct DirectCase {
  const char* name;
  std::vector<std::pair<int64_t, int64_t>> before;  // reads made first
  int64_t offset, length;
  int64_t fetchedFrom;  // the read fetches its bytes from here to its end itself; -1: no fetch
};

class DirectReadPerfCases : public ::testing::TestWithParam<DirectCase> {};

TEST_P(DirectReadPerfCases, OnlyAPieceOrMoreThatNoBlobHoldsAnyOfFromSomePointOnGoesStraightToTheCaller) {
  const auto& c = GetParam();
  Stream s(64 * kMiB);
  for (const auto& [offset, length] : c.before) ASSERT_TRUE(s.readMatches(offset, length));
  s.source->drain();
  s.source->clearRequests();
  ASSERT_TRUE(s.readMatches(c.offset, c.length));
  const auto fetches = s.source->requests(Kind::FETCH);
  if (c.fetchedFrom >= 0) {
    expectFetchedInPieces(fetches, c.fetchedFrom, c.offset + c.length);
    // Prefetches ahead start at the download piece that holds the read's end, or later.
    for (const auto& task : s.source->requests(Kind::TASK)) {
      EXPECT_GE(task.offset, (c.offset + c.length) / kMiB * kMiB) << "a block was filled for the read's own bytes";
    }
  } else {
    EXPECT_TRUE(fetches.empty());
    EXPECT_FALSE(s.source->requests(Kind::TASK).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DirectReadPerfCases,
    ::testing::Values(DirectCase{"ExactlyOnePiece", {}, 0, 4 * kMiB, 0},
                      DirectCase{"UnalignedPiece", {}, 100, 4 * kMiB, 100},
                      DirectCase{"AfterAFarSeek", {{0, kMiB}}, 32 * kMiB, 8 * kMiB, 32 * kMiB},
                      DirectCase{"BelowAPiece", {}, 0, 4 * kMiB - 1, -1},
                      DirectCase{"MiddleHeldByABlob", {{9 * kMiB, 100}}, 8 * kMiB, 8 * kMiB, -1},
                      DirectCase{"EndHeldByABlob", {{15 * kMiB, 100}}, 8 * kMiB, 8 * kMiB, -1},
                      DirectCase{"StartHeldByABlob", {{8 * kMiB, 100}}, 8 * kMiB + 200, 8 * kMiB, 9 * kMiB},
                      DirectCase{"RestBelowAPiece", {{8 * kMiB, 100}}, 8 * kMiB + 200, 4 * kMiB, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DirectReadPerfTest, AFailedDirectReadIsServedThroughABlob) {
  Stream s(16 * kMiB);
  s.source->setFault([](Kind kind, int64_t, int64_t) { return kind == Kind::FETCH; });
  ASSERT_TRUE(s.readMatches(kMiB, 8 * kMiB));
  EXPECT_EQ(s.source->requests(Kind::FETCH).size(), 1u);
  EXPECT_FALSE(s.source->requests(Kind::BUFFER_FETCH).empty());
}

// Either part of a read split between a prefetch behind the reader and a direct fetch may fail:
// the read still gets every byte, the failed part fetched again through a blob.
TEST(DirectReadPerfTest, AReadWhoseHeadOrRestFailsGetsEveryByte) {
  for (const Kind failing : {Kind::FETCH, Kind::TASK}) {
    SCOPED_TRACE(failing == Kind::FETCH ? "the rest's fetch fails" : "the head's download fails");
    Stream s(64 * kMiB);
    int failures = 0;
    s.source->setFault([&](Kind kind, int64_t offset, int64_t) {
      return kind == failing && offset >= 16 * kMiB && failures++ == 0;
    });
    ASSERT_TRUE(s.readMatches(0, 8 * kMiB));
    ASSERT_TRUE(s.readMatches(8 * kMiB, 8 * kMiB));  // starts the prefetch of the next read's head
    s.source->drain();
    s.source->clearRequests();
    ASSERT_TRUE(s.readMatches(16 * kMiB, 8 * kMiB));
    EXPECT_GE(failures, 1) << "the fault never struck";
    EXPECT_FALSE(s.source->requests(Kind::BUFFER_FETCH).empty()) << "the failed part was not fetched again";
  }
}

}  // namespace perf_readahead_direct_test
