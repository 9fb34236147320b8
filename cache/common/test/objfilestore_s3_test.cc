// The S3-compatible store's own parts: the remote-call executor against a slow fake, the settings
// that reach its SDK client (the scheme's own and the shared ones), the plain-HTTP warning and
// its refusals.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ccapi/common/qvdc_store_config.h"
#include "common/qvfsx_error_code_parser.h"
#include "core/qvo_object_records.h"
#include "objfilestore_fixture.h"
#include "testing/log_capture.h"

namespace objfs {
namespace {

using namespace std::chrono_literals;

class ObjS3Test : public ObjStoreTest {
 protected:
  void SetUp() override {
    ObjStoreTest::SetUp();
    s3_ = std::dynamic_pointer_cast<QvfsxS3FileStore>(store_);
    ASSERT_NE(s3_, nullptr);
    fake_->putObject("alpha", "obj", "0123456789");
    s3_->setTimeoutOverride(100);
  }
  std::shared_ptr<QvfsxS3FileStore> s3_;
};

TEST_P(ObjS3Test, SlowCallPastItsTimeout) {
  // A read that fails after its time-out: 22002, returned only once the call has ended.
  fake_->setGetDelay(300ms);
  char buffer[10];
  auto missing = std::make_shared<ReadOptions>(0, 10, buffer);
  Ctx ctx;
  s3_->read(ctx, path("/nope"), missing);
  EXPECT_EQ(codeOf(ctx), 22002);
  EXPECT_EQ(msgOf(ctx), "request timeout");
  EXPECT_EQ(fake_->countOperations("GetObject"), 1u) << "the call was answered before the read returned";
  // What the cache layer's boundary shows for it.
  EXPECT_EQ(QvfsxErrorCodeParser::toExport(codeOf(ctx)), 12002);

  // A read that succeeds after its time-out keeps its outcome; nothing writes the buffer later.
  std::string got(10, '.');
  auto slow = std::make_shared<ReadOptions>(0, 10, got.data());
  s3_->read(ctx, path("/obj"), slow);
  ASSERT_TRUE(ctx->isOk()) << msgOf(ctx);
  EXPECT_EQ(got, "0123456789");
  got.assign(10, '#');
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(got, std::string(10, '#'));
  fake_->setGetDelay(0ms);

  // A put that ends successfully after its time-out reports success with its ETag.
  fake_->server().addFaults("PUT", "/", {qvo::testing::FakeFault::delayed(300ms)});
  auto put = std::make_shared<PutOptions>();
  put->data = "abc";
  put->length = 3;
  s3_->put(ctx, path("/slow"), put);
  ASSERT_TRUE(ctx->isOk()) << msgOf(ctx);
  ASSERT_NE(put->etag, nullptr);
  EXPECT_EQ(fake_->objectData("alpha", "slow"), "abc");

  // A complete that ends successfully after its time-out too.
  StrPtr uploadId, etag;
  s3_->initUpload(ctx, path("/mp"), std::make_shared<InitUploadOptions>(uploadId));
  ASSERT_TRUE(ctx->isOk());
  auto part = std::make_shared<UploadPartOptions>(etag);
  part->uploadId = uploadId;
  part->partNumber = 1;
  part->data = "part";
  part->length = 4;
  s3_->uploadPart(ctx, path("/mp"), part);
  ASSERT_TRUE(ctx->isOk()) << msgOf(ctx);
  auto complete = std::make_shared<CompleteUploadOptions>();
  complete->uploadId = uploadId;
  complete->parts = std::make_shared<QvoObjectPartInfoList>();
  complete->parts->push_back(std::make_shared<QvoObjectPartInfo>(1, 4, etag));
  fake_->server().addFaults("POST", "/", {qvo::testing::FakeFault::delayed(300ms)});
  s3_->completeUpload(ctx, path("/mp"), complete);
  ASSERT_TRUE(ctx->isOk()) << msgOf(ctx);
  EXPECT_EQ(fake_->objectData("alpha", "mp"), "part");

  // A call failing within its time-out keeps its own code.
  s3_->setTimeoutOverride(0);
  s3_->read(ctx, path("/nope"), missing);
  EXPECT_NE(codeOf(ctx), 22002);
  EXPECT_GT(codeOf(ctx), 10000);
}

TEST_P(ObjS3Test, ConcurrentCallsEachRunAtOnceOnAThreadOfTheirOwn) {
  // Eight readers whose calls are all held by the fake: each call needs a thread of its own at
  // once (a fixed or busy pool would hold some back until the others end), and each reader
  // receives its own bytes. The hold is long enough for eight threads and connections to start
  // on a loaded machine under a sanitizer.
  s3_->setTimeoutOverride(0);
  fake_->setGetDelay(2000ms);
  constexpr int kReaders = 8;
  std::vector<std::string> got(kReaders, std::string(2, '.'));
  std::vector<int> codes(kReaders, -1);
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&, i] {
      auto o = std::make_shared<ReadOptions>(static_cast<uint64_t>(i), 2, got[i].data());
      Ctx ctx;
      s3_->read(ctx, path("/obj"), o);
      codes[i] = codeOf(ctx);
    });
  }
  for (auto& t : readers) t.join();
  fake_->setGetDelay(0ms);
  EXPECT_EQ(fake_->maxGetsInFlight(), kReaders);
  for (int i = 0; i < kReaders; ++i) {
    EXPECT_EQ(codes[i], 0) << "reader " << i;
    EXPECT_EQ(got[i], std::string("0123456789").substr(static_cast<size_t>(i), 2)) << "reader " << i;
  }
}

