// The cache store's stream table against the fake cache cluster: a file opened, written, flushed
// and closed through the table's calls is completed at the namespace with the written length and
// reads back through the same table.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cachewrite_open_fixture.h"
#include "ccapi/io/qvfsx_io_operation.h"
#include "ccapi/io/qvfsx_stream_op_calls.h"
#include "core/qvo_io_context.h"
#include "core/vev2_glog.h"
#include "testing/log_capture.h"

namespace stream98_open {

using opencall_fixture::str;

// Drives the stream table end to end against the fixture's fake cluster, from open through write,
// flush, tell and close to a second open that reads the bytes back. The `open` and `close` helpers
// build options, turn them into a call, run it through the store's perform and take the result
// from that call. A successful open yields an I/O context, which the tests wrap in a new handle
// for the later calls on that stream. Requests are counted in the fake namespace, so its request
// log is cleared before the step being counted.
class StreamTableOpenTest : public opencall_fixture::OpenCallSuite {
 protected:
  // Opens `path` through the table's open call; the stream's I/O context, null on failure.
  // `createParentKey` is the per-call key's value ("-": no key), `createParent` the record's.
  std::shared_ptr<QvoIOContext> open(const std::string& path, int32_t flags,
                                     std::shared_ptr<QvfsxStoreHandleCtx>* outCtx = nullptr,
                                     const std::string& createParentKey = "true", bool createParent = false) {
    auto ctx = _world->handle();
    auto o = table.openOptions(ctx);
    o->setPath(str(path));
    o->setFlags(flags);
    o->setCreateParent(createParent);
    if (createParentKey != "-") o->setString(QvfsxOpenOpCall::kCreateParentKey, createParentKey);
    auto call = table.openCall(ctx, o);
    _world->store->perform(ctx, call);
    // Handed out on failure as well, because the error code and message live in the handle while
    // the result is just null.
    if (outCtx != nullptr) *outCtx = ctx;
    return std::dynamic_pointer_cast<QvoOpenCall>(call)->getResult();
  }

  bool close(const std::shared_ptr<QvfsxStoreHandleCtx>& ctx) {
    auto call = table.closeCall(ctx, table.closeOptions(ctx));
    _world->store->perform(ctx, call);
    return call->getResult();
  }

