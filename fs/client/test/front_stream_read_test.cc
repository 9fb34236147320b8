// Reading streams of the file-system store through the C interface: files laid out on the fake
// namespace service with their block objects on the fake object store are opened, read
// sequentially, by position and by ranges, sought in, measured and closed.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "ccapi/io/qvfs_io_context.h"
#include "core/qvo_io_operation.h"
#include "front_stream_fixture.h"

namespace nsfront {
namespace {

// Files of several sizes and block layouts read whole with reads of an odd size: every byte
// arrives, the end of the file reads -1 with no status, length and position agree.
TEST_F(FrontReadFixture, ReadsWholeFilesByteForByte) {
  const std::vector<std::vector<uint64_t>> layouts = {{}, {1}, {511}, {513}, {1024, 1023}, {1024, 1024, 1}};
  for (size_t n = 0; n < layouts.size(); ++n) {
    SCOPED_TRACE("layout " + std::to_string(n));
    const std::string path = "/d/file" + std::to_string(n);
    const std::string data = putFile(path, layouts[n]);
    qvo_handle_ctx_t h = open(path);
    ASSERT_NE(h, nullptr) << message();
    EXPECT_EQ(qvo_getFileLength(h, nullptr), static_cast<int64_t>(data.size()));
    std::string got;
    char buffer[100];
    int64_t count = 0;
    for (int guard = 0; guard < 1000 && (count = qvo_read(h, buffer, sizeof(buffer), nullptr)) > 0; ++guard) {
      got.append(buffer, static_cast<size_t>(count));
    }
    EXPECT_EQ(count, -1);
    EXPECT_EQ(code(h), 0) << text(h);
    EXPECT_EQ(got, data);
    EXPECT_EQ(qvo_tell(h, nullptr), static_cast<int64_t>(data.size()));
    EXPECT_TRUE(qvo_close(h, nullptr)) << text(h);
  }
}

// Read-fully hands back exactly the length asked for; a read-fully past the end fails and
// hands back -1.
TEST_F(FrontReadFixture, ReadFullyIsAllOrNothing) {
  const std::string data = putFile("/d/full", {1024, 500});
  qvo_handle_ctx_t h = open("/d/full");
  ASSERT_NE(h, nullptr) << message();
  std::string buffer(1200, '\0');
  EXPECT_EQ(qvo_readFully(h, buffer.data(), 1200, nullptr), 1200);
  EXPECT_EQ(buffer, data.substr(0, 1200));
  EXPECT_EQ(qvo_readFully(h, buffer.data(), 1000, nullptr), -1);
  EXPECT_NE(code(h), 0);
}

// Positional reads leave the sequential position alone; vectored reads fill every buffer.
TEST_F(FrontReadFixture, PositionalAndVectoredReads) {
  const std::string data = putFile("/d/pos", {1024, 1024, 300});
  qvo_handle_ctx_t h = open("/d/pos");
  ASSERT_NE(h, nullptr) << message();
  char head[10];
  ASSERT_EQ(qvo_read(h, head, 10, nullptr), 10);
  // At and past the end a positional read answers -1 without a failure; a negative position is refused.
  struct Case {
    int64_t position, length, expect;
    int code;
  };
  for (const Case& c : std::vector<Case>{{0, 100, 100, 0},
                                         {1000, 100, 100, 0},
                                         {2000, 348, 348, 0},
                                         {2300, 100, 48, 0},
                                         {2348, 10, -1, 0},
                                         {5000, 10, -1, 0},
                                         {-1, 10, -1, 4120}}) {
    SCOPED_TRACE(std::to_string(c.position) + "+" + std::to_string(c.length));
    std::string buffer(static_cast<size_t>(c.length), '\0');
    EXPECT_EQ(qvo_pread(h, buffer.data(), c.length, c.position, nullptr), c.expect);
    EXPECT_EQ(code(h), c.code) << text(h);
    if (c.expect > 0) {
      EXPECT_EQ(buffer.substr(0, c.expect), data.substr(c.position, c.expect));
    }
  }
  EXPECT_EQ(qvo_tell(h, nullptr), 10);

  std::string a(50, '\0'), b(1100, '\0'), c(7, '\0');
  qvo_file_buffers_t buffers = qvo_createFileBuffers();
  qvo_longs_t lengths = qvo_createLongs();
  qvo_longs_t offsets = qvo_createLongs();
  for (auto [buf, len, off] : {std::tuple{&b, 1100, 900}, std::tuple{&a, 50, 0}, std::tuple{&c, 7, 2341}}) {
    qvo_appendFileBuffer(buffers, buf->data());
    qvo_appendLong(lengths, len);
    qvo_appendLong(offsets, off);
  }
  EXPECT_EQ(qvo_preadv(h, buffers, lengths, offsets, nullptr), 1157);
  EXPECT_EQ(code(h), 0) << text(h);
  EXPECT_EQ(a, data.substr(0, 50));
  EXPECT_EQ(b, data.substr(900, 1100));
  EXPECT_EQ(c, data.substr(2341, 7));
  qvo_freeFileBuffers(buffers);
  qvo_freeLongs(lengths);
  qvo_freeLongs(offsets);
}

// Seek moves the sequential read; tell follows it; a seek the stream refuses answers -1.
TEST_F(FrontReadFixture, SeekAndTell) {
  const std::string data = putFile("/d/seek", {1024, 1024});
  qvo_handle_ctx_t h = open("/d/seek");
  ASSERT_NE(h, nullptr) << message();
  for (int64_t at : {1500, 3, 1024, 0, 2047}) {
    SCOPED_TRACE(at);
    EXPECT_EQ(qvo_seek(h, at, nullptr), at);
    EXPECT_EQ(qvo_tell(h, nullptr), at);
    char buffer[1] = {0};
    EXPECT_EQ(qvo_read(h, buffer, 1, nullptr), 1);
    EXPECT_EQ(buffer[0], data[static_cast<size_t>(at)]);
    EXPECT_EQ(qvo_tell(h, nullptr), at + 1);
  }
  EXPECT_EQ(qvo_seek(h, -1, nullptr), -1);
  EXPECT_NE(code(h), 0);
}

// A read of a negative length is refused by the stream with 4120.
TEST_F(FrontReadFixture, NegativeLengthIsRefused) {
  putFile("/d/neg", {100});
  qvo_handle_ctx_t h = open("/d/neg");
  ASSERT_NE(h, nullptr) << message();
  char buffer[1];
  qvo_read(h, buffer, -1, nullptr);
  EXPECT_EQ(code(h), 4120) << text(h);
}

// A file reached through a linked parent opens after one link resolution in the reading mode.
TEST_F(FrontReadFixture, OpensThroughALinkedParent) {
  const std::string data = putFile("/d/linked", {300});
  qvo_handle_ctx_t h = open("/ln/linked");
  ASSERT_NE(h, nullptr) << message();
  std::string buffer(300, '\0');
  EXPECT_EQ(qvo_readFully(h, buffer.data(), 300, nullptr), 300) << text(h);
  EXPECT_EQ(buffer, data);
  // The link is reported, every component is looked up (the last one too), the open is sent again;
  // the first block read fetches the data credentials of the namespace's account.
  EXPECT_EQ(sent(), (Requests{"getBlockLocations /ln/linked", "getFileLinkInfo /ln", "getFileLinkInfo /d",
                              "getFileLinkInfo /d/linked", "getBlockLocations /d/linked",
                              "GatewayGetAssumeRoleToken"}));
}

// Opens that give no stream: the flags out of range, a missing file.
TEST_F(FrontReadFixture, OpenFailures) {
  putFile("/d/there", {10});
  struct Case {
    std::string path;
    int flags;
    int code;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {"/d/there", 0, 4001, "open flags not supported"},
           {"/d/there", 262143, 4001, "open flags not supported"},
           {"/d/there", -1, 4001, "open flags not supported"},
       }) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.flags));
    EXPECT_EQ(open(c.path, c.flags), nullptr);
    EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), c.code);
    EXPECT_EQ(message(), c.text);
  }
  EXPECT_EQ(open("/d/missing"), nullptr);
  EXPECT_NE(qvo_getHandleCtxErrorCode(ctx), 0);
  EXPECT_EQ(message().rfind("open reader failed, internal error:", 0), 0u) << message();
  // Accepted: a read bit wins over write bits; the highest accepted value opens for reading too.
  for (int flags : {0x10001, 262142}) {
    SCOPED_TRACE(flags);
    qvo_handle_ctx_t h = open("/d/there", flags);
    ASSERT_NE(h, nullptr) << message();
    EXPECT_EQ(qvo_getFileLength(h, nullptr), 10);
  }
}

