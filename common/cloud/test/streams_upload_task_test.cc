// The part-upload task and its group on their own: a task whose group is gone or that has no
// upload id ends without a request; the disk, large-part (chunked) and in-memory paths and when
// each removes the part's file; a short staged file or buffer; the group's bounded wait.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/io/qvdc_abstract_writer.h"
#include "core/io/qvdc_upload_task.h"
#include "core/object/call/qvdc_initiate_multipart_upload_inner_call.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_object_records.h"
#include "core/qvo_memory_pool_service.h"
#include "core/qvo_options.h"
#include "core/qvo_page.h"
#include "core/qvo_store_core.h"
#include "helpers/streams_writer_support.h"

using namespace writer_test;
using rest_test::newCtx;

namespace {

// Each test gets its own environment from SetUp. The helpers build a task from its parts, so that
// a test can leave one out or make one disagree with the others, and run it by calling doRun on
// its own thread.
class UploadTaskTest : public ::testing::TestWithParam<QvdcObjectType> {
 protected:
  void SetUp() override { env_ = std::make_unique<WriterEnv>(GetParam()); }

  // This sends a real request to the fake server, so a test that counts requests afterwards must
  // clear the journal or count by method.
  std::shared_ptr<std::string> initiate(const std::string& key) {
    QvdcInitiateMultipartUploadInnerCall call(env_->options());
    call.setBucket(writerStr("bkt"));
    call.setObject(writerStr(key));
    auto ctx = newCtx();
    call.execute(ctx);
    EXPECT_TRUE(ctx->isOk()) << writerMsg(ctx);
    return call.getResponse()->getUploadId();
  }
  std::string stage(const std::string& name, const std::string& data) {
    std::string path = env_->tmpDir() + "/" + name;
    // The stream is a temporary that is closed at the end of this statement, so the data is in the
    // file before the path is returned.
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  std::shared_ptr<QvdcUploadTaskGroup> group(const std::string& key, int64_t threshold = 8388608) {
    return std::make_shared<QvdcUploadTaskGroup>(writerStr("vos://bkt/" + key), 4, threshold,
                                                 writerStr("0f8fad5b-d9cb-469f-a165-70867728950e"));
  }
  // The length is passed apart from the block, which lets a test announce more bytes than the file
  // or buffer holds. The task is not submitted to the group, so the group does not run it.
  std::shared_ptr<QvdcUploadTask> task(const std::shared_ptr<QvdcUploadTaskGroup>& g,
                                       std::shared_ptr<QvdcUploadDataBlock> block, int64_t length,
                                       std::shared_ptr<std::string> uploadId, int64_t threshold = 8388608) {
    return std::make_shared<QvdcUploadTask>(env_->options(), std::move(block), 0, true, 1, length,
                                            std::move(uploadId), threshold, g, writerStr("uuid"));
  }

  std::unique_ptr<WriterEnv> env_;
};

TEST_P(UploadTaskTest, ATaskWithoutGroupOrUploadIdSendsNothing) {
  auto path = stage("p0", "abc");
  auto block = std::make_shared<QvdcUploadDataBlock>(QVDC_DISK_BLOCK_TYPE, writerStr(path), nullptr);
  auto g = group("nogroup");
  auto orphan = task(g, block, 3, writerStr("id"));
  // This drops the last owner of the group. The test depends on the task not owning its group, as
  // otherwise the group would live on and doRun would not report it as released.
  g.reset();
  orphan->doRun();
  EXPECT_EQ(orphan->getErrCode(), 4000);
  EXPECT_EQ(*orphan->getErrMsg(), "Task group has already been released");
  // A result of false means that the wait did not time out. Even with no time to wait, the task
  // must already have woken its waiter, or a caller would hang on an orphaned task.
  EXPECT_FALSE(orphan->waitFor(std::chrono::milliseconds(0))) << "the waiter is signalled";
  // An orphan ends with an error but is not marked finished, whereas the task without an upload
  // id, whose group still exists, is.
  EXPECT_FALSE(orphan->getFinished());

  auto g2 = group("noid");
  auto noId = task(g2, block, 3, nullptr);
  noId->doRun();
  EXPECT_EQ(noId->getErrCode(), 4000);
  EXPECT_EQ(*noId->getErrMsg(), "Failed to upload part, uploadId could not be null.");
  EXPECT_TRUE(noId->getFinished());
  // The failure must also reach the group, not just the task that met it.
  EXPECT_TRUE(g2->failed());
  EXPECT_EQ(env_->fake().server().journal().size(), 0u);
  EXPECT_TRUE(std::filesystem::exists(path)) << "a part that was not sent keeps its file";
}

TEST_P(UploadTaskTest, DiskPartsUpToTheThresholdAreSentWholeAndLargerOnesChunkedFromTheFile) {
  auto uploadId = initiate("disk");
  auto g = group("disk", 100);
  // 100 is the threshold itself and 101 the first size above it, which shows that the limit is
  // inclusive.
  for (int64_t size : {int64_t{100}, int64_t{101}}) {
    SCOPED_TRACE(size);
    // Removes the initiate request, and in the second round the first part's upload, so that
    // exactly one entry is expected below.
    env_->fake().server().clearJournal();
    const std::string data = writerPattern(static_cast<size_t>(size));
    auto path = stage("part" + std::to_string(size), data);
    auto block = std::make_shared<QvdcUploadDataBlock>(QVDC_DISK_BLOCK_TYPE, writerStr(path), nullptr);
    auto t = task(g, block, size, uploadId, 100);
    t->doRun();
    ASSERT_EQ(t->getErrCode(), 0) << QvoStrUtil::toPrint(t->getErrMsg());
    auto journal = env_->fake().server().journal();
    ASSERT_EQ(journal.size(), 1u);
    // Size alone does not decide: the 101-byte part is chunked in the Vos dialect, while in the S3
    // dialect it goes out as one request that is not chunked.
    EXPECT_EQ(journal[0].chunked, size > 100 && env_->vos());
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_NE(t->getObjectPart(), nullptr);
    EXPECT_EQ(t->getObjectPart()->getPartSize(), size);
    EXPECT_EQ(t->getObjectPart()->getPartNum(), 1);
    EXPECT_FALSE(QvoStrUtil::isEmpty(t->getObjectPart()->getPartEtag()));
  }
}

TEST_P(UploadTaskTest, AShortStagedFileOrBufferFailsBeforeAnyRequest) {
  auto uploadId = initiate("short");
  auto g = group("short");
  auto path = stage("shortpart", "abc");
  // The staged file holds 3 bytes but the task announces 10, so the shortage is found while
  // reading the file.
  auto disk = task(g, std::make_shared<QvdcUploadDataBlock>(QVDC_DISK_BLOCK_TYPE, writerStr(path), nullptr), 10,
                   uploadId);
  disk->doRun();
  EXPECT_EQ(disk->getErrCode(), 4116);
  // Searching backwards from position 0 tests for a prefix, so the message may go on with further
  // detail.
  EXPECT_EQ(disk->getErrMsg()->rfind("Failed to read local file " + path + " for upload.", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(path)) << "the file stays after a short read";

  auto options = std::make_shared<QvoOptions>();
  auto buffer = QvoStoreCore::getInstance().getIOBufferService()->acquire(std::make_shared<QvoHandleCtx>(), 8, options);
  ASSERT_NE(buffer, nullptr);
  // The buffer was acquired with 8 bytes and the task announces 9. The code is the same 4116 as
  // for a short file; the message tells the two apart and names the block's path, though no such
  // file was staged.
  auto array = task(g, std::make_shared<QvdcUploadDataBlock>(QVDC_ARRAY_BLOCK_TYPE,
                                                             writerStr(env_->tmpDir() + "/x.dummyfile"), buffer),
                    9, uploadId);
  array->doRun();
  EXPECT_EQ(array->getErrCode(), 4116);
  EXPECT_EQ(*array->getErrMsg(), "array block not enough content " + env_->tmpDir() + "/x.dummyfile for upload.");
  // The journal is not empty here, as initiate has already sent its request, so the test counts
  // the PUTs that would carry a part.
  EXPECT_EQ(env_->fake().server().countRequests("PUT", "/"), 0u);
}

TEST_P(UploadTaskTest, AnInMemoryPartThatThePoolSpilledIsSentFromItsRestoredPage) {
  auto uploadId = initiate("spilled");
  auto g = group("spilled");
  auto pool = QvoStoreCore::getInstance().getMemoryPoolService();
  // The pool is shared by the whole process, so its limits are remembered here and put back once
  // the task has run.
  const int64_t savedSize = pool->getPoolSizeMaxBytes();
  const double savedRatio = pool->getMemoryBufferSizeMaxRatio();
  // The cap is chosen so that the two buffers cannot both stay in memory: 2 MiB for the part plus
  // 3 MiB for the other makes 5 MiB against 4.
  pool->setPoolSizeMaxBytes(4 * 1048576);
  pool->setMemoryBufferSizeMaxRatio(1.0);
  const std::string spillPath = env_->tmpDir() + "/part-0.dummyfile";
  auto options = std::make_shared<QvoOptions>();
  options->setInt32(QVO_IO_BUFFER_INIT_STATE, QvoPage::covertStateToInt8(QvoPage::WRITE_OPEN));
  // The pool spills the page to this path. The block below is given the same path, which lets the
  // test check at the end that the file is gone after the upload.
  options->setString(QVO_IO_BUFFER_FLUSH_LOCAL_PATH, spillPath);
  auto service = QvoStoreCore::getInstance().getIOBufferService();
  auto buffer = service->acquire(std::make_shared<QvoHandleCtx>(), 2 * 1048576, options);
  ASSERT_NE(buffer, nullptr);
  const std::string data = writerPattern(2 * 1048576, 9);
  buffer->write(std::make_shared<QvoHandleCtx>(), data.data(), static_cast<int64_t>(data.size()));
  service->updateState(std::make_shared<QvoHandleCtx>(), buffer, QvoPage::WRITTEN, nullptr);
  {
    // Acquiring 3 MiB pushes the part's page out. The inner scope then drops this buffer, so the
    // test no longer holds it when the 2 MiB page has to come back.
    auto other = service->acquire(std::make_shared<QvoHandleCtx>(), 3 * 1048576, std::make_shared<QvoOptions>());
    ASSERT_NE(other, nullptr);
  }
  // Without this check the test could pass with the page still in memory and never touch the
  // restoring path.
  ASSERT_EQ(buffer->getPage(std::make_shared<QvoHandleCtx>()), nullptr) << "the page was spilled";
  auto t = task(g, std::make_shared<QvdcUploadDataBlock>(QVDC_ARRAY_BLOCK_TYPE, writerStr(spillPath), buffer),
                static_cast<int64_t>(data.size()), uploadId);
  t->doRun();
  // The limits go back before the next assertion, since a failing ASSERT leaves the test at once
  // and would skip them.
  pool->setPoolSizeMaxBytes(savedSize);
  pool->setMemoryBufferSizeMaxRatio(savedRatio);
  ASSERT_EQ(t->getErrCode(), 0) << QvoStrUtil::toPrint(t->getErrMsg());
  // The hash covers the body the server received, so it shows that the restored page holds the
  // same 2 MiB as were written.
  EXPECT_EQ(env_->fake().server().journal().back().bodySha256, qvo::testing::sha256Hex(data));
  EXPECT_FALSE(std::filesystem::exists(spillPath));
}

TEST_P(UploadTaskTest, TheGroupsWaitIsBoundedPerTask) {
  auto uploadId = initiate("slow");
  auto g = group("slow");
  // The second value, 50, is far below the upload delay of 1500 ms, so the wait has to give up
  // while the part is still on its way.
  g->setTimingForTest(60000, 50);
  env_->fake().setPartUploadDelay(std::chrono::milliseconds(1500));
  auto path = stage("slowpart", "abc");
  // Here the group runs the task, unlike the direct doRun calls above, so there is something in
  // progress to wait for.
  g->submitTask(env_->options(), std::make_shared<QvdcUploadDataBlock>(QVDC_DISK_BLOCK_TYPE, writerStr(path), nullptr),
                1, 3, uploadId);
  auto ctx = newCtx();
  g->waitForTasksComplete(ctx);
  // The timeout is reported through the context and does not end the upload itself; the same task
  // is found finished after the drain.
  EXPECT_EQ(writerMsg(ctx), "4118 Wait upload timeout");
  // Raising the second value to 30000 leaves ample time for the delayed part, so the drain can see
  // it through and the checks below do not race with it.
  g->setTimingForTest(60000, 30000);
  g->drain();
  ASSERT_EQ(g->getTasks().size(), 1u);
  EXPECT_TRUE(g->getTasks()[0]->getFinished());
  // Finished tasks are passed over, failed or not: their outcome is the caller's to read.
  auto ok = newCtx();
  // A new context is needed because the first one still carries the timeout.
  g->waitForTasksComplete(ok);
  EXPECT_TRUE(ok->isOk());
}

// Each test runs once per dialect, as the expected transfer form differs between them.
INSTANTIATE_TEST_SUITE_P(Dialects, UploadTaskTest, ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                         [](const auto& info) { return std::string(rest_test::dialectName(info.param)); });

}  // namespace
