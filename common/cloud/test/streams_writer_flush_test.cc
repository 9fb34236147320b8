// The flushable writer against the fake store in both dialects: every flush makes the object hold
// all bytes so far; a write after a flush stages the stored object and uploads it again; an
// existing object is continued; repeated flushes and closes send nothing more; a flush that fails
// (explicit or timed) fails the writer for good.
#include <gtest/gtest.h>

#include "core/io/qvdc_flushable_writer.h"
#include "core/io/qvdc_writer.h"
#include "core/qvo_io_calls.h"
#include "helpers/streams_writer_support.h"

using namespace writer_test;
using rest_test::newCtx;

namespace {

// Each test and dialect gets a new WriterEnv from SetUp, so objects, armed faults and journal
// entries are not carried from one case to the next through env_.
class FlushWriterTest : public ::testing::TestWithParam<QvdcObjectType> {
 protected:
  void SetUp() override { env_ = std::make_unique<WriterEnv>(GetParam()); }
  // `existing` is the number of bytes already stored under the key: 0 for a new path, 13 for the
  // object the continuation test puts there first. A failed init is recorded as a test failure,
  // but the writer is still returned.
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
  // The journal length is compared because sending the same bytes again would leave the object's
  // content equal, and the content check alone would not notice the extra request.
  auto journalBefore = env_->fake().server().journal().size();
  writer->flush(ctx);
  EXPECT_EQ(env_->fake().server().journal().size(), journalBefore) << "a second flush sends nothing";
  writer->write(ctx, "", 0);
  EXPECT_EQ(env_->fake().server().journal().size(), journalBefore) << "an empty write stages nothing";
  // The refusal goes into a context of its own. In `ctx` the 4001 would remain and the later isOk
  // checks would blame the write or the close for it.
  auto refused = newCtx();
  writer->directUpload(refused, "x", 1);
  EXPECT_EQ(writerMsg(refused), "4001 Flush not supported");
  writer->write(ctx, b.data(), static_cast<int64_t>(b.size()));
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  EXPECT_TRUE(env_->fake().objectData("bkt", "flushed") == a) << "unchanged until the next flush";
  writer->close(ctx, false);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  // The expected object is kWriterMiB + 307 bytes long. Had the second round uploaded only what
  // was written after the flush, the object would hold just the 300 bytes of `b`.
  EXPECT_TRUE(env_->fake().objectData("bkt", "flushed") == a + b);
  EXPECT_EQ(writer->getLength(), static_cast<int64_t>(a.size() + b.size()));
  EXPECT_EQ(writer->getFinalizeReply(), nullptr);
  EXPECT_EQ(env_->fake().uploadsInProgress("bkt"), 0u);
  // This close passes false, and staging is checked only after cleanUp. The next test closes with
  // true and expects no staged file without calling cleanUp.
  writer->cleanUp();
  EXPECT_TRUE(env_->stagedFiles().empty());
}

TEST_P(FlushWriterTest, AnExistingObjectIsContinuedOrLeftAlone) {
  // The stored text is exactly 13 bytes, the length handed to open below. The two must be changed
  // together.
  env_->fake().putObject("bkt", "old", "stored bytes;");
  auto untouched = open("old", 13);
  // Clearing after open leaves only the requests of the close to be counted; those of the setup
  // and of init do not matter here.
  env_->fake().server().clearJournal();
  auto ctx = newCtx();
  untouched->close(ctx, true);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  EXPECT_TRUE(env_->fake().server().journal().empty());

  auto writer = open("old", 13);
  writer->write(ctx, "new", 3);
  writer->close(ctx, true);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  // The 13 stored bytes are followed by the 3 new ones, so the upload carries the old content as
  // well and does not replace it with "new".
  EXPECT_EQ(env_->fake().objectData("bkt", "old"), std::string("stored bytes;new"));
  EXPECT_TRUE(env_->stagedFiles().empty());
}

TEST_P(FlushWriterTest, ANewPathClosedWithoutWritesBecomesAnEmptyObject) {
  auto writer = open("blank", 0);
  auto ctx = newCtx();
  writer->close(ctx, true);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  // objectData returns an optional, so comparing with an empty string also proves that the object
  // exists: a missing object would not compare equal.
  EXPECT_EQ(env_->fake().objectData("bkt", "blank"), std::string());
}

INSTANTIATE_TEST_SUITE_P(Dialects, FlushWriterTest, ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                         [](const auto& info) { return std::string(rest_test::dialectName(info.param)); });

}  // namespace