// Flags naming neither reading nor writing give a stream with neither: reads yield 0, the length
// and the position -1, seek the position asked for, close true, all without a status.
TEST_F(FrontReadFixture, StreamWithNeitherReaderNorWriter) {
  qvo_handle_ctx_t h = open("/d/f", 0x8);
  ASSERT_NE(h, nullptr) << message();
  char buffer[4];
  EXPECT_EQ(qvo_read(h, buffer, 4, nullptr), 0);
  EXPECT_EQ(qvo_pread(h, buffer, 4, 0, nullptr), 0);
  EXPECT_EQ(qvo_getFileLength(h, nullptr), -1);
  EXPECT_EQ(qvo_tell(h, nullptr), -1);
  EXPECT_EQ(qvo_seek(h, 7, nullptr), 7);
  EXPECT_TRUE(qvo_close(h, nullptr));
  EXPECT_EQ(code(h), 0) << text(h);
}

// After close the stream answers every read with a failure, never with data or end of file.
TEST_F(FrontReadFixture, ReadingAfterCloseFails) {
  putFile("/d/closed", {100});
  qvo_handle_ctx_t h = open("/d/closed");
  ASSERT_NE(h, nullptr) << message();
  ASSERT_TRUE(qvo_close(h, nullptr)) << text(h);
  char buffer[10];
  qvo_read(h, buffer, 10, nullptr);
  EXPECT_NE(code(h), 0);
  handles.push_back(qvo_createHandleCtx2(store, streams.back()));
  qvo_handle_ctx_t fresh = handles.back();
  EXPECT_LE(qvo_pread(fresh, buffer, 10, 0, nullptr), 0);
  EXPECT_NE(code(fresh), 0);
}

