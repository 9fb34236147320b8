// Faults of the multipart writer against the fake store in both dialects: a failing part aborts
// the upload and its status reaches write or close; a lost reply of the completion is reconciled;
// a failing completion, a failed writer's close and a writer destroyed without close abort the
// upload; a CRC-64 mismatch is reported and the object removed; the close without completion
// leaves the upload open and lists its parts; the bound on parts in flight; a stream released
// without close leaves no staging file.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/io/qvdc_common_writer.h"
#include "core/io/qvdc_upload_task.h"
#include "core/io/qvdc_writer.h"
#include "core/qvcom_coroutine_controller.h"
#include "core/qvcom_resource_manager.h"
#include "core/qvo_io_calls.h"
#include "core/qvo_object_records.h"
#include "helpers/client_test_support.h"
#include "helpers/streams_writer_support.h"

using namespace writer_test;
using qvo::testing::FakeFault;
using rest_test::newCtx;

namespace {

// Compares whole entries, so a part has to be named with its number and size, as in "part 2 10".
bool writerHas(const std::vector<std::string>& requests, const std::string& what) {
  return std::find(requests.begin(), requests.end(), what) != requests.end();
}

class WriterFaultTest : public ::testing::TestWithParam<QvdcObjectType> {
 protected:
  // A new environment for each test keeps faults, journal and stored objects of one test out of
  // the next.
  void SetUp() override { env_ = std::make_unique<WriterEnv>(GetParam()); }

  // Gives back an initialised writer for the key. A failed init is only recorded with EXPECT,
  // because gtest's ASSERT macros cannot be used in a function that returns a value.
  std::shared_ptr<QvdcCommonWriter> open(const std::string& key, const std::map<std::string, std::string>& settings = {},
                                         bool async = false) {
    auto writer = std::make_shared<QvdcCommonWriter>(env_->options(async), env_->config(settings), 8388608, -1);
    auto ctx = newCtx();
    writer->init(ctx, writerStr("vos://bkt/" + key), nullptr, nullptr, false, nullptr);
    EXPECT_TRUE(ctx->isOk()) << writerMsg(ctx);
    return writer;
  }
  // Writes the data in blocklet-sized calls; returns the statuses of the writes, then the close.
  std::vector<int32_t> writeAndClose(const std::shared_ptr<QvdcCommonWriter>& writer, const std::string& data,
                                     bool complete, std::string* firstFailure = nullptr) {
    // One status per call, with the close last, so codes.back() is the status of the close. Data
    // of two blocklets and 5 bytes gives three writes and four codes; empty data gives the code of
    // the close alone.
    std::vector<int32_t> codes;
    for (size_t off = 0; off < data.size(); off += static_cast<size_t>(kWriterMiB)) {
      // A new context per call keeps an earlier error from showing up as the status of a later
      // one. The loop goes on after a failure, so that tests can see how the later calls are
      // refused.
      auto ctx = newCtx();
      writer->write(ctx, data.data() + off, std::min<int64_t>(kWriterMiB, static_cast<int64_t>(data.size() - off)));
      codes.push_back(ctx->getErrCode());
      // Only the first message is kept, which is recognised by the string being empty; a caller
      // that reuses the string must clear it first.
      if (!ctx->isOk() && firstFailure && firstFailure->empty()) *firstFailure = writerMsg(ctx);
    }
    auto ctx = newCtx();
    writer->close(ctx, complete);
    codes.push_back(ctx->getErrCode());
    if (!ctx->isOk() && firstFailure && firstFailure->empty()) *firstFailure = writerMsg(ctx);
    return codes;
  }

