// The writer facade: which writer the open options choose, the stream position (failed writes,
// direct uploads, refused seeks and positional writes leave it), the timed flush with an injected
// clock, and a stream written end to end through the facade.
#include <gtest/gtest.h>

#include "core/io/qvdc_appendable_writer.h"
#include "core/io/qvdc_common_writer.h"
#include "core/io/qvdc_flushable_writer.h"
#include "core/io/qvdc_magic_writer.h"
#include "core/io/qvdc_writer.h"
#include "core/qvo_io_calls.h"
#include "helpers/streams_writer_support.h"

using namespace writer_test;
using rest_test::newCtx;

namespace {

// Records the calls; its flush answers with the code it is given.
class WriterStub : public QvdcAbstractWriter {
 public:
  void init(const CtxPtr&, StrPtr, StrPtr, StrPtr, bool, StrPtr) override {}
  void write(const CtxPtr& ctx, const char*, int64_t length) override {
    if (failWrites) ctx->setError(4115, "Writer has already failed");
    written += length;
  }
  // The call is counted before the code is looked at, so a refused flush counts too. The timed
  // flush test relies on this to tell a flush that was tried from one that was skipped.
  void flush(const CtxPtr& ctx) override {
    ++flushes;
    if (flushCode != 0) ctx->setError(flushCode, "flush refused");
  }
  void close(const CtxPtr&, bool) override {}
  void cleanUp() override { ++cleanUps; }
  std::shared_ptr<QvoGetFinalizeReplyResult> getFinalizeReply() override { return nullptr; }

