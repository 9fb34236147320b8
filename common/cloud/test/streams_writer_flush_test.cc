// The flushable writer against the fake store in both dialects: every flush makes the object hold
// all bytes so far; a write after a flush stages the stored object and uploads it again; an
// existing object is continued; repeated flushes and closes send nothing more.
#include <gtest/gtest.h>

#include "core/io/qvdc_flushable_writer.h"
#include "core/qvo_io_calls.h"
#include "helpers/streams_writer_support.h"

using namespace writer_test;
using rest_test::newCtx;

namespace {

class FlushWriterTest : public ::testing::TestWithParam<QvdcObjectType> {
 protected:
  void SetUp() override { env_ = std::make_unique<WriterEnv>(GetParam()); }
  std::shared_ptr<QvdcFlushableWriter> open(const std::string& key, int64_t existing) {
    auto writer = std::make_shared<QvdcFlushableWriter>(env_->options(), env_->config(), 8388608, -1, existing);
    auto ctx = newCtx();
    writer->init(ctx, writerStr("vos://bkt/" + key), nullptr, nullptr, false, nullptr);
    EXPECT_TRUE(ctx->isOk()) << writerMsg(ctx);
    return writer;
  }
  std::unique_ptr<WriterEnv> env_;
};

TEST_P(FlushWriterTest, EachFlushMakesTheObjectHoldEveryByteSoFar) {
  auto writer = open("flushed", 0);
  auto ctx = newCtx();
  const std::string a = writerPattern(static_cast<size_t>(kWriterMiB + 7), 1), b = writerPattern(300, 2);
  writer->write(ctx, a.data(), static_cast<int64_t>(a.size()));
  writer->flush(ctx);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  EXPECT_TRUE(env_->fake().objectData("bkt", "flushed") == a);
  auto journalBefore = env_->fake().server().journal().size();
  writer->flush(ctx);
  EXPECT_EQ(env_->fake().server().journal().size(), journalBefore) << "a second flush sends nothing";
  writer->write(ctx, "", 0);
  EXPECT_EQ(env_->fake().server().journal().size(), journalBefore) << "an empty write stages nothing";
  auto refused = newCtx();
  writer->directUpload(refused, "x", 1);
  EXPECT_EQ(writerMsg(refused), "4001 Flush not supported");
  writer->write(ctx, b.data(), static_cast<int64_t>(b.size()));
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  EXPECT_TRUE(env_->fake().objectData("bkt", "flushed") == a) << "unchanged until the next flush";
  writer->close(ctx, false);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  EXPECT_TRUE(env_->fake().objectData("bkt", "flushed") == a + b);
  EXPECT_EQ(writer->getLength(), static_cast<int64_t>(a.size() + b.size()));
  EXPECT_EQ(writer->getFinalizeReply(), nullptr);
  EXPECT_EQ(env_->fake().uploadsInProgress("bkt"), 0u);
  writer->cleanUp();
  EXPECT_TRUE(env_->stagedFiles().empty());
}

TEST_P(FlushWriterTest, AnExistingObjectIsContinuedOrLeftAlone) {
  env_->fake().putObject("bkt", "old", "stored bytes;");
  auto untouched = open("old", 13);
  env_->fake().server().clearJournal();
  auto ctx = newCtx();
  untouched->close(ctx, true);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  EXPECT_TRUE(env_->fake().server().journal().empty());

  auto writer = open("old", 13);
  writer->write(ctx, "new", 3);
  writer->close(ctx, true);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  EXPECT_EQ(env_->fake().objectData("bkt", "old"), std::string("stored bytes;new"));
  EXPECT_TRUE(env_->stagedFiles().empty());
}

TEST_P(FlushWriterTest, ANewPathClosedWithoutWritesBecomesAnEmptyObject) {
  auto writer = open("blank", 0);
  auto ctx = newCtx();
  writer->close(ctx, true);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  EXPECT_EQ(env_->fake().objectData("bkt", "blank"), std::string());
}

INSTANTIATE_TEST_SUITE_P(Dialects, FlushWriterTest, ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                         [](const auto& info) { return std::string(rest_test::dialectName(info.param)); });

}  // namespace