  QvfsxIOOperation table;
};

TEST_F(StreamTableOpenTest, WrittenThroughTheTableCompletesWithItsLengthAndReadsBack) {
  const auto path = _world->local(0, 0, fresh("table"));
  std::shared_ptr<QvfsxStoreHandleCtx> openCtx;
  auto io = open(path, 1, &openCtx);
  ASSERT_NE(io, nullptr) << message(openCtx);
  ASSERT_NE(io->getWriter(), nullptr);
  EXPECT_EQ(io->getReader(), nullptr);
  auto facade = std::dynamic_pointer_cast<QvfsxWriter>(io->getWriter());
  ASSERT_NE(facade, nullptr);
  auto wc = facade->getWriterImpl()->getWriteContext();
  ASSERT_NE(wc->getChecksumInfo(), nullptr) << "an absent checksum key opens with an empty text";
  EXPECT_EQ(*wc->getChecksumInfo(), "");
  // The later stream calls need a handle that carries the opened I/O context; the handle used for
  // the open was made without one.
  auto ctx = _world->handle(io);

  const std::string bytes = "bytes through the stream table";
  auto wo = table.writeOptions(ctx);
  // The options take a raw pointer, so `bytes` has to stay alive and unchanged until the queued
  // write has been waited for.
  wo->setBuf(bytes.data());
  wo->setLength(static_cast<int64_t>(bytes.size()));
  auto write = table.writeCall(ctx, wo);
  std::shared_ptr<QvoCoreTask> seen;
  // Setting a callback makes perform queue the write instead of finishing it first. The count is
  // then read from the task the callback receives, because a queued call runs as a copy.
  write->setCallback([&](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask> t) { seen = t; });
  _world->store->perform(ctx, write);  // queued on the stream
  write->wait(ctx);
  ASSERT_TRUE(ctx->isOk()) << message(ctx);
  EXPECT_EQ(std::dynamic_pointer_cast<QvoWriteCall>(seen)->getResult(), static_cast<int64_t>(bytes.size()));
  auto flush = table.flushCall(ctx, table.flushOptions(ctx));
  _world->store->perform(ctx, flush);
  EXPECT_TRUE(flush->getResult()) << message(ctx);
  auto tell = table.tellCall(ctx, table.tellOptions(ctx));
  _world->store->perform(ctx, tell);
  EXPECT_EQ(tell->getResult(), static_cast<int64_t>(bytes.size()));

  // Drops the requests made by the open, write and flush, so the single 3038 request counted below
  // can only come from the close.
  _world->fake.ns.clearRequests();
  ASSERT_TRUE(close(ctx)) << message(ctx);
  const auto completes = _world->fake.ns.requests(3038);
  ASSERT_EQ(completes.size(), 1u);
  EXPECT_EQ(completes[0].path, path);
  EXPECT_EQ(completes[0].fields.at("length"), std::to_string(bytes.size()));

  std::shared_ptr<QvfsxStoreHandleCtx> readOpenCtx;
  // The first open passed 1 and got a writer; 0x10000 on the now completed path gets a reader.
  auto rio = open(path, 0x10000, &readOpenCtx);
  ASSERT_NE(rio, nullptr) << message(readOpenCtx);
  ASSERT_NE(rio->getReader(), nullptr);
  auto rctx = _world->handle(rio);
  auto length = table.getFileLengthCall(rctx, table.getFileLengthOptions(rctx));
  _world->store->perform(rctx, length);
  EXPECT_EQ(length->getResult(), static_cast<int64_t>(bytes.size()));
  char buf[64] = {};
  auto ro = table.readOptions(rctx);
  ro->setBuf(buf);
  ro->setLength(static_cast<int64_t>(bytes.size()));
  ro->setReadFully(true);
  auto read = table.readCall(rctx, ro);
  _world->store->perform(rctx, read);
  ASSERT_TRUE(rctx->isOk()) << message(rctx);
  EXPECT_EQ(read->getResult(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(std::string(buf, bytes.size()), bytes);
  auto po = table.preadOptions(rctx);
  char part[8] = {};
  po->setBuf(part);
  // Position 6 skips "bytes " and length 7 covers "through". The sequential read has already
  // consumed all 30 bytes, so this also shows that pread goes by its own position and not by the
  // stream's.
  po->setPosition(6);
  po->setLength(7);
  auto pread = table.preadCall(rctx, po);
  _world->store->perform(rctx, pread);
  EXPECT_EQ(pread->getResult(), 7);
  EXPECT_EQ(std::string(part, 7), bytes.substr(6, 7));
  EXPECT_TRUE(close(rctx)) << message(rctx);
}

TEST_F(StreamTableOpenTest, OpenFailuresLeaveNoStream) {
  std::shared_ptr<QvfsxStoreHandleCtx> ctx;
  EXPECT_EQ(open(_world->local(0, 0, fresh("missing")), 0x10000, &ctx), nullptr);
  EXPECT_FALSE(ctx->isOk());
  // `open` puts a new handle into `ctx`, so the 1007 checked next belongs to this path and not to
  // the missing file before it.
  EXPECT_EQ(open("vos://elsewhere/not-cached", 1, &ctx), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 1007) << message(ctx);
}

// Verbosity 2 shows failed opens only; 3 also successful ones, with the flags in decimal.
TEST_F(StreamTableOpenTest, OpenLinesByVerbosity) {
  // The verbosity is process-wide, so the level found here is kept and put back after both blocks.
  const int32_t saved = FLAGS_v.load();
  const auto missing = _world->local(0, 0, fresh("absent"));
  const auto written = _world->local(0, 0, fresh("lines"));
  {
    qvo::testing::LogCapture log;
    FLAGS_v.store(2);
    std::shared_ptr<QvfsxStoreHandleCtx> ctx;
    EXPECT_EQ(open(missing, 0x10000, &ctx), nullptr);
    // Built before the next open, which replaces `ctx` and with it the error code and message of
    // the failed one.
    const std::string failure = "Failed open path " + missing + ", errorCode: " + std::to_string(ctx->getErrCode()) +
                                ", errorMessage: " + message(ctx);
    auto io = open(written, 1, &ctx);
    ASSERT_NE(io, nullptr) << message(ctx);
    // Closing the written file here lets the second block open the same path for reading.
    close(_world->handle(io));
    EXPECT_TRUE(log.contains(failure)) << log.text();
    EXPECT_FALSE(log.contains("Successfully open path ")) << log.text();
  }
  {
    qvo::testing::LogCapture log;
    FLAGS_v.store(3);
    std::shared_ptr<QvfsxStoreHandleCtx> ctx;
    auto io = open(written, 0x10000, &ctx);
    ASSERT_NE(io, nullptr) << message(ctx);
    close(_world->handle(io));
    // 0x10000 is 65536 in decimal. The expected text stops after "dur " because the measured time
    // differs from run to run.
    EXPECT_TRUE(log.contains("Successfully open path " + written + " flag 65536 dur ")) << log.text();
  }
  FLAGS_v.store(saved);
}

// The per-call key replaces the record's create-parent flag; a malformed value reads as false.
TEST_F(StreamTableOpenTest, CreateParentKeyBeatsTheRecord) {
  struct Case {
    const char* key;
    bool record;
    const char* sent;
  };
  for (const Case& c : {Case{"true", false, "1"}, Case{"false", true, "0"}, Case{"maybe", true, "0"},
                        Case{"-", true, "1"}, Case{"-", false, "0"}}) {
    SCOPED_TRACE(std::string(c.key) + (c.record ? " over true" : " over false"));
    _world->fake.ns.clearRequests();
    std::shared_ptr<QvfsxStoreHandleCtx> ctx;
    // A fresh path and a cleared request log per case leave exactly one 3001 request to look at,
    // whichever value was sent.
    auto io = open(_world->local(0, 0, fresh("parent")), 1, &ctx, c.key, c.record);
    const auto creates = _world->fake.ns.requests(3001);
    ASSERT_EQ(creates.size(), 1u) << message(ctx);
    // A false flag is the wire's default and may be left out.
    const auto field = creates[0].fields.find("createParent");
    EXPECT_EQ(field != creates[0].fields.end() ? field->second : "0", c.sent);
    // The flag is checked on the request itself, so a case counts even if its open failed; only a
    // stream that exists is closed.
    if (io != nullptr) {
      auto closing = _world->handle(io);
      close(closing);
    }
  }
}

}  // namespace stream98_open
