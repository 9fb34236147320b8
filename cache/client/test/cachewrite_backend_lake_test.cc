// The HDFS and data-lake backend writer on the fake namespace service (block data in the fake
// object store): a data-lake path, or an object-store bucket kept as data-lake storage, is
// created through the data-lake store with the write context's permission, create-parent flag,
// replication and block size; positional writes seek only off the stream's position; flushes
// go to the stream; an HDFS path has no store.
#include <gtest/gtest.h>

#include <algorithm>

#include "cachewrite_backend_fixture.h"
#include "client/qvfsx_client_backend_service.h"
#include "filestore/qvfsx_file_store.h"
#include "format/qvfsx_path.h"
#include "readwrite/qvfsx_client_hdfs_writer.h"
#include "testing/fake_namespace_service.h"
#include "testing/fake_object_store.h"

namespace cachewrite_backend_lake_test {

using namespace cachewrite_backend;
using qvo::testing::FakeNamespaceService;
using qvo::testing::FakeObjectStore;
using qvo::testing::NamespaceLogEntry;

std::string paramOf(const NamespaceLogEntry& e, const std::string& name) {
  for (const auto& [k, v] : e.parameters) {
    if (k == name) return v;
  }
  return "<absent>";
}

class LakeBackendWriterTest : public ::testing::Test {
 protected:
  static FakeNamespaceService::Options serviceOptions() {
    FakeNamespaceService::Options o;
    o.buckets = {"ns1", "lake"};
    o.keys = {{"AK", "SK", "", std::nullopt}};
    return o;
  }

  LakeBackendWriterTest() : ns_(serviceOptions()) {}

  void SetUp() override {
    FakeObjectStore::Options o;
    o.dialect = qvo::testing::ObjectDialect::kVos;
    objects_ = std::make_unique<FakeObjectStore>(o);
    objects_->createBucket("data-bucket");
    objects_->createBucket("lake");
    qvo::testing::NamespaceAccessInfo info;
    info.dataEndpoint = objects_->endpoint();
    info.dataUri = "vos://data-bucket/blocks/";
    info.uid = "1000";
    ns_.setAccessInfo(info);
    ns_.putDirectory("ns1", "/d");
    ns_.putDirectory("lake", "/d");
    Settings s = {{"vozedevo.vos.bucket.lake.data.lake.storage.enable", "true"},
                  {"vozedevo.qvo.metrics.level", "0"}};
    for (const std::string word : {"wyke", "vos"}) {
      const std::string p = "vozedevo." + word + ".";
      for (const auto& [k, v] : Settings{{"endpoint", ns_.address(0)},
                                         {"accessKeyId", "AK"},
                                         {"accessKeySecret", "SK"},
                                         {"second.level.domain.enable", "true"},
                                         {"https.enable", "false"},
                                         {"retry.count", "1"},
                                         {"retry.interval.millisecond", "1"},
                                         {"upload.async.enable", "false"},
                                         {"download.async.enable", "false"},
                                         {"data.endpoint", objects_->endpoint()}}) {
        s[p + k] = v;
      }
    }
    runtime_ = backendRuntime(s);
    ns_.clearLog();
  }
  void TearDown() override { runtime_->stop(); }

  // The first `length` bytes of the file, read through the store the runtime hands out.
  std::string readBack(const std::string& url, int64_t length) {
    auto path = std::make_shared<QvfsxPath>(wbStr(url));
    Ctx ctx = std::make_shared<QvoHandleCtx>();
    auto store = runtime_->getBackendService()->getFileStore(ctx, path);
    if (!store) return "<no store>";
    QvfsxFileStore::InputStreamPtr in;
    store->open(ctx, path, in, std::make_shared<OpenOptions>());
    if (!in || !ctx->isOk()) return "<not opened> " + wbMsg(ctx);
    std::string out(static_cast<size_t>(length), '\0');
    in->readFully(ctx, 0, out.data(), length);
    in->close(ctx);
    return out;
  }

  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& e : ns_.log(0)) out.push_back(e.requestType);
    return out;
  }

  FakeNamespaceService ns_;
  std::unique_ptr<FakeObjectStore> objects_;
  std::shared_ptr<QvfsxClientMain> runtime_;
};