namespace {

using qvo::testing::FakeFault;
using qvo::testing::FakeObjectStore;

// How a flush of `key` fails: the store refuses the PUT, answers 5xx past every retry, refuses the
// completion of a multipart upload, or answers with a CRC-64 that is not the bytes sent.
struct FlushFailure {
  // Joined to a mode prefix by armed(), for example "timed-put-5xx", and also used as the trace
  // label of the row.
  const char* key;
  // The size picks the request that the flush makes: the rows of 300 bytes break a PUT, while the
  // row of kWriterMiB + 5 bytes needs a multipart upload so that there is a completion to refuse.
  size_t bytes;
  bool vosOnly;
  // A plain function pointer, so the lambdas in the table must not capture anything; the store and
  // the full key come in as arguments.
  void (*arm)(FakeObjectStore& store, const std::string& key);
};

const FlushFailure kFlushFailures[] = {
    {"refused-put", 300, false,
     [](FakeObjectStore& s, const std::string& key) {
       // One fault is queued for one PUT. A writer that tried again on the next flush could then
       // succeed, and expectFailedForGood would see the stored object.
       s.server().addFaults("PUT", "/" + key, {s.errorFault(403, "AccessDenied", "Put refused")});
     }},
    {"put-5xx", 300, false,
     [](FakeObjectStore& s, const std::string& key) {
       s.failOperation("PutObject", "bkt", key, 503, "ServiceUnavailable", 1000);
     }},
    {"refused-completion", static_cast<size_t>(kWriterMiB + 5), false,
     [](FakeObjectStore& s, const std::string& key) {
       // The first POST starts the multipart upload and has to pass; the second is the completion
       // and gets the 403. Without the pass entry the upload would fail before a part was sent.
       s.server().addFaults("POST", "/" + key, {FakeFault::pass(), s.errorFault(403, "AccessDenied", "No completion")});
     }},
    {"crc64-mismatch", 300, true,
     [](FakeObjectStore& s, const std::string& key) { s.rewriteResponses("PUT", "/" + key, FakeObjectStore::wrongCrc64()); }},
};

class MendFlushWriterTest : public FlushWriterTest {
 protected:
  // The key of `f` in this mode, with its failure armed.
  std::string armed(const FlushFailure& f, const std::string& mode) {
    // The rows of one test share one store, and faults are matched by key, so every row needs a
    // key of its own to stay clear of faults armed for another row.
    const std::string key = mode + "-" + f.key;
    f.arm(env_->fake(), key);
    return key;
  }
  // Every later call of the writer fails with 4115; nothing is stored, no upload is left, no
  // staging file stays.
  void expectFailedForGood(QvdcAbstractWriter& writer, const std::string& key) {
    // Each call gets a new context, so the 4115 must come from that call and cannot be left over
    // from the one before.
    auto again = newCtx();
    writer.flush(again);
    EXPECT_EQ(again->getErrCode(), 4115) << "a retried flush: " << writerMsg(again);
    auto write = newCtx();
    writer.write(write, "more", 4);
    EXPECT_EQ(write->getErrCode(), 4115) << "a later write: " << writerMsg(write);
    auto close = newCtx();
    writer.close(close, true);
    EXPECT_EQ(close->getErrCode(), 4115) << "the close: " << writerMsg(close);
    writer.cleanUp();
    EXPECT_FALSE(env_->fake().objectData("bkt", key).has_value()) << "nothing is stored";
    // The refused completion leaves a multipart upload already started at the store, so zero here
    // means the writer has also aborted it.
    EXPECT_EQ(env_->fake().uploadsInProgress("bkt"), 0u);
    EXPECT_EQ(env_->stagedFiles(), std::vector<std::string>{});
  }
};

TEST_P(MendFlushWriterTest, AFailedFlushFailsTheWriterForGood) {
  for (const auto& f : kFlushFailures) {
    if (f.vosOnly && !env_->vos()) continue;
    SCOPED_TRACE(f.key);
    const std::string key = armed(f, "explicit");
    auto writer = open(key, 0);
    const std::string data = writerPattern(f.bytes, 5);
    auto ctx = newCtx();
    // The write must succeed although the failure is already armed: the data fits the 8388608
    // given to the writer in open and is only staged, so the store is not asked before the flush.
    writer->write(ctx, data.data(), static_cast<int64_t>(data.size()));
    ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
    writer->flush(ctx);
    EXPECT_FALSE(ctx->isOk()) << "the flush itself fails";
    expectFailedForGood(*writer, key);
  }
}

TEST_P(MendFlushWriterTest, AFailedTimedFlushFailsTheStream) {
  for (const auto& f : kFlushFailures) {
    if (f.vosOnly && !env_->vos()) continue;
    SCOPED_TRACE(f.key);
    const std::string key = armed(f, "timed");
    QvdcWriter::Options o;
    o.httpOptions = env_->options();
    // With an interval of zero the timed flush is due at the first write, so the test needs no
    // waiting and the failure appears in that write's context.
    o.storeConfig = env_->config({{"flush.interval.millisecond", "0"}});
    o.flushable = true;
    o.path = writerStr("vos://bkt/" + key);
    QvdcWriter stream(o);
    auto ctx = newCtx();
    stream.init(ctx);
    ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
    const std::string data = writerPattern(f.bytes, 6);
    stream.write(ctx, data.data(), static_cast<int64_t>(data.size()));
    EXPECT_FALSE(ctx->isOk()) << "the write whose timed flush failed reports it";
    auto again = newCtx();
    stream.flush(again);
    EXPECT_EQ(again->getErrCode(), 4115) << "an explicit flush after it: " << writerMsg(again);
    // The flush above went through the stream; this repeats the checks on the writer inside it,
    // which must refuse calls by itself as well.
    expectFailedForGood(*stream.getWriter(), key);
  }
}

// A parameterised suite is instantiated by its own name, so the derived fixture needs this even
// though its base class already has one. Without it none of its tests would run.
INSTANTIATE_TEST_SUITE_P(Dialects, MendFlushWriterTest, ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                         [](const auto& info) { return std::string(rest_test::dialectName(info.param)); });

}  // namespace
