// The backend writers against a recording file store the runtime hands out for every path: what
// each forwarded operation hands the stream, that a stream failure reaches the call with exactly
// the stream's code and message and never the caller's context, and the object writer's refusal
// of a stream that is not an object stream.
#include <gtest/gtest.h>

#include <functional>

#include "cachewrite_backend_fixture.h"
#include "cachewrite_backend_recording.h"
#include "client/qvfsx_client_backend_service.h"
#include "readwrite/qvfsx_client_hdfs_writer.h"
#include "readwrite/qvfsx_client_object_writer.h"

namespace cachewrite_backend_record_test {

using namespace cachewrite_backend;

class RecordedBackendWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = backendRuntime({});
    store_ = std::make_shared<RecordingStore>();
    runtime_->getBackendService()->setFileStoreForTests(store_);
  }
  void TearDown() override { runtime_->stop(); }

  std::shared_ptr<QvfsxClientHdfsWriter> hdfsWriter() {
    auto writer = std::make_shared<QvfsxClientHdfsWriter>(runtime_);
    WriteSetup setup;
    setup.url = "wyke://ns1/d/f";
    Ctx ctx = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(writer->init(writeContextOf(setup), ctx), 0) << wbCode(ctx) << " " << wbMsg(ctx);
    return writer;
  }

  std::shared_ptr<QvfsxClientMain> runtime_;
  std::shared_ptr<RecordingStore> store_;
};

// One row per forwarded operation: on success the stream sees the call's data, offset or
// position; on a stream failure the call carries the stream's code and message unchanged.
TEST_F(RecordedBackendWriterTest, ForwardedOperationsAndTheirFailures) {
  const std::string data = "hello";
  struct Row {
    const char* op;  // the stream operation that may fail
    std::function<std::shared_ptr<QvfsxInProcessCall>(QvfsxClientHdfsWriter&)> run;
    const char* recorded;
  };
  const Row rows[] = {
      {"write",
       [&](QvfsxClientHdfsWriter& w) {
         auto c = writeCall(data);
         w.write(c);
         return c;
       },
       "write 5"},
      {"pwrite",
       [&](QvfsxClientHdfsWriter& w) {
         auto c = writeCall(data, 42);
         w.randomWrite(c);
         return c;
       },
       "pwrite 42 5"},
      {"seek",
       [](QvfsxClientHdfsWriter& w) {
         auto c = seekCall(17);
         w.seek(c);
         return c;
       },
       "seek 17"},
      {"flush",
       [](QvfsxClientHdfsWriter& w) {
         auto c = flushCall();
         w.flush(c);
         return c;
       },
       "flush"},
      {"close",
       [](QvfsxClientHdfsWriter& w) {
         auto c = finalizeCall();
         w.close(c);
         return c;
       },
       "close"},
  };
  for (const auto& row : rows) {
    for (bool fail : {false, true}) {
      SCOPED_TRACE(std::string(row.op) + (fail ? " failing" : ""));
      store_->failingNext.clear();
      if (fail) store_->failingNext[row.op] = {13005, std::string("stream says no to ") + row.op};
      auto writer = hdfsWriter();
      auto call = row.run(*writer);
      const Outcome o = outcomeOf(call);
      EXPECT_TRUE(o.completed);
      ASSERT_FALSE(store_->stream->ops.empty());
      EXPECT_EQ(store_->stream->ops.back(), row.recorded);
      if (fail) {
        EXPECT_EQ(o.code, 13005);
        EXPECT_EQ(o.message, std::string("stream says no to ") + row.op);
      } else {
        EXPECT_EQ(o.code, 0) << o.message;
      }
    }
  }
}

// tell reports in the caller's context; a failed one there with the stream's status.
TEST_F(RecordedBackendWriterTest, TellReportsInTheCallersContext) {
  auto writer = hdfsWriter();
  const std::string data = "abc";
  auto w = writeCall(data);
  writer->write(w);
  Ctx ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(writer->tell(ctx), 3);
  EXPECT_TRUE(ctx->isOk());
  store_->stream->failing["tell"] = {13005, "no position"};
  EXPECT_EQ(writer->tell(ctx), -1);
  EXPECT_EQ(wbCode(ctx), 13005);
  EXPECT_EQ(wbMsg(ctx), "no position");
  EXPECT_EQ(store_->createdPaths, std::vector<std::string>{"wyke://ns1/d/f"});
}

// The object writer refuses a stream of another kind (13005) without closing it and keeps none;
// a refused create leaves the store's status; neither writer keeps a stream afterwards.
TEST_F(RecordedBackendWriterTest, ObjectWriterNeedsAnObjectStream) {
  auto writer = std::make_shared<QvfsxClientObjectWriter>(runtime_);
  WriteSetup setup;
  setup.url = "vos://bkt/k";
  Ctx ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(writer->init(writeContextOf(setup), ctx), -1);
  EXPECT_EQ(wbCode(ctx), 13005);
  EXPECT_EQ(wbMsg(ctx), "Not object output stream created");
  ASSERT_NE(store_->stream, nullptr);
  EXPECT_TRUE(store_->stream->ops.empty()) << "the created stream is dropped unclosed";
  EXPECT_FALSE(writer->isFlushEnabled());
  const std::string data = "x";
  auto w = writeCall(data);
  writer->write(w);
  EXPECT_EQ(outcomeOf(w).code, 14001);
  EXPECT_TRUE(store_->stream->ops.empty());

  store_->createFailure = {14111, "already exists"};
  auto refused = std::make_shared<QvfsxClientHdfsWriter>(runtime_);
  setup.url = "wyke://ns1/d/exists";
  ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(refused->init(writeContextOf(setup), ctx), -1);
  EXPECT_EQ(wbCode(ctx), 14111);
  EXPECT_EQ(wbMsg(ctx), "already exists");
  auto f = flushCall();
  refused->flush(f);
  EXPECT_EQ(outcomeOf(f).code, 14001);
}

}  // namespace cachewrite_backend_record_test
