// The object backend writer on the vendor object file store over the fake object store: the
// bytes that reach the store, whether the multipart upload is completed, left open (its finalize
// reply naming it) or aborted after a failed part, the refusals of positional writes and seeks,
// the flush capability, and the create options it makes of a write context.
#include <gtest/gtest.h>

#include <vector>

#include "cachewrite_backend_fixture.h"
#include "cachewrite_upload_journal.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/qvo_finalize_reply_result.h"
#include "filestore/qvfsx_file_store_op_context.h"
#include "readwrite/qvfsx_backend_writer_support.h"
#include "readwrite/qvfsx_client_object_writer.h"
#include "testing/fake_object_store.h"

namespace cachewrite_backend_object_test {

using namespace cachewrite_backend;
using qvo::testing::FakeObjectStore;

constexpr int64_t kObjMiB = 1048576;

std::string objPattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return s;
}

class ObjectBackendWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = std::make_unique<FakeObjectStore>(FakeObjectStore::Options{
        .dialect = qvo::testing::ObjectDialect::kVos, .credentials = {{"AK", "SK", "", false}}});
    fake_->createBucket("wbk");
    const std::string port = std::to_string(fake_->server().port());
    ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo({"wbk.localhost:" + port + ":127.0.0.1:"}));
    runtime_ = backendRuntime(settings(false));
  }

  // With `append`, the store writes appendable objects and offers flushing for them.
  Settings settings(bool append) const {
    const std::string port = std::to_string(fake_->server().port());
    return {{"vozedevo.vos.endpoint", "localhost:" + port},
            {"vozedevo.vos.accessKeyId", "AK"},
            {"vozedevo.vos.accessKeySecret", "SK"},
            {"vozedevo.vos.append.enable", append ? "true" : "false"},
            {"vozedevo.qvo.https.enable", "false"},
            {"vozedevo.qvo.retry.count", "0"},
            {"vozedevo.qvo.tmp.data.cleaner.enable", "false"},
            {"vozedevo.qvo.metrics.level", "0"}};
  }
  void TearDown() override {
    runtime_->stop();
    QvoHttpTransportSettings::setConnectTo({});
  }

  // An initialised writer of vos://wbk/<key>.
  std::shared_ptr<QvfsxClientObjectWriter> open(const std::string& key, int32_t flags = 1,
                                                std::shared_ptr<QvfsxClientMain> runtime = nullptr) {
    auto writer = std::make_shared<QvfsxClientObjectWriter>(runtime ? runtime : runtime_);
    WriteSetup setup;
    setup.url = "vos://wbk/" + key;
    setup.flags = flags;
    Ctx ctx = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(writer->init(writeContextOf(setup), ctx), 0) << wbCode(ctx) << " " << wbMsg(ctx);
    return writer;
  }

  // The upload's requests as the store saw them: "initiate", "part <n>", "complete", "abort",
  // "put" (a whole object).
  std::vector<std::string> uploadJournal() const {
    return cachewrite_upload_journal::uploadSteps(fake_->server().journal(),
                                                  cachewrite_upload_journal::Parts::kNumbered);
  }

  static bool has(const std::vector<std::string>& journal, const std::string& what) {
    return std::find(journal.begin(), journal.end(), what) != journal.end();
  }

  std::unique_ptr<FakeObjectStore> fake_;
  std::shared_ptr<QvfsxClientMain> runtime_;
};