  int64_t written = 0;
  int flushes = 0;
  int cleanUps = 0;
  // Zero leaves the context untouched; another value is set as the error of each flush until the
  // test changes it.
  int32_t flushCode = 0;
  bool failWrites = false;
};

// No stream is opened here: the facade has its writer once it is constructed, so init is not
// needed.
TEST(WriterFacadeTest, TheOpenOptionsChooseTheWriter) {
  WriterEnv env(QvdcObjectType::Vos);
  // Six of the eight combinations, enough to fix the precedence: flushable wins over the other
  // two, appendable wins over magic, and the common writer is left when no flag is set.
  const struct {
    bool flushable, appendable, magic;
    const char* expected;
  } cases[] = {
      {false, false, false, "common"},   {true, false, false, "flushable"}, {true, true, true, "flushable"},
      {false, true, false, "appendable"}, {false, true, true, "appendable"}, {false, false, true, "magic"},
  };
  for (const auto& c : cases) {
    QvdcWriter::Options o;
    o.httpOptions = env.options();
    o.storeConfig = env.config();
    o.flushable = c.flushable;
    o.appendable = c.appendable;
    o.magic = c.magic;
    QvdcWriter writer(o);
    const auto* w = writer.getWriter().get();
    // A cast also succeeds for a derived class, so the first match in the chain gives the name. A
    // null or unknown writer ends as "?" and fails the comparison.
    std::string got = dynamic_cast<const QvdcFlushableWriter*>(w)    ? "flushable"
                      : dynamic_cast<const QvdcAppendableWriter*>(w) ? "appendable"
                      : dynamic_cast<const QvdcMagicWriter*>(w)      ? "magic"
                      : dynamic_cast<const QvdcCommonWriter*>(w)     ? "common"
                                                                     : "?";
    EXPECT_EQ(got, c.expected) << c.flushable << c.appendable << c.magic;
  }
}

TEST(WriterFacadeTest, ThePositionMovesOnlyWithAcceptedWrites) {
  auto stub = std::make_shared<WriterStub>();
  // The stream starts at position 100, so two accepted writes of 10 and 20 bytes must give 130.
  QvdcWriterImpl impl(stub, 100, -1);
  auto ctx = newCtx();
  impl.write(ctx, "0123456789", 10);
  impl.write(ctx, "01234567890123456789", 20);
  EXPECT_EQ(impl.tell(), 130);
  stub->failWrites = true;
  impl.write(ctx, "x", 1);
  EXPECT_EQ(ctx->getErrCode(), 4115);
  EXPECT_EQ(impl.tell(), 130) << "a refused write is not part of the stream";
  EXPECT_EQ(stub->flushes, 0) << "no timed flush with the interval off";
}

TEST(WriterFacadeTest, SeekAndPositionalWritesAreRefusedAndDirectUploadKeepsThePosition) {
  WriterEnv env(QvdcObjectType::Vos);
  QvdcWriter::Options o;
  o.httpOptions = env.options();
  o.storeConfig = env.config();
  o.path = writerStr("vos://bkt/facade");
  QvdcWriter writer(o);
  auto ctx = newCtx();
  writer.init(ctx);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  writer.write(ctx, "abc", 3);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  // Each refused call gets its own context: its 4001 would otherwise stay on ctx, which must still
  // be free of errors after the close.
  auto seek = newCtx();
  writer.seek(seek, 0);
  EXPECT_EQ(seek->getErrCode(), 4001);
  auto pwrite = newCtx();
  writer.write(pwrite, 0, "zzz", 3);
  EXPECT_EQ(pwrite->getErrCode(), 4001);
  EXPECT_EQ(writer.tell(ctx), 3);
  writer.close(ctx, true);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  // Only "abc" is stored, so the refused positional write left no bytes behind either.
  EXPECT_EQ(env.fake().objectData("bkt", "facade"), std::string("abc"));
  std::shared_ptr<QvoGetFinalizeReplyResult> reply;
  writer.getFinalizeReply(ctx, reply);
  ASSERT_NE(reply, nullptr);
  EXPECT_NE(reply->getClientCrc64(), nullptr);

  QvdcWriter::Options d = o;
  d.path = writerStr("vos://bkt/direct");
  QvdcWriter direct(d);
  direct.init(ctx);
  direct.directUpload(ctx, "whole", 5);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  // The position counts bytes passed to write, so five bytes uploaded directly leave it at 0.
  EXPECT_EQ(direct.tell(ctx), 0);
  direct.close(ctx, true);
  EXPECT_TRUE(ctx->isOk()) << writerMsg(ctx);
  // The close after a direct upload must not replace the object with an empty one.
  EXPECT_EQ(env.fake().objectData("bkt", "direct"), std::string("whole"));
}

TEST(WriterFacadeTest, BytesWrittenBesidesADirectUploadAreReportedNotDropped) {
  WriterEnv env(QvdcObjectType::Vos);
  auto writer = std::make_shared<QvdcCommonWriter>(env.options(), env.config(), 8388608, -1);
  auto ctx = newCtx();
  writer->init(ctx, writerStr("vos://bkt/mixed"), nullptr, nullptr, false, nullptr);
  writer->directUpload(ctx, "whole", 5);
  // The write itself is accepted; the conflict with the direct upload comes out only in close, as
  // 4001, and the object keeps the bytes uploaded directly.
  writer->write(ctx, "extra", 5);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  writer->close(ctx, true);
  EXPECT_EQ(ctx->getErrCode(), 4001) << writerMsg(ctx);
  EXPECT_EQ(env.fake().objectData("bkt", "mixed"), std::string("whole"));
}

TEST(WriterFacadeTest, TimedFlushFollowsTheIntervalAndTakes4001AsDone) {
  int64_t now = 1000;
  // Captures by reference, so assigning now moves the time the facade sees.
  auto clock = [&now] { return now; };
  {
    auto stub = std::make_shared<WriterStub>();
    // With an interval of 0 each write flushes, even though the clock stands still between the
    // two.
    QvdcWriterImpl every(stub, 0, 0, clock);
    auto ctx = newCtx();
    every.write(ctx, "a", 1);
    every.write(ctx, "b", 1);
    EXPECT_EQ(stub->flushes, 2);
  }
  auto stub = std::make_shared<WriterStub>();
  // The timer starts at construction, here 1000. A write at 1099 is 99 after it and does not
  // flush; at 1100 the full 100 has passed and it does.
  QvdcWriterImpl timed(stub, 0, 100, clock);
  auto ctx = newCtx();
  now = 1099;
  timed.write(ctx, "a", 1);
  EXPECT_EQ(stub->flushes, 0);
  now = 1100;
  timed.write(ctx, "a", 1);
  EXPECT_EQ(stub->flushes, 1);
  now = 1150;
  timed.write(ctx, "a", 1);
  EXPECT_EQ(stub->flushes, 1) << "the timer restarted at the last flush";
  // A flush the writer does not support counts as done and leaves the context clean.
  stub->flushCode = 4001;
  now = 1200;
  timed.write(ctx, "a", 1);
  EXPECT_EQ(stub->flushes, 2);
  EXPECT_TRUE(ctx->isOk()) << writerMsg(ctx);
  // The unsupported flush at 1200 restarted the timer, so only 50 have passed and no flush is
  // tried.
  now = 1250;
  timed.write(ctx, "a", 1);
  EXPECT_EQ(stub->flushes, 2);
  // Any other failure keeps the old time: the next write tries again.
  stub->flushCode = 5000;
  now = 1300;
  timed.write(ctx, "a", 1);
  EXPECT_EQ(ctx->getErrCode(), 5000);
  stub->flushCode = 0;
  // A fresh context, since ctx still holds the 5000.
  auto ctx2 = newCtx();
  // Measured from 1200 this is 101, so the flush is due again; had the failed try at 1300
  // restarted the timer, only 1 would have passed.
  now = 1301;
  timed.write(ctx2, "a", 1);
  EXPECT_EQ(stub->flushes, 4);
  auto ctx3 = newCtx();
  // An explicit flush reaches the writer whatever the timer says; the clock has not moved since
  // the last one.
  timed.flush(ctx3);
  EXPECT_EQ(stub->flushes, 5);
}

TEST(WriterFacadeTest, DestroyingTheFacadeCleansTheWriterUp) {
  auto stub = std::make_shared<WriterStub>();
  {
    QvdcWriterImpl impl(stub, 0, -1);
    impl.cleanUp();
  }
  // One call is the explicit cleanUp, the other comes from the destructor, so a writer's cleanUp
  // has to bear being called twice.
  EXPECT_EQ(stub->cleanUps, 2);
}

}  // namespace