  // Lives in the fixture, so it outlasts the writers that are local to a test body and may still
  // send an abort as they are destroyed.
  std::unique_ptr<WriterEnv> env_;
};

TEST_P(WriterFaultTest, AFailingPartAbortsTheUploadAndItsStatusIsReported) {
  // The first PUT goes through and the second is refused, so the upload already exists when the
  // part fails and there is something to abort.
  env_->fake().server().addFaults("PUT", "/faulty",
                                  {FakeFault::pass(), env_->fake().errorFault(403, "AccessDenied", "Access Denied")});
  auto writer = open("faulty");
  std::string first;
  auto codes = writeAndClose(writer, writerPattern(static_cast<size_t>(4 * kWriterMiB)), true, &first);
  // The first failure is the part's own status; every call after it is refused as failed.
  auto bad = std::find_if(codes.begin(), codes.end(), [](int32_t c) { return c != 0; });
  ASSERT_NE(bad, codes.end());
  // 4115 as the first status would mean that the cause of the failure was lost.
  EXPECT_NE(*bad, 4115) << first;
  EXPECT_NE(first.find("Access Denied"), std::string::npos) << first;
  for (auto it = bad + 1; it != codes.end(); ++it) EXPECT_EQ(*it, 4115);
  auto requests = writerRequests(env_->fake());
  EXPECT_FALSE(writerHas(requests, "complete"));
  EXPECT_TRUE(writerHas(requests, "abort"));
  EXPECT_EQ(env_->fake().uploadsInProgress("bkt"), 0u);
  EXPECT_FALSE(env_->fake().objectData("bkt", "faulty").has_value());
}

TEST_P(WriterFaultTest, TheNextWriteAfterAFailedPartReportsThePartThenTheWriterStaysFailed) {
  env_->fake().server().addFaults("PUT", "/later", {env_->fake().errorFault(403, "AccessDenied", "Access Denied")});
  auto writer = open("later");
  const std::string data = writerPattern(static_cast<size_t>(kWriterMiB));
  auto ctx = newCtx();
  writer->write(ctx, data.data(), static_cast<int64_t>(data.size()));
  // The write succeeds although its part is going to be refused: it hands the part over and does
  // not wait for the reply.
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  // Waits up to 3000 times 5 ms, 15 s, for the background failure, so that the next write is sure
  // to meet a failed group.
  for (int i = 0; i < 3000 && !writer->getUploadTaskGroup()->failed(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(writer->getUploadTaskGroup()->failed());
  // A single byte fills no part, so the status it returns can only be that of the earlier part.
  writer->write(ctx, "x", 1);
  EXPECT_NE(ctx->getErrCode(), 4115);
  EXPECT_NE(ctx->getErrCode(), 0);
  // The part's status is handed out once; from here on write and close both give the general
  // refusal.
  auto again = newCtx();
  writer->write(again, "x", 1);
  EXPECT_EQ(writerMsg(again), "4115 Writer has already failed");
  auto closing = newCtx();
  writer->close(closing, true);
  EXPECT_EQ(writerMsg(closing), "4115 Writer has already failed");
  EXPECT_TRUE(writerHas(writerRequests(env_->fake()), "abort"));
  EXPECT_EQ(env_->fake().uploadsInProgress("bkt"), 0u);
}

TEST_P(WriterFaultTest, ALostReplyOfTheCompletionIsReconciledWithTheStoredObject) {
  // The first POST opens the upload; the second, the completion, is done but its reply lost.
  env_->fake().server().addFaults("POST", "/lost", {FakeFault::pass(), FakeFault::resetAfterHandling()});
  auto writer = open("lost");
  // Two full parts and a last one of 5 bytes, so the completion has to cover a short part as well.
  const std::string data = writerPattern(static_cast<size_t>(2 * kWriterMiB + 5), 7);
  auto codes = writeAndClose(writer, data, true);
  EXPECT_TRUE(std::all_of(codes.begin(), codes.end(), [](int32_t c) { return c == 0; }));
  // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of data.
  EXPECT_TRUE(env_->fake().objectData("bkt", "lost") == data) << "stored bytes differ";
  auto requests = writerRequests(env_->fake());
  // An abort here would mean that a completed upload was taken for a failed one; the head request
  // is how the writer finds the object in place.
  EXPECT_FALSE(writerHas(requests, "abort"));
  EXPECT_TRUE(writerHas(requests, "head"));
  if (env_->vos()) {
    // The CRC-64 of the stored object was compared (a mismatch or a missing one fails the close).
    ASSERT_NE(writer->getFinalizeReply()->getClientCrc64(), nullptr);
    EXPECT_EQ(*writer->getFinalizeReply()->getClientCrc64(), writerCrcText(data));
  }
}

TEST_P(WriterFaultTest, AFailedCompletionAbortsTheUploadAndReportsTheCompletionsStatus) {
  // The first POST opens the upload and must pass; the second one is the completion.
  env_->fake().server().addFaults(
      "POST", "/refused", {FakeFault::pass(), env_->fake().errorFault(403, "AccessDenied", "Completion refused")});
  auto writer = open("refused");
  std::string first;
  auto codes = writeAndClose(writer, writerPattern(static_cast<size_t>(2 * kWriterMiB)), true, &first);
  EXPECT_NE(codes.back(), 0);
  EXPECT_NE(first.find("Completion refused"), std::string::npos) << first;
  auto requests = writerRequests(env_->fake());
  // The abort comes after the refused completion, yet the close still reports the completion's
  // message and not the outcome of the abort.
  EXPECT_EQ(requests.back(), "abort");
  EXPECT_EQ(env_->fake().uploadsInProgress("bkt"), 0u);
}

TEST_P(WriterFaultTest, AWriterDestroyedWithoutCloseAbortsItsUpload) {
  {
    auto writer = open("abandoned", {}, /*async=*/true);
    // Two and a half blocklets: two full parts go out and the rest is still held by the writer
    // when it is destroyed.
    const std::string data = writerPattern(static_cast<size_t>(2 * kWriterMiB + kWriterMiB / 2));
    auto ctx = newCtx();
    writer->write(ctx, data.data(), static_cast<int64_t>(data.size()));
    ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
    EXPECT_EQ(env_->fake().uploadsInProgress("bkt"), 1u);
  }
  // Checked without waiting: the abort has to be finished by the time the destructor returns.
  EXPECT_EQ(env_->fake().uploadsInProgress("bkt"), 0u);
  EXPECT_EQ(writerRequests(env_->fake()).back(), "abort");
}

TEST_P(WriterFaultTest, ACrcMismatchIsReportedAndTheObjectIsNotLeftAsIfGood) {
  if (!env_->vos()) GTEST_SKIP() << "the S3 dialect compares no CRC-64";
  // Multipart: the completion's CRC-64 is wrong (the rewrite of the initiation's reply is harmless).
  env_->fake().rewriteResponses("POST", "/crcmp", qvo::testing::FakeObjectStore::wrongCrc64(), 2);
  auto writer = open("crcmp");
  const std::string data = writerPattern(static_cast<size_t>(kWriterMiB + 3));
  std::string first;
  writeAndClose(writer, data, true, &first);
  // rfind with position 0 matches only at the start, so this tests a prefix. The client's checksum
  // is checked in full, the server's value is left open.
  EXPECT_EQ(first.rfind("1005 CompleteMultipartUpload crc64 mismatch, [ClientChecksum]: " + writerCrcText(data) +
                            ", [ServerChecksum]: ",
                        0),
            0u)
      << first;
  EXPECT_FALSE(env_->fake().objectData("bkt", "crcmp").has_value());

  // Three bytes do not fill a part and go out as one PutObject on close, the other path that
  // compares checksums.
  env_->fake().rewriteResponses("PUT", "/crcput", qvo::testing::FakeObjectStore::wrongCrc64());
  auto small = open("crcput");
  // Needed because writeAndClose records a message only in an empty string; the old one would hide
  // the new failure.
  first.clear();
  writeAndClose(small, "abc", true, &first);
  EXPECT_EQ(first.rfind("1005 PutObject crc64 mismatch, [ClientChecksum]: " + writerCrcText("abc") +
                            ", [ServerChecksum]: ",
                        0),
            0u)
      << first;
  EXPECT_FALSE(env_->fake().objectData("bkt", "crcput").has_value());
}

TEST_P(WriterFaultTest, CloseWithoutCompletionLeavesTheUploadOpenAndListsItsParts) {
  auto writer = open("open");
  const std::string data = writerPattern(static_cast<size_t>(kWriterMiB + 10));
  auto codes = writeAndClose(writer, data, false);
  EXPECT_TRUE(std::all_of(codes.begin(), codes.end(), [](int32_t c) { return c == 0; }));
  // The whole journal is compared, so a completion or an abort would fail the test as well.
  EXPECT_EQ(writerRequests(env_->fake()),
            (std::vector<std::string>{"initiate", "part 1 " + std::to_string(kWriterMiB), "part 2 10"}));
  EXPECT_EQ(env_->fake().uploadsInProgress("bkt"), 1u);
  auto reply = writer->getFinalizeReply();
  ASSERT_NE(reply->getUploadId(), nullptr);
  EXPECT_EQ(*reply->getUploadId(), *writer->GetUploadId());
  ASSERT_NE(reply->getClientCrc64(), nullptr);
  // The S3 dialect computes no CRC-64, and the reply then carries the text "0" instead of a null
  // pointer.
  EXPECT_EQ(*reply->getClientCrc64(), env_->vos() ? writerCrcText(data) : "0");
  ASSERT_EQ(reply->getPartList()->size(), 2u);
  EXPECT_EQ((*reply->getPartList())[0]->getPartNum(), 1);
  EXPECT_EQ((*reply->getPartList())[0]->getPartSize(), kWriterMiB);
  EXPECT_EQ((*reply->getPartList())[1]->getPartSize(), 10);
  EXPECT_FALSE(QvoStrUtil::isEmpty((*reply->getPartList())[1]->getPartEtag()));
  writer.reset();  // left open on purpose: destroying the writer does not abort it
  EXPECT_EQ(env_->fake().uploadsInProgress("bkt"), 1u);

  auto empty = open("empty-open");
  // Emptied after init, so the initiate expected below shows that the upload is opened by the
  // first part and not by init.
  env_->fake().server().clearJournal();
  writeAndClose(empty, "", false);
  // Without data the close still uploads one part of 0 bytes, so the list handed back for a later
  // completion is not empty.
  EXPECT_EQ(writerRequests(env_->fake()), (std::vector<std::string>{"initiate", "part 1 0"}));
  EXPECT_EQ(empty->getFinalizeReply()->getPartList()->size(), 1u);
}

TEST_P(WriterFaultTest, PartsInFlightNeverExceedTheStreamsMaximumOnThePool) {
  // Each part is held for 60 ms so that uploads overlap; with instant replies the bound could hold
  // by chance.
  env_->fake().setPartUploadDelay(std::chrono::milliseconds(60));
  for (int maximum : {1, 3}) {
    SCOPED_TRACE(maximum);
    // The peak is kept by the store across writers, so the round with 1 must not be mixed with the
    // round with 3.
    env_->fake().resetPartUploadStats();
    auto writer = open("bounded" + std::to_string(maximum),
                       {{"upload.max.pending.tasks.per.stream", std::to_string(maximum)}});
    const std::string data = writerPattern(static_cast<size_t>(8 * kWriterMiB), maximum);
    auto codes = writeAndClose(writer, data, true);
    EXPECT_TRUE(std::all_of(codes.begin(), codes.end(), [](int32_t c) { return c == 0; }));
    EXPECT_LE(env_->fake().maxPartUploadsInFlight(), maximum);
    // Shows that the counter saw the uploads at all; a peak of 0 would meet the upper bound
    // without proving it.
    EXPECT_GE(env_->fake().maxPartUploadsInFlight(), 1);
    EXPECT_TRUE(env_->fake().objectData("bkt", "bounded" + std::to_string(maximum)) == data) << "stored bytes differ";
  }
}

TEST_P(WriterFaultTest, PartsInFlightNeverExceedTheCoroutineLimit) {
  auto controller = QvcomResourceManager::Instance().getUploadCoroutineController();
  // The controller is shared by the whole process, so the limit is saved here and put back once
  // the close has returned and no part is running.
  const int64_t saved = controller->limit();
  controller->init(2);
  env_->fake().setPartUploadDelay(std::chrono::milliseconds(60));
  env_->fake().resetPartUploadStats();
  auto writer = open("coro-bounded", {}, /*async=*/true);
  const std::string data = writerPattern(static_cast<size_t>(8 * kWriterMiB), 5);
  auto codes = writeAndClose(writer, data, true);
  controller->init(saved);
  EXPECT_TRUE(std::all_of(codes.begin(), codes.end(), [](int32_t c) { return c == 0; }));
  EXPECT_LE(env_->fake().maxPartUploadsInFlight(), 2);
  EXPECT_TRUE(env_->fake().objectData("bkt", "coro-bounded") == data) << "stored bytes differ";
}


// Adds nothing to the fixture; it gives the tests below a suite name and an instantiation of their
// own.
class MendWriterFaultTest : public WriterFaultTest {};

// A stream released without close (a host's error path) takes its staging file with it, whichever
// writer it has, with part uploads on threads or on coroutines, before or after its first part.
TEST_P(MendWriterFaultTest, AWriterReleasedWithoutCloseLeavesNoStagingFile) {
  // 100 bytes stay below the size of a part, so no upload is opened; a blocklet and 100 bytes send
  // one part and leave 100 bytes staged, which makes both an upload and a staging file to get rid
  // of.
  const struct {
    const char* kind;
    bool flushable, magic, async;
    size_t bytes;
  } cases[] = {
      {"common, small", false, false, false, 100},
      {"common, after a part", false, false, false, static_cast<size_t>(kWriterMiB + 100)},
      {"common, after a part, coroutines", false, false, true, static_cast<size_t>(kWriterMiB + 100)},
      {"flushable", true, false, false, 100},
      {"flushable, after a part", true, false, true, static_cast<size_t>(kWriterMiB + 100)},
      {"magic", false, true, false, static_cast<size_t>(kWriterMiB + 100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    {
      QvdcWriter::Options o;
      o.httpOptions = env_->options(c.async);
      o.storeConfig = env_->config();
      o.flushable = c.flushable;
      o.magic = c.magic;
      // The magic case gets a path with the __magic and __base directories; the others write
      // straight to the key.
      o.path = writerStr(c.magic ? "vos://bkt/out/__magic/job/__base/released" : "vos://bkt/released");
      QvdcWriter stream(o);
      auto ctx = newCtx();
      stream.init(ctx);
      const std::string data = writerPattern(c.bytes, 4);
      stream.write(ctx, data.data(), static_cast<int64_t>(data.size()));
      ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
      // Without this check the empty list after the release would also pass if nothing had ever
      // been staged.
      EXPECT_FALSE(env_->stagedFiles().empty()) << "bytes are staged while the stream is open";
    }
    // The stream went out of scope without close: its destructor has to remove the file and abort
    // the upload before it returns.
    EXPECT_EQ(env_->stagedFiles(), std::vector<std::string>{});
    EXPECT_EQ(env_->fake().uploadsInProgress("bkt"), 0u);
    EXPECT_FALSE(env_->fake().objectData("bkt", "released").has_value());
  }
}

// Keys "AK"/"SECRET" until armed; then every request for credentials throws.
class ThrowingProvider : public client_test::SteeredProvider {
 public:
  ThrowingProvider() : SteeredProvider(false, {{"AK", "SECRET", ""}}) {}
  qvrt::coro::Lazy<std::shared_ptr<QvoAuthCredentials>> asyncGetCredentials(
      std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoAuthCredentialsOptions> options) override {
    // Thrown inside the coroutine, so it reaches whoever awaits the result and not the place of
    // the call. The line break in the text is there to test how the message is reported.
    if (armed.load()) throw std::runtime_error("provider failed\nbadly");
    co_return getCredentials(ctx, options);
  }
  // Atomic because the test sets it while uploads on other threads may be asking for credentials.
  std::atomic<bool> armed{false};
};

// A part whose upload throws ends as a failed part: the writer hears of it at once (not after
// the wait bound of a part), on threads and on coroutines, and the upload is aborted.
TEST_P(MendWriterFaultTest, APartThatThrowsFailsTheWriterInsteadOfLeavingItWaiting) {
  client_test::SteeredProviderOptions::registerType();
  // Static, so the count runs on over both modes and both dialects and no provider of an earlier
  // run is picked up from the cache.
  static int providers = 0;  // providers are cached by key: one key each
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "coroutines" : "threads");
    auto provider = std::make_shared<ThrowingProvider>();
    auto options = env_->options(async);
    options->setCredentialProviderOptions(std::make_shared<client_test::SteeredProviderOptions>(
        "throwing-" + std::to_string(++providers), provider));
    auto writer = std::make_shared<QvdcCommonWriter>(options, env_->config(), 8388608, -1);
    auto ctx = newCtx();
    writer->init(ctx, writerStr("vos://bkt/throws"), nullptr, nullptr, false, nullptr);
    ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
    // A hang shows as the wait bound's 4118 instead of the part's own failure.
    writer->getUploadTaskGroup()->setTimingForTest(60000, 20000);
    const std::string data = writerPattern(static_cast<size_t>(kWriterMiB), 9);
    // Sent while the provider still answers, so that the upload can be opened before the failures
    // start.
    writer->write(ctx, data.data(), static_cast<int64_t>(data.size()));
    ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
    provider->armed = true;
    const std::string more = writerPattern(static_cast<size_t>(2 * kWriterMiB), 10);
    writer->write(ctx, more.data(), static_cast<int64_t>(more.size()));
    for (int i = 0; i < 2000 && !writer->getUploadTaskGroup()->failed(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(writer->getUploadTaskGroup()->failed()) << "the part's failure was not seen within 10 s";
    // Disarmed before the calls below, so that requests they send can be signed again.
    provider->armed = false;
    std::string first = writerMsg(ctx);
    // The failure may already have come back from the write above or still be waiting for the next
    // call; both ways have to give the same message.
    if (ctx->isOk()) {
      writer->write(ctx, "x", 1);
      first = writerMsg(ctx);
    }
    // The line break of the exception comes out as the four characters \x0A, which keeps the
    // message on one line.
    EXPECT_EQ(first, "3005 Upload part failed: provider failed\\x0Abadly");
    auto closing = newCtx();
    writer->close(closing, true);
    EXPECT_EQ(writerMsg(closing), "4115 Writer has already failed");
    EXPECT_EQ(env_->fake().uploadsInProgress("bkt"), 0u);
    EXPECT_FALSE(env_->fake().objectData("bkt", "throws").has_value());
  }
}

// The abort a writer released without close sends may throw: the writer goes all the same.
TEST_P(MendWriterFaultTest, AWriterReleasedWhileItsAbortThrowsDoesNotEndTheProcess) {
  client_test::SteeredProviderOptions::registerType();
  static int providers = 0;
  auto provider = std::make_shared<ThrowingProvider>();
  auto options = env_->options(false);
  options->setCredentialProviderOptions(
      std::make_shared<client_test::SteeredProviderOptions>("abort-throws-" + std::to_string(++providers), provider));
  {
    auto writer = std::make_shared<QvdcCommonWriter>(options, env_->config(), 8388608, -1);
    auto ctx = newCtx();
    writer->init(ctx, writerStr("vos://bkt/released-throws"), nullptr, nullptr, false, nullptr);
    const std::string data = writerPattern(static_cast<size_t>(kWriterMiB + 5), 11);
    writer->write(ctx, data.data(), static_cast<int64_t>(data.size()));
    ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
    // Waits for the part to finish before the provider is armed, so the abort is the request that
    // meets the exception, not a part.
    writer->getUploadTaskGroup()->drain();
    ASSERT_EQ(env_->fake().uploadsInProgress("bkt"), 1u);
    // Armed as the last step of the block: the writer is destroyed right after it, and its abort
    // fails for want of credentials.
    provider->armed = true;
  }
  // Reaching this line is the main result, since an exception that leaves a destructor ends the
  // process. The upload stays open in the store because no abort got through.
  EXPECT_EQ(env_->fake().uploadsInProgress("bkt"), 1u) << "the abort could not be signed";
}

// A close whose abort failed has spent that abort's retries: releasing the writer afterwards
// sends no second abort (it would block the release for as long again).
class ErrorsWriterFaultTest : public WriterFaultTest {};

TEST_P(ErrorsWriterFaultTest, AnAbortThatFailedInCloseIsNotSentAgainOnRelease) {
  env_->fake().server().addFaults("PUT", "/doomed",
                                  {FakeFault::pass(), env_->fake().errorFault(403, "AccessDenied", "Access Denied")});
  // One refusal is for the abort that is expected; the second stands ready so that a repeated
  // abort would be refused and counted too.
  env_->fake().server().addFaults("DELETE", "/doomed",
                                  {env_->fake().errorFault(403, "AccessDenied", "Abort refused"),
                                   env_->fake().errorFault(403, "AccessDenied", "Abort refused")});
  auto writer = open("doomed");
  auto codes = writeAndClose(writer, writerPattern(static_cast<size_t>(4 * kWriterMiB)), true);
  EXPECT_NE(codes.back(), 0);
  // The refusal is not retried, so a single DELETE has been sent by the time the close returns.
  EXPECT_EQ(env_->fake().server().countRequests("DELETE"), 1u);
  writer.reset();
  // The count must not move: the writer remembers that its abort was tried, even though the upload
  // is still open.
  EXPECT_EQ(env_->fake().server().countRequests("DELETE"), 1u);
  // The second refusal of the DELETE was not used up and is taken away before the environment
  // goes.
  env_->fake().server().clearFaults();
}

// Has no name function, so gtest numbers these tests 0 and 1, while the two suites below carry the
// dialect's name.
INSTANTIATE_TEST_SUITE_P(Dialects, ErrorsWriterFaultTest,
                         ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3));

INSTANTIATE_TEST_SUITE_P(Dialects, WriterFaultTest, ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                         [](const auto& info) { return std::string(rest_test::dialectName(info.param)); });

INSTANTIATE_TEST_SUITE_P(Dialects, MendWriterFaultTest, ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                         [](const auto& info) { return std::string(rest_test::dialectName(info.param)); });

}  // namespace