// Bytes written in three calls reach the store under each way of closing: the one-argument close
// and the close with the flag set complete the file; with the flag clear the parts are uploaded,
// the upload stays open with no object, and the finalize reply names the open upload. tell
// follows the bytes written.
TEST_F(ObjectBackendWriterTest, ClosesCompleteOrLeaveTheUploadOpen) {
  enum class Close { kPlain, kComplete, kLeaveOpen };
  struct Case {
    const char* name;
    size_t bytes;
    Close close;
  };
  const Case cases[] = {
      {"small, plain close", 1000, Close::kPlain},
      {"two parts, plain close", static_cast<size_t>(9 * kObjMiB), Close::kPlain},
      {"two parts, complete", static_cast<size_t>(9 * kObjMiB), Close::kComplete},
      {"small, left open", 1000, Close::kLeaveOpen},
      {"two parts, left open", static_cast<size_t>(9 * kObjMiB), Close::kLeaveOpen},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = "obj" + std::to_string(n++);
    fake_->server().clearJournal();
    const size_t openBefore = fake_->uploadsInProgress("wbk");
    const std::string data = objPattern(c.bytes);
    auto writer = open(key);
    ASSERT_NE(writer, nullptr);
    Ctx ctx = std::make_shared<QvoHandleCtx>();
    const size_t third = data.size() / 3;
    const std::string pieces[] = {data.substr(0, third), data.substr(third, third), data.substr(2 * third)};
    for (const auto& piece : pieces) {
      auto w = writeCall(piece);
      writer->write(w);
      ASSERT_TRUE(succeeded(w));
    }
    EXPECT_EQ(writer->tell(ctx), static_cast<int64_t>(data.size()));
    auto close = finalizeCall();
    if (c.close == Close::kPlain) {
      writer->close(close);
    } else {
      writer->close(close, c.close == Close::kComplete);
    }
    ASSERT_TRUE(succeeded(close));
    const auto journal = uploadJournal();
    if (c.close != Close::kLeaveOpen) {
      EXPECT_EQ(fake_->objectData("wbk", key), data);
      EXPECT_EQ(fake_->uploadsInProgress("wbk"), openBefore);
      EXPECT_FALSE(has(journal, "abort"));
      if (c.bytes > static_cast<size_t>(8 * kObjMiB)) {
        EXPECT_TRUE(has(journal, "complete"));
        EXPECT_TRUE(has(journal, "part 2"));
      }
      continue;
    }
    EXPECT_FALSE(fake_->objectData("wbk", key).has_value());
    EXPECT_EQ(fake_->uploadsInProgress("wbk"), openBefore + 1);
    EXPECT_TRUE(has(journal, "initiate"));
    EXPECT_FALSE(has(journal, "complete"));
    EXPECT_FALSE(has(journal, "abort"));
    std::shared_ptr<QvoGetFinalizeReplyResult> reply;
    writer->getFinalizeReply(ctx, reply);
    ASSERT_TRUE(ctx->isOk()) << wbMsg(ctx);
    ASSERT_NE(reply, nullptr);
    ASSERT_NE(reply->getUploadId(), nullptr);
    EXPECT_FALSE(reply->getUploadId()->empty());
  }
}

// A part the store refuses fails the call that meets it with the stream's code and message, and
// the close fails and aborts the upload (no object, none in progress) whether it was asked to
// complete the file or to leave the upload open.
TEST_F(ObjectBackendWriterTest, AFailedPartAbortsTheUpload) {
  for (bool complete : {true, false}) {
    SCOPED_TRACE(complete);
    fake_->server().clearJournal();
    const std::string key = complete ? "faulty" : "faulty-open";
    fake_->server().addFaults("PUT", "/" + key, {fake_->errorFault(403, "AccessDenied", "Access Denied")});
    auto writer = open(key);
    ASSERT_NE(writer, nullptr);
    const std::string data = objPattern(static_cast<size_t>(9 * kObjMiB));
    std::vector<Outcome> outcomes;
    for (size_t off = 0; off < data.size(); off += static_cast<size_t>(kObjMiB)) {
      const std::string piece = data.substr(off, static_cast<size_t>(kObjMiB));
      auto w = writeCall(piece);
      writer->write(w);
      outcomes.push_back(outcomeOf(w));
    }
    auto close = finalizeCall();
    writer->close(close, complete);
    outcomes.push_back(outcomeOf(close));
    const auto failed = std::find_if(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.code != 0; });
    ASSERT_NE(failed, outcomes.end()) << "a refused part must fail a write or the close";
    EXPECT_GT(failed->code, 10000);
    EXPECT_NE(failed->message.find("Access Denied"), std::string::npos) << failed->message;
    for (const auto& o : outcomes) EXPECT_TRUE(o.completed);
    EXPECT_NE(outcomes.back().code, 0) << "the close of a failed upload fails";
    const auto journal = uploadJournal();
    EXPECT_TRUE(has(journal, "abort"));
    EXPECT_FALSE(has(journal, "complete"));
    EXPECT_EQ(fake_->uploadsInProgress("wbk"), 0u);
    EXPECT_FALSE(fake_->objectData("wbk", key).has_value());
  }
}

