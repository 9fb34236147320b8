// Prefetcher base: background submission reserves pool memory without waiting; the synchronous
// task fills its buffer on the caller's thread and is ready from birth.
#include <gtest/gtest.h>

#include <string>

#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_store_core.h"
#include "core/qvo_sync_prefetch_task.h"
#include "helpers/readahead_test_util.h"
#include "testing/synthetic_read_source.h"

using qvo::testing::SyntheticReadSource;
using readahead_test::BudgetGuard;
using readahead_test::expectedBytes;
using readahead_test::makeSource;

namespace {

TEST(PrefetchTaskTest, SubmittedTaskDownloadsTheRangeIntoAPoolBuffer) {
  auto source = makeSource(1 << 20);
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto task = source->submitPrefetchTask(ctx, 4096, 8192, nullptr);
  ASSERT_TRUE(ctx->isOk());
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->getOffset(), 4096);
  EXPECT_EQ(task->getSize(), 8192);
  // getBuffer returns once the download has ended, so the task must be ready and the page complete
  // right after it, with no separate wait.
  auto buffer = task->getBuffer(ctx, nullptr);
  ASSERT_TRUE(ctx->isOk());
  EXPECT_TRUE(task->isReady());
  auto data = buffer->getPageData(ctx);
  EXPECT_EQ(*data, expectedBytes(4096, 8192));
}

// The 8192 bytes do not fit the budget of 4096. The empty request log shows that memory is
// reserved before the source is asked for anything, so a refusal costs no download.
TEST(PrefetchTaskTest, SubmissionWithoutRoomFailsAtOnceAndStartsNothing) {
  BudgetGuard budget(4096);
  auto source = makeSource(1 << 20);
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto task = source->submitPrefetchTask(ctx, 0, 8192, nullptr);
  EXPECT_EQ(task, nullptr);
  EXPECT_EQ(ctx->getErrCode(), 1004);
  EXPECT_TRUE(source->requests().empty());
}

TEST(PrefetchTaskTest, RefusedTaskReturnsNullWithTheBackEndsStatus) {
  auto source = makeSource(1 << 20);
  source->setRefuseTasks(true);
  // Sampled before the submission, because the buffer is reserved first and the refusal comes
  // after it; an equal count at the end means that the reservation was undone.
  auto before = QvoStoreCore::getInstance().getIOBufferService()->getTotalConsumedBytes();
  auto ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(source->submitPrefetchTask(ctx, 0, 8192, nullptr), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 1000);
  // The reserved buffer went back to the pool with its last reference.
  EXPECT_EQ(QvoStoreCore::getInstance().getIOBufferService()->getTotalConsumedBytes(), before);
}

// Submission succeeds here, since the fault strikes only during the download. The error therefore
// appears in getBuffer, as a null buffer and status 2000.
TEST(PrefetchTaskTest, FailedDownloadIsReportedByGetBuffer) {
  auto source = makeSource(1 << 20);
  source->setFault([](SyntheticReadSource::Kind kind, int64_t, int64_t) {
    return kind == SyntheticReadSource::Kind::TASK;
  });
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto task = source->submitPrefetchTask(ctx, 0, 4096, nullptr);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->getBuffer(ctx, nullptr), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 2000);
  // Ready means that the task has finished, not that it succeeded.
  EXPECT_TRUE(task->isReady());
}

TEST(SyncPrefetchTaskTest, MakeFillsABufferAndIsReadyAtOnce) {
  auto source = makeSource(1 << 20);
  auto ctx = std::make_shared<QvoHandleCtx>();
  // The range is half-open, from 100 up to but not including 5000, which gives a size of 4900. The
  // start need not lie on a block border.
  auto task = QvoSyncPrefetchTask::make(source, ctx, QvcomRange<long long>(100, 5000), nullptr);
  ASSERT_TRUE(ctx->isOk());
  ASSERT_NE(task, nullptr);
  EXPECT_TRUE(task->isReady());
  EXPECT_EQ(task->getOffset(), 100);
  EXPECT_EQ(task->getSize(), 4900);
  EXPECT_EQ(task->getBuffer()->getState(ctx), QvoPage::PREFETCHED);
  // A failed context is not touched and still gets the buffer.
  auto failed = std::make_shared<QvoHandleCtx>(7, "earlier failure");
  auto buffer = task->getBuffer(failed, nullptr);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(failed->getErrCode(), 7);
  EXPECT_EQ(*buffer->getPageData(ctx), expectedBytes(100, 4900));
}

TEST(SyncPrefetchTaskTest, FailedFillReturnsNullAndGivesTheBufferBack) {
  auto source = makeSource(1 << 20);
  // Fails every request whatever its kind, so the fill on the caller's thread cannot succeed and
  // make has to report 2000 itself.
  source->setFault([](SyntheticReadSource::Kind, int64_t, int64_t) { return true; });
  auto before = QvoStoreCore::getInstance().getIOBufferService()->getTotalConsumedBytes();
  auto ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(QvoSyncPrefetchTask::make(source, ctx, QvcomRange<long long>(0, 4096), nullptr), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 2000);
  EXPECT_EQ(QvoStoreCore::getInstance().getIOBufferService()->getTotalConsumedBytes(), before);
}

// Running out of memory gives 1009 here, not the 1004 of a background submission, so callers can
// tell the two paths apart. As there, nothing is requested from the source.
TEST(SyncPrefetchTaskTest, MakeWithoutMemoryReportsThePoolsStatus) {
  BudgetGuard budget(1024);
  auto source = makeSource(1 << 20);
  auto ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(QvoSyncPrefetchTask::make(source, ctx, QvcomRange<long long>(0, 4096), nullptr), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 1009);
  EXPECT_TRUE(source->requests().empty());
}

TEST(PrefetcherTest, BaseDownloadsOnTheThreadPool) {
  // One byte is enough, as nothing is read.
  auto source = makeSource(1);
  EXPECT_FALSE(source->isAsyncDownload());
}

}  // namespace
