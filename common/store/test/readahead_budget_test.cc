// A read whose download fails after the back end's own retries (refused, timed out, an error
// answer) ends with that failure: it does not fetch the range again through the synchronous and
// uncached fall-backs, each of which would repeat every retry. Other failures still fall back.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/qvcom_preread_controller_dynamic_block_impl.h"
#include "core/qvo_cached_blob_manager.h"
#include "core/qvo_handle_ctx.h"
#include "helpers/readahead_test_util.h"
#include "testing/synthetic_read_source.h"

namespace {

using qvo::testing::SyntheticReadSource;
using readahead_test::expectedBytes;
using readahead_test::makeSource;
using Runtime = QvcomPrereadControllerDynamicBlockImpl::Runtime;
using Kind = SyntheticReadSource::Kind;

constexpr int64_t kMiB = 1048576;

struct BudgetCase {
  const char* name;
  int32_t code;
  int64_t length;             // 1000: a fetch through a download task; 8 MiB: straight into the buffer
  std::vector<Kind> fetches;  // what the failing read asked the back end for, in order
};

class ErrorsReadBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(ErrorsReadBudget, FailedTransferIsNotFetchedAgain) {
  const auto& c = GetParam();
  const int64_t size = 16 * kMiB;
  auto source = makeSource(size);
  source->setFault([](Kind, int64_t, int64_t) { return true; });
  source->setFaultCode(c.code);
  auto runtime = std::make_shared<Runtime>(source, std::make_shared<std::string>("file"), size, Runtime::Param(),
                                           nullptr, std::make_shared<std::string>("stream"),
                                           std::make_shared<QvoCachedBlobManager>(1LL << 40, std::nullopt, true,
                                                                                  16777216));
  auto ctx = std::make_shared<QvoHandleCtx>();
  std::string got(static_cast<size_t>(c.length), '\0');
  runtime->read(ctx, 0, c.length, got.data());
  EXPECT_EQ(ctx->getErrCode(), c.code);
  source->drain();
  std::vector<Kind> kinds;
  for (const auto& r : source->requests()) kinds.push_back(r.kind);
  EXPECT_EQ(kinds, c.fetches);
}

INSTANTIATE_TEST_SUITE_P(
    ErrorsTable, ErrorsReadBudget,
    ::testing::Values(
        BudgetCase{"RefusedTask", 2001, 1000, {Kind::TASK}},
        BudgetCase{"TimedOutTask", 2002, 1000, {Kind::TASK}},
        BudgetCase{"ServerErrorTask", 6503, 1000, {Kind::TASK}},
        // The cache cluster's client reports the same failures 10000 higher.
        BudgetCase{"CacheClusterTimedOutTask", 12002, 1000, {Kind::TASK}},
        BudgetCase{"CacheClusterRefusedDirectRead", 12001, 8 * kMiB, {Kind::FETCH}},
        BudgetCase{"RefusedDirectRead", 2001, 8 * kMiB, {Kind::FETCH}},
        BudgetCase{"TimedOutDirectRead", 2002, 8 * kMiB, {Kind::FETCH}},
        // Not a failure the back end retried: the fall-backs still get their turn.
        BudgetCase{"OtherFailureTask", 2000, 1000, {Kind::TASK, Kind::BUFFER_FETCH, Kind::FETCH}},
        BudgetCase{"OtherFailureDirectRead", 2000, 8 * kMiB, {Kind::FETCH, Kind::BUFFER_FETCH, Kind::FETCH}}),
    [](const auto& info) { return std::string(info.param.name); });

// The wait for the read's own download runs out (4117) while the download goes on: the read
// waits for that download instead of fetching the range again beside it, and takes its outcome.
TEST(ErrorsReadBudgetSlow, ASlowOwnDownloadIsAwaitedNotFetchedAgain) {
  for (bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "the download fails" : "the download comes in late");
    SyntheticReadSource::Options o;
    o.fileSize = 16 * kMiB;
    o.latency = std::chrono::milliseconds(300);
    o.taskWait = std::chrono::milliseconds(20);
    auto source = std::make_shared<SyntheticReadSource>(o);
    source->setFaultCode(2002);
    if (fails) source->setFault([](Kind, int64_t, int64_t) { return true; });
    auto runtime = std::make_shared<Runtime>(source, std::make_shared<std::string>("file"), o.fileSize,
                                             Runtime::Param(), nullptr, std::make_shared<std::string>("stream"),
                                             std::make_shared<QvoCachedBlobManager>(1LL << 40, std::nullopt, true,
                                                                                    16777216));
    auto ctx = std::make_shared<QvoHandleCtx>();
    std::string got(1000, '\0');
    runtime->read(ctx, 0, 1000, got.data());
    source->drain();
    std::vector<Kind> kinds;
    for (const auto& r : source->requests()) {
      if (r.offset == 0) kinds.push_back(r.kind);
    }
    EXPECT_EQ(kinds, std::vector<Kind>{Kind::TASK});
    if (fails) {
      EXPECT_EQ(ctx->getErrCode(), 2002);
    } else {
      ASSERT_TRUE(ctx->isOk()) << ctx->getErrCode();
      EXPECT_EQ(got, expectedBytes(0, 1000));
    }
  }
}

// A read that finds its range in a failed read-ahead task tries once itself, synchronously; that
// try failing after the back end's retries ends the read without an uncached fetch. The next read
// tries afresh, and serves once the store answers again.
TEST(ErrorsReadBudgetAhead, FailedReadAheadGetsOneOwnTryPerRead) {
  const int64_t size = 32 * kMiB;
  auto source = makeSource(size);
  source->setFaultCode(2001);
  // The store stops answering from 4 MiB on, while read-ahead is already running there.
  source->setFault([](Kind, int64_t offset, int64_t) { return offset >= 4 * kMiB; });
  auto runtime = std::make_shared<Runtime>(source, std::make_shared<std::string>("file"), size, Runtime::Param(),
                                           nullptr, std::make_shared<std::string>("stream"),
                                           std::make_shared<QvoCachedBlobManager>(1LL << 40, std::nullopt, true,
                                                                                  16777216));
  const int64_t chunk = 256 * 1024;
  int64_t off = 0;
  // Sequential reads until read-ahead runs past 4 MiB.
  for (; off < 4 * kMiB; off += chunk) {
    auto ctx = std::make_shared<QvoHandleCtx>();
    std::string got(chunk, '\0');
    runtime->read(ctx, off, chunk, got.data());
    ASSERT_TRUE(ctx->isOk()) << off;
  }
  source->drain();
  source->clearRequests();
  auto ctx = std::make_shared<QvoHandleCtx>();
  std::string got(chunk, '\0');
  runtime->read(ctx, off, chunk, got.data());
  EXPECT_EQ(ctx->getErrCode(), 2001);
  source->drain();
  EXPECT_TRUE(source->requests(Kind::FETCH).empty());
  EXPECT_LE(source->requests(Kind::BUFFER_FETCH).size() + source->requests(Kind::TASK).size(), 1u);

  source->setFault(nullptr);
  ctx = std::make_shared<QvoHandleCtx>();
  runtime->read(ctx, off, chunk, got.data());
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(got, expectedBytes(off, chunk));
  source->drain();
}

}  // namespace