// Positional writes and seeks are refused on the call and leave the stream as it was: the next
// write continues the object. Flushing is offered only for a file created with the append bit on
// a store that writes appendable objects.
TEST_F(ObjectBackendWriterTest, RefusalsLeaveTheStreamAndFlushFollowsTheAppendBit) {
  auto writer = open("seq");
  ASSERT_NE(writer, nullptr);
  EXPECT_FALSE(writer->isFlushEnabled());
  const std::string abc = "abc";
  auto first = writeCall(abc);
  writer->write(first);
  ASSERT_TRUE(succeeded(first));
  const std::string xy = "XY";
  auto positional = writeCall(xy, 3);
  writer->randomWrite(positional);
  auto seek = seekCall(1);
  writer->seek(seek);
  EXPECT_EQ(outcomeOf(positional).code, 14001);
  EXPECT_EQ(outcomeOf(positional).message, "Object not support randomWrite currently.");
  EXPECT_EQ(outcomeOf(seek).code, 14001);
  EXPECT_EQ(outcomeOf(seek).message, "Object not support seek currently.");
  const std::string def = "def";
  auto second = writeCall(def);
  writer->write(second);
  ASSERT_TRUE(succeeded(second));
  auto close = finalizeCall();
  writer->close(close);
  ASSERT_TRUE(succeeded(close));
  EXPECT_EQ(fake_->objectData("wbk", "seq"), "abcdef");

  auto appendRuntime = backendRuntime(settings(true));
  EXPECT_FALSE(open("plain", 1, appendRuntime)->isFlushEnabled());
  auto appending = open("appending", 1 | 4, appendRuntime);
  ASSERT_NE(appending, nullptr);
  EXPECT_TRUE(appending->isFlushEnabled());
  auto w = writeCall(abc);
  appending->write(w);
  auto flush = flushCall();
  appending->flush(flush);
  EXPECT_TRUE(succeeded(flush));
  auto closeAppend = finalizeCall();
  appending->close(closeAppend);
  EXPECT_TRUE(succeeded(closeAppend));
  EXPECT_EQ(fake_->objectData("wbk", "appending"), "abc");
  appendRuntime->stop();
}

// The options each writer makes of one write context: the five values always; the backend
// context for the object and HDFS writers; the checksum (never null, empty when the context has
// none) and the magic-committer values, each in its own field, for the object writer only.
TEST(ObjectBackendWriterOptionsTest, CreateOptionsOfAWriteContext) {
  namespace bw = qvfsx_backend_writer;
  WriteSetup setup;
  setup.url = "vos://wbk/k";
  setup.flags = 1 | 4;
  setup.permission = 0640;
  setup.createParent = true;
  setup.replication = 3;
  setup.blockSize = 134217728;
  auto context = writeContextOf(setup);
  context->setMagicWriterRealPath(wbStr("real"));
  context->setMagicWriterDestinationKey(wbStr("dest"));
  context->setMagicWriterUri(wbStr("vos://uri"));
  context->setObjectContext(std::make_shared<QvfsxFileStoreOpContext>(QvfsxFileStoreOpContext::CredentialPtr()));
  for (auto kind : {bw::Kind::kObject, bw::Kind::kHdfs, bw::Kind::kLocal}) {
    SCOPED_TRACE(static_cast<int>(kind));
    auto o = bw::createOptions(*context, kind);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->flags, 1 | 4);
    EXPECT_EQ(o->permission, 0640);
    EXPECT_TRUE(o->createParent);
    EXPECT_EQ(o->replication, 3);
    EXPECT_EQ(o->blockSize, 134217728);
    EXPECT_EQ(o->opContext, kind == bw::Kind::kLocal ? nullptr : context->getObjectContext());
    if (kind != bw::Kind::kObject) {
      EXPECT_EQ(o->checksum, nullptr);
      EXPECT_EQ(o->magicRealPath, nullptr);
      EXPECT_EQ(o->magicDestinationKey, nullptr);
      EXPECT_EQ(o->magicUri, nullptr);
      continue;
    }
    ASSERT_NE(o->checksum, nullptr);
    EXPECT_EQ(*o->checksum, "");
    EXPECT_EQ(*o->magicRealPath, "real");
    EXPECT_EQ(*o->magicDestinationKey, "dest");
    EXPECT_EQ(*o->magicUri, "vos://uri");
  }
}

}  // namespace cachewrite_backend_object_test