TEST_P(ObjS3Test, OnlyTheSchemesOwnAndSharedSettingsReachTheClient) {
  struct Peek : QvfsxS3FileStore {
    using QvfsxS3FileStore::QvfsxS3FileStore;
    using QvfsxS3FileStore::_storeConfig;
  };
  // s3a reads the "s3" word: its store works with the s3 keys and sees no other scheme's.
  auto store = std::make_shared<Peek>(sp("s3a://alpha"));
  auto conf = makeConf("s3a", {{"vozedevo.cos.endpoint", "cos.example.com"}, {"vozedevo.vos.endpoint", "vos.example.com"}});
  Ctx ctx;
  store->init(ctx, conf);
  ASSERT_TRUE(ctx->isOk()) << msgOf(ctx);
  QvfsxInodeInfo inode;
  store->getStatus(ctx, std::make_shared<QvfsxPath>(sp("s3a://alpha/obj")), std::make_shared<GetStatusOptions>(inode));
  EXPECT_TRUE(ctx->isOk()) << msgOf(ctx);
  EXPECT_EQ(inode.getSize(), 10);
  const auto& entries = store->_storeConfig->getAll();
  EXPECT_TRUE(entries.count("fs.s3.endpoint"));
  EXPECT_TRUE(entries.count("fs.qvo.https.enable"));
  EXPECT_FALSE(entries.count("fs.cos.endpoint"));
  EXPECT_FALSE(entries.count("fs.vos.endpoint"));
}

TEST_P(ObjS3Test, PlainHttpCredentialsToAnotherHostWarnOncePerStore) {
  const std::string warning = "sends credentials over plain HTTP to objects.example.com:9000";
  qvo::testing::LogCapture log;
  auto conf = std::make_shared<QvfsxFileStoreConf>();
  conf->setKv({{"vozedevo.s3.endpoint", "objects.example.com:9000"},
               {"vozedevo.s3.accessKeyId", "AK"},
               {"vozedevo.s3.accessKeySecret", "SECRET-VALUE"},
               {"vozedevo.qvo.https.enable", "false"},
               {"vozedevo.qvo.tmp.data.cleaner.enable", "false"},
               {"vozedevo.qvo.metrics.level", "0"}});
  for (const char* root : {"s3://one", "s3://two"}) {
    auto store = std::make_shared<QvfsxS3FileStore>(sp(root));
    Ctx ctx;
    store->init(ctx, conf);
    ASSERT_TRUE(ctx->isOk()) << msgOf(ctx);
  }
  const std::string text = log.text();
  size_t count = 0;
  for (size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << text;
  EXPECT_TRUE(log.linesWithAny({"SECRET-VALUE"}).empty());
  // The loopback store of the fixture warns not.
  qvo::testing::LogCapture quiet;
  EXPECT_NE(makeStore("s3", "alpha"), nullptr);
  EXPECT_FALSE(quiet.contains("over plain HTTP")) << quiet.text();
}

TEST_P(ObjS3Test, RefusedOperations) {
  struct Case {
    const char* message;
    std::function<void(Ctx&)> op;
  };
  QvfsxInodeInfo inode;
  QvfsxPathPtr target;
  int64_t space = 0;
  bool done = false;
  const std::vector<Case> cases = {
      {"QvfsxFileStore may not implement getSpace", [&](Ctx& c) { s3_->getSpace(c, 0, space); }},
      {"QvfsxFileStore may not implement truncate", [&](Ctx& c) { s3_->truncate(c, path("/obj"), 1, done); }},
      {"QvfsxFileStore may not implement setPermission", [&](Ctx& c) { s3_->setPermission(c, path("/obj"), 0644); }},
      {"QvfsxFileStore may not implement createSymlink", [&](Ctx& c) { s3_->createSymlink(c, path("/obj"), path("/l"), nullptr); }},
      {"QvfsxFileStore may not implement getLinkTarget", [&](Ctx& c) { s3_->getLinkTarget(c, path("/l"), target, nullptr); }},
      {"QvfsxFileStore may not implement getLinkStatus", [&](Ctx& c) { s3_->getLinkStatus(c, path("/l"), std::make_shared<GetStatusOptions>(inode)); }},
      {"S3 not support append.", [&](Ctx& c) { s3_->append(c, path("/obj"), std::make_shared<AppendOptions>()); }},
  };
  const size_t before = ops();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    Ctx ctx = errCtx();
    Ctx alias = ctx;
    k.op(ctx);
    EXPECT_EQ(codeOf(ctx), 14001);
    EXPECT_EQ(msgOf(ctx), k.message);
    EXPECT_EQ(codeOf(alias), 14120);
  }
  EXPECT_EQ(ops(), before);
  EXPECT_FALSE(s3_->supportTruncate());
}

INSTANTIATE_TEST_SUITE_P(Dialects, ObjS3Test, ::testing::Values(ObjectDialect::kS3), dialectName);

}  // namespace
}  // namespace objfs