// Both kinds of data-lake path: the create carries the context's values, the bytes written in
// order (one positional write at the position) read back as the file, flushes succeed, tell
// follows, and the file is closed at the namespace.
TEST_F(LakeBackendWriterTest, DataLakePathsAreCreatedWithTheContextsValues) {
  struct Case {
    const char* url;
    const char* bucket;
  };
  for (const Case& c : {Case{"wyke://ns1/d/f", "ns1"}, Case{"vos://lake/d/f", "lake"}}) {
    SCOPED_TRACE(c.url);
    ns_.clearLog();
    auto writer = std::make_shared<QvfsxClientHdfsWriter>(runtime_);
    WriteSetup setup;
    setup.url = c.url;
    setup.flags = 1;
    setup.permission = 0640;
    setup.createParent = true;
    Ctx ctx = std::make_shared<QvoHandleCtx>();
    ASSERT_EQ(writer->init(writeContextOf(setup), ctx), 0) << wbCode(ctx) << " " << wbMsg(ctx);
    const auto creates = ns_.logOfType(0, "createFile");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(paramOf(creates[0], "permission"), "416");
    EXPECT_EQ(paramOf(creates[0], "createParent"), "true");
    EXPECT_EQ(paramOf(creates[0], "replication"), "3");
    EXPECT_EQ(paramOf(creates[0], "blockSize"), "134217728");
    EXPECT_TRUE(writer->isFlushEnabled());

    const std::string abc = "abc";
    auto first = writeCall(abc);
    writer->write(first);
    ASSERT_TRUE(succeeded(first));
    const std::string def = "def";
    auto at = writeCall(def, 3);
    writer->randomWrite(at);
    ASSERT_TRUE(succeeded(at));
    auto flush = flushCall();
    writer->flush(flush);
    EXPECT_TRUE(succeeded(flush));
    EXPECT_EQ(writer->tell(ctx), 6);
    auto close = finalizeCall();
    writer->close(close);
    ASSERT_TRUE(succeeded(close));
    EXPECT_EQ(ns_.fileLength(c.bucket, "/d/f"), 6u);
    EXPECT_TRUE(ctx->isOk()) << wbMsg(ctx);
    EXPECT_EQ(readBack(c.url, 6), "abcdef");
  }
}

// A positional write off the stream's position needs a seek; the data-lake stream refuses it (a
// file created without the random-write flag), and the call carries that refusal with nothing
// written; a seek call carries the same refusal; a flush the namespace refuses carries the
// stream's code and message; the caller's handle context stays OK throughout.
TEST_F(LakeBackendWriterTest, FailuresTravelOnTheCalls) {
  auto writer = std::make_shared<QvfsxClientHdfsWriter>(runtime_);
  WriteSetup setup;
  setup.url = "wyke://ns1/d/g";
  Ctx ctx = std::make_shared<QvoHandleCtx>();
  ASSERT_EQ(writer->init(writeContextOf(setup), ctx), 0) << wbCode(ctx) << " " << wbMsg(ctx);
  const std::string abc = "abc";
  auto first = writeCall(abc);
  writer->write(first);
  ASSERT_TRUE(succeeded(first));
  const std::string xy = "XY";
  auto off = writeCall(xy, 1);
  writer->randomWrite(off);
  const Outcome o = outcomeOf(off);
  EXPECT_TRUE(o.completed);
  EXPECT_EQ(o.code, 13005) << o.message;
  EXPECT_EQ(writer->tell(ctx), 3);
  auto seek = seekCall(0);
  writer->seek(seek);
  EXPECT_TRUE(outcomeOf(seek).completed);
  EXPECT_EQ(outcomeOf(seek).code, 13005) << outcomeOf(seek).message;
  auto close = finalizeCall();
  writer->close(close);
  ASSERT_TRUE(succeeded(close));
  EXPECT_EQ(ns_.fileLength("ns1", "/d/g"), 3u);

  auto flushing = std::make_shared<QvfsxClientHdfsWriter>(runtime_);
  setup.url = "wyke://ns1/d/h";
  ASSERT_EQ(flushing->init(writeContextOf(setup), ctx), 0) << wbCode(ctx) << " " << wbMsg(ctx);
  auto more = writeCall(abc);
  flushing->write(more);
  ASSERT_TRUE(succeeded(more));
  ns_.addReplyFaults("fsyncFile", {qvo::testing::NamespaceReplyFault::errCode(2, "fsync refused")});
  auto flush = flushCall();
  flushing->flush(flush);
  EXPECT_TRUE(outcomeOf(flush).completed);
  EXPECT_EQ(outcomeOf(flush).code, 13005);
  EXPECT_NE(outcomeOf(flush).message.find("fsync refused"), std::string::npos) << outcomeOf(flush).message;
  EXPECT_TRUE(ctx->isOk());
  auto closeAfter = finalizeCall();
  flushing->close(closeAfter);
  EXPECT_TRUE(outcomeOf(closeAfter).completed);
}

// An HDFS path gets no store from the registry: init fails with its error and creates nothing.
TEST_F(LakeBackendWriterTest, AnHdfsPathHasNoStore) {
  auto writer = std::make_shared<QvfsxClientHdfsWriter>(runtime_);
  WriteSetup setup;
  setup.url = "hdfs://nn:8020/d/f";
  Ctx ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(writer->init(writeContextOf(setup), ctx), -1);
  EXPECT_EQ(wbCode(ctx), 13006);
  EXPECT_EQ(wbMsg(ctx), "Unknown scheme for initialize QvfsxFileStore.");
  EXPECT_TRUE(writer->isFlushEnabled());
  EXPECT_TRUE(sent().empty());
  auto w = writeCall("x");
  writer->write(w);
  EXPECT_EQ(outcomeOf(w).code, 14001);
}

}  // namespace cachewrite_backend_lake_test