// The stream id: the caller's QVO_OPEN_OPTS_READ_WRITE_UUID unchanged, else a new one per open;
// close keeps it.
TEST_F(FrontReadFixture, StreamIdIsTheCallersOrFresh) {
  putFile("/d/id", {10});
  auto direct = directStore();
  auto io = std::dynamic_pointer_cast<QvoIOOperation>(direct->getStoreOperation(2));
  ASSERT_NE(io, nullptr);
  auto openWith = [&](const std::string* id) -> std::shared_ptr<QvoIOContext> {
    auto c = direct->createStoreHandleCtx(nullptr);
    auto o = io->openOptions(c);
    o->setPath(str("wyke://ns1/d/id"));
    o->setFlags(QVO_OPEN_READ_ONLY);
    if (id != nullptr) o->setString("QVO_OPEN_OPTS_READ_WRITE_UUID", *id);
    auto call = io->openCall(c, o);
    call->execute(c);
    EXPECT_TRUE(c->isOk()) << QvoStrUtil::toStrAllowingEmtpy(c->getErrMsg());
    return call->getResult();
  };
  const std::string mine = "stream-7";
  auto given = openWith(&mine);
  ASSERT_NE(std::dynamic_pointer_cast<QvfsIOContext>(given), nullptr);
  EXPECT_EQ(QvoStrUtil::toStrAllowingEmtpy(given->getUUID()), mine);
  auto a = openWith(nullptr);
  auto b = openWith(nullptr);
  ASSERT_TRUE(a != nullptr && b != nullptr);
  EXPECT_FALSE(QvoStrUtil::isEmpty(a->getUUID()));
  EXPECT_NE(*a->getUUID(), *b->getUUID());
  auto c = direct->createStoreHandleCtx(given);
  auto close = io->closeCall(c, io->closeOptions(c));
  close->execute(c);
  EXPECT_TRUE(close->getResult());
  EXPECT_EQ(QvoStrUtil::toStrAllowingEmtpy(given->getUUID()), mine);
}

// Asynchronous read, seek, tell, length and close of one stream run in submission order, each
// callback with its own result; waiting for the close returns after all of them ran.
TEST_F(FrontReadFixture, AsynchronousCallsRunInSubmissionOrder) {
  const std::string data = putFile("/d/async", {1024, 100});
  qvo_handle_ctx_t h = open("/d/async");
  ASSERT_NE(h, nullptr) << message();
  StreamCallbacks callbacks;
  qvo_options_t withInt = callbacks.withInt;
  qvo_options_t withBool = callbacks.withBool;
  std::string first(100, '\0'), second(30, '\0');
  std::vector<qvo_operation_call_t> calls = {
      qvo_readAsync(h, first.data(), 100, withInt), qvo_seekAsync(h, 1000, withInt),
      qvo_tellAsync(h, withInt),                     qvo_readFullyAsync(h, second.data(), 30, withInt),
      qvo_getFileLengthAsync(h, withInt),           qvo_closeAsync(h, withBool)};
  for (auto* call : calls) {
    ASSERT_NE(call, nullptr) << text(h);
    qvo_perform(h, call);
  }
  qvo_wait(h, calls.back());
  EXPECT_EQ(code(h), 0) << text(h);
  const std::vector<std::pair<int64_t, int>> expected = {{100, 0}, {1000, 0}, {1000, 0}, {30, 0}, {1124, 0}, {1, 0}};
  EXPECT_EQ(callbacks.results(), expected);
  EXPECT_EQ(first, data.substr(0, 100));
  EXPECT_EQ(second, data.substr(1000, 30));
  // After close the queue takes nothing.
  callbacks.expectRefusedAfterClose(h, qvo_readAsync(h, first.data(), 10, withInt));
  for (auto* call : calls) qvo_freeOperationCall(call);
}

}  // namespace
}  // namespace nsfront
