// Writing streams of the file-system store through the C interface: files created, appended to
// and overwritten on the fake namespace service, their blocks stored on the fake object store,
// then read back through a reading stream of the same store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ccapi/io/qvfs_io_context.h"
#include "core/qvo_io_calls.h"
#include "core/qvo_io_operation.h"
#include "front_stream_fixture.h"

namespace nsfront {
namespace {

constexpr int64_t kMiB = 1 << 20;

// Sizes around the bytes of a checksum chunk, the block size and the 8 MiB staging part, written
// in odd pieces (with a flush, later blocks are composed blocks cut at the block size) and read
// back with checksum verification on.
struct RoundTrip {
  const char* name;
  int64_t size;
  int64_t blockSize;  // 0: the default
  std::optional<int64_t> flushAt;
};

class FrontWriteRoundTrip : public FrontWriteFixture, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(FrontWriteRoundTrip, ReadsBackByteForByte) {
  const RoundTrip& c = GetParam();
  const std::string data = patternBytes(static_cast<size_t>(c.size));
  Settings keys;
  if (c.blockSize > 0) keys["QVO_CREATE_OPTS_BLOCKSIZE"] = std::to_string(c.blockSize);
  writeFile("/d/out", kWriteCreate, data, 65537, keys, c.flushAt);
  EXPECT_EQ(ns.fileLength(kBucket, "/d/out"), static_cast<uint64_t>(c.size));
  EXPECT_EQ(ns.leaseHolder(kBucket, "/d/out"), "") << "file left open";
  const std::string got = readBack("/d/out");
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data) << "bytes differ";
  if (c.flushAt && c.blockSize > 0) {
    // Before the flush one plain block; after it blocks of at most the block size.
    const auto blocks = ns.blocks(kBucket, "/d/out");
    ASSERT_GE(blocks.size(), 1u);
    for (size_t i = 1; i < blocks.size(); ++i) {
      EXPECT_LE(blocks[i].numBytes, static_cast<uint64_t>(c.blockSize));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FrontWriteRoundTrip,
    ::testing::Values(RoundTrip{"Empty", 0, 0, std::nullopt}, RoundTrip{"OneByte", 1, 0, std::nullopt},
                      RoundTrip{"ChunkMinusOne", 511, 0, std::nullopt}, RoundTrip{"ChunkPlusOne", 513, 0, std::nullopt},
                      RoundTrip{"BlockMinusOne", kMiB - 1, kMiB, std::int64_t{1000}},
                      RoundTrip{"Block", kMiB, kMiB, std::int64_t{1000}},
                      RoundTrip{"BlockPlusOne", kMiB + 1, kMiB, std::int64_t{1000}},
                      RoundTrip{"SeveralBlocks", 3 * kMiB + 5, kMiB, std::int64_t{1000}},
                      RoundTrip{"SeveralBlocksUnflushed", 3 * kMiB + 5, kMiB, std::nullopt},
                      RoundTrip{"PartMinusOne", 8 * kMiB - 1, 0, std::nullopt},
                      RoundTrip{"PartPlusOne", 8 * kMiB + 1, 0, std::nullopt}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// One path opened again and again: create refuses an existing file, overwrite replaces it, append
// continues it (creating it when missing with the create bit); a refused open leaves the bytes.
TEST_F(FrontWriteFixture, CreateAppendAndOverwrite) {
  struct Step {
    const char* what;
    std::string path;
    int flags;
    std::string bytes;
    bool opens;
    std::string after;  // the file's bytes afterwards
  };
  const std::string big = patternBytes(3000);
  for (const Step& s : std::vector<Step>{
           {"create", "/d/w", kWriteCreate, "hello", true, "hello"},
           {"append", "/d/w", kWriteAppend, " world", true, "hello world"},
           {"append again", "/d/w", kWriteAppend, big, true, "hello world" + big},
           {"create over existing", "/d/w", kWriteCreate, "x", false, "hello world" + big},
           {"overwrite", "/d/w", kWriteOverwrite, "new", true, "new"},
           {"overwrite with nothing", "/d/w", kWriteOverwrite, "", true, ""},
           {"append to empty", "/d/w", kWriteAppend, "tail", true, "tail"},
           {"append without create, missing", "/d/absent", QVO_OPEN_APPEND, "x", false, ""},
           {"append with create, missing", "/d/made", kWriteAppend, "made", true, "made"},
           {"create, missing parent", "/d/no/w", kWriteCreate, "x", false, ""},
       }) {
    SCOPED_TRACE(s.what);
    if (s.opens) {
      writeFile(s.path, s.flags, s.bytes);
      EXPECT_EQ(readBack(s.path), s.after);
    } else {
      EXPECT_EQ(openWith(s.path, s.flags), nullptr);
      EXPECT_NE(qvo_getHandleCtxErrorCode(ctx), 0);
      EXPECT_EQ(message().rfind("open writer failed, internal error:", 0), 0u) << message();
      if (ns.exists(kBucket, s.path)) {
        EXPECT_EQ(readBack(s.path), s.after);
      } else {
        EXPECT_EQ(s.after, "");
      }
    }
  }
  EXPECT_FALSE(ns.exists(kBucket, "/d/absent"));
  EXPECT_FALSE(ns.exists(kBucket, "/d/no"));
  // A path of another namespace is refused before the file is created anywhere.
  ns.clearLog();
  EXPECT_EQ(qvo_open(ctx, "wyke://ns2/d/w", kWriteOverwrite, 0644, nullptr), nullptr);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 4131) << message();
  EXPECT_TRUE(ns.logOfType(0, "createFile").empty());
  EXPECT_EQ(readBack("/d/w"), "tail");
}

// The per-call create keys reach the create request: malformed texts give block size 134217728,
// replication 1 and create-parent true; well-formed ones are taken as they are.
TEST_F(FrontWriteFixture, CreateKeysAndTheirDefaults) {
  struct Case {
    const char* what;
    Settings keys;
    std::string blockSize, replication, createParent;
    bool opens;
  };
  int n = 0;
  for (const Case& c : std::vector<Case>{
           {"none", {}, "134217728", "1", "false", false},
           {"malformed",
            {{"QVO_CREATE_OPTS_BLOCKSIZE", "big"},
             {"QVO_CREATE_OPTS_REPLICATION", "three"},
             {"QVO_CREATE_OPTS_IS_CREATE_PARENT", "maybe"}},
            "134217728",
            "1",
            "true",
            true},
           {"given",
            {{"QVO_CREATE_OPTS_BLOCKSIZE", "1048576"},
             {"QVO_CREATE_OPTS_REPLICATION", "3"},
             {"QVO_CREATE_OPTS_IS_CREATE_PARENT", "true"}},
            "1048576",
            "3",
            "true",
            true},
           {"parent refused", {{"QVO_CREATE_OPTS_IS_CREATE_PARENT", "false"}}, "134217728", "1", "false", false},
       }) {
    SCOPED_TRACE(c.what);
    const std::string path = "/d/p" + std::to_string(n++) + "/w";
    ns.clearLog();
    qvo_handle_ctx_t w = openWith(path, kWriteCreate, c.keys);
    EXPECT_EQ(w != nullptr, c.opens) << message();
    auto p = lastParameters("createFile");
    EXPECT_EQ(p["blockSize"], c.blockSize);
    EXPECT_EQ(p["replication"], c.replication);
    EXPECT_EQ(p["createParent"], c.createParent);
    if (w != nullptr) {
      EXPECT_TRUE(qvo_close(w, nullptr)) << text(w);
    }
  }
}

// Every stream call by stream kind, in order on one stream each: a call the stream cannot serve
// yields its "nothing done" value with no status; a writer refuses seeking without random writes.
TEST_F(FrontWriteFixture, StreamCallsByKind) {
  const std::string data = putFile("/d/r", {100});
  using Call = std::function<int64_t(qvo_handle_ctx_t)>;
  char buf[16] = {0};
  const Call read = [&](qvo_handle_ctx_t h) { return qvo_read(h, buf, 4, nullptr); };
  const Call readFully = [&](qvo_handle_ctx_t h) { return qvo_readFully(h, buf, 4, nullptr); };
  const Call pread = [&](qvo_handle_ctx_t h) { return qvo_pread(h, buf, 4, 10, nullptr); };
  const Call preadv = [&](qvo_handle_ctx_t h) {
    qvo_file_buffers_t b = qvo_createFileBuffers();
    qvo_longs_t l = qvo_createLongs();
    qvo_longs_t o = qvo_createLongs();
    qvo_appendFileBuffer(b, buf);
    qvo_appendLong(l, 4);
    qvo_appendLong(o, 20);
    const int64_t r = qvo_preadv(h, b, l, o, nullptr);
    qvo_freeFileBuffers(b);
    qvo_freeLongs(l);
    qvo_freeLongs(o);
    return r;
  };
  const Call write = [](qvo_handle_ctx_t h) { return qvo_write(h, "abcdefgh", 8, nullptr); };
  const Call seek = [](qvo_handle_ctx_t h) { return qvo_seek(h, 3, nullptr); };
  const Call tell = [](qvo_handle_ctx_t h) { return qvo_tell(h, nullptr); };
  const Call flush = [](qvo_handle_ctx_t h) { return qvo_flush(h, nullptr) ? 1 : 0; };
  const Call length = [](qvo_handle_ctx_t h) { return qvo_getFileLength(h, nullptr); };
  const Call close = [](qvo_handle_ctx_t h) { return qvo_close(h, nullptr) ? 1 : 0; };
  struct Row {
    const char* name;
    Call call;
    int64_t result;
    bool failed;
  };
  struct Kind {
    const char* name;
    std::string path;
    int flags;
    std::vector<Row> rows;
  };
  const std::vector<Kind> kinds = {
      {"read",
       "/d/r",
       QVO_OPEN_READ_ONLY,
       {{"read", read, 4, false},
        {"readFully", readFully, 4, false},
        {"pread", pread, 4, false},
        {"preadv", preadv, 4, false},
        {"write", write, 0, false},
        {"flush", flush, 0, false},
        {"seek", seek, 3, false},
        {"tell", tell, 3, false},
        {"length", length, 100, false},
        {"close", close, 1, false}}},
      {"write",
       "/d/new",
       kWriteCreate,
       {{"read", read, 0, false},
        {"readFully", readFully, 0, false},
        {"pread", pread, 0, false},
        {"preadv", preadv, 0, false},
        {"write", write, 8, false},
        {"write", write, 8, false},
        {"tell", tell, 16, false},
        {"seek", seek, -1, true},
        {"flush", flush, 1, false},
        {"length", length, -1, false},
        {"close", close, 1, false}}},
      {"neither",
       "/d/r",
       0x8,
       {{"read", read, 0, false},
        {"pread", pread, 0, false},
        {"write", write, 0, false},
        {"flush", flush, 0, false},
        {"seek", seek, 3, false},
        {"tell", tell, -1, false},
        {"length", length, -1, false},
        {"close", close, 1, false}}},
  };
  for (const Kind& kind : kinds) {
    qvo_handle_ctx_t h = openWith(kind.path, kind.flags);
    ASSERT_NE(h, nullptr) << kind.name << ": " << message();
    for (const Row& row : kind.rows) {
      SCOPED_TRACE(std::string(kind.name) + " " + row.name);
      EXPECT_EQ(row.call(h), row.result);
      if (row.failed) {
        EXPECT_NE(code(h), 0);
      } else {
        EXPECT_EQ(code(h), 0) << text(h);
      }
    }
  }
  EXPECT_EQ(readBack("/d/new"), "abcdefghabcdefgh");
  EXPECT_EQ(readBack("/d/r"), data);
}

// A write of a negative length is refused with 4120 and yields -1; the stream still takes bytes.
TEST_F(FrontWriteFixture, NegativeWriteLengthIsRefused) {
  qvo_handle_ctx_t w = openWith("/d/neg", kWriteCreate);
  ASSERT_NE(w, nullptr) << message();
  EXPECT_EQ(qvo_write(w, "x", -1, nullptr), -1);
  EXPECT_EQ(code(w), 4120) << text(w);
  EXPECT_EQ(qvo_write(w, "ok", 2, nullptr), 2) << text(w);
  EXPECT_TRUE(qvo_close(w, nullptr)) << text(w);
  EXPECT_EQ(readBack("/d/neg"), "ok");
}

// After close a writer takes nothing: a write fails and yields -1, a second close fails too, and
// the file stays as closed.
TEST_F(FrontWriteFixture, WritingAfterCloseFails) {
  qvo_handle_ctx_t w = openWith("/d/closed", kWriteCreate);
  ASSERT_NE(w, nullptr) << message();
  ASSERT_EQ(qvo_write(w, "abc", 3, nullptr), 3);
  ASSERT_TRUE(qvo_close(w, nullptr)) << text(w);
  EXPECT_EQ(qvo_write(w, "def", 3, nullptr), -1);
  EXPECT_NE(code(w), 0);
  EXPECT_FALSE(qvo_flush(w, nullptr));
  EXPECT_NE(code(w), 0);
  EXPECT_EQ(readBack("/d/closed"), "abc");
}

// An open for writing through a linked parent resolves the path (the last component may be
// missing, or any component with create-parent) and creates the file once at the link's target;
// without create-parent a missing middle component ends the open after the resolution. A path of
// another scheme or namespace is refused with 4131 before anything is sent.
TEST_F(FrontWriteFixture, OpensForWritingThroughALinkedParent) {
  auto direct = directStore();
  auto io = std::dynamic_pointer_cast<QvoIOOperation>(direct->getStoreOperation(2));
  ASSERT_NE(io, nullptr);
  struct Case {
    const char* what;
    std::string path;
    bool createParent;
    bool opens;
    Requests requests;
  };
  for (const Case& c : std::vector<Case>{
           {"last missing",
            "/ln/new",
            false,
            true,
            {"createFile /ln/new", "getFileLinkInfo /ln", "getFileLinkInfo /d", "getFileLinkInfo /d/new",
             "createFile /d/new"}},
           {"parent missing, create-parent",
            "/ln/sub/new",
            true,
            true,
            {"createFile /ln/sub/new", "getFileLinkInfo /ln", "getFileLinkInfo /d", "getFileLinkInfo /d/sub",
             "getFileLinkInfo /d/sub/new", "createFile /d/sub/new"}},
           {"parent missing",
            "/ln/sub2/new",
            false,
            false,
            {"createFile /ln/sub2/new", "getFileLinkInfo /ln", "getFileLinkInfo /d", "getFileLinkInfo /d/sub2"}},
           {"another scheme", "vos://ns1/d/vos", true, false, {}},
           {"another namespace", "wyke://ns2/d/other", true, false, {}},
       }) {
    SCOPED_TRACE(c.what);
    ns.clearLog();
    auto h = direct->createStoreHandleCtx(nullptr);
    auto o = io->openOptions(h);
    o->setPath(str(c.path.find("://") == std::string::npos ? "wyke://ns1" + c.path : c.path));
    o->setFlags(kWriteCreate);
    o->setCreateParent(c.createParent);
    auto call = io->openCall(h, o);
    call->execute(h);
    EXPECT_EQ(h->isOk(), c.opens) << QvoStrUtil::toStrAllowingEmtpy(h->getErrMsg());
    if (c.requests.empty()) {
      EXPECT_EQ(h->getErrCode(), 4131) << QvoStrUtil::toStrAllowingEmtpy(h->getErrMsg());
    }
    Requests got = sent();
    // Lease renewals run on their own schedule; only the calls of the open count here.
    got.erase(std::remove(got.begin(), got.end(), "renewLease"), got.end());
    EXPECT_EQ(got, c.requests);
    auto stream = call->getResult();
    EXPECT_EQ(stream != nullptr, c.opens);
    if (stream != nullptr) {
      EXPECT_NE(stream->getWriter(), nullptr);
      EXPECT_EQ(stream->getReader(), nullptr);
      auto w = direct->createStoreHandleCtx(stream);
      auto closing = io->closeCall(w, io->closeOptions(w));
      closing->execute(w);
      EXPECT_TRUE(closing->getResult()) << QvoStrUtil::toStrAllowingEmtpy(w->getErrMsg());
    }
  }
  EXPECT_TRUE(ns.exists(kBucket, "/d/new"));
  EXPECT_TRUE(ns.exists(kBucket, "/d/sub/new"));
  EXPECT_FALSE(ns.exists(kBucket, "/d/sub2"));
  EXPECT_FALSE(ns.exists(kBucket, "/d/vos"));
  EXPECT_FALSE(ns.exists(kBucket, "/d/other"));
}

// Asynchronous writes, a flush and the close of one stream run in submission order with their
// callbacks; the file holds the bytes in that order.
TEST_F(FrontWriteFixture, AsynchronousWritesRunInOrder) {
  qvo_handle_ctx_t w = openWith("/d/async", kWriteCreate);
  ASSERT_NE(w, nullptr) << message();
  StreamCallbacks callbacks;
  qvo_options_t withInt = callbacks.withInt;
  qvo_options_t withBool = callbacks.withBool;
  const std::string a = patternBytes(70000), b = "second", c = patternBytes(513);
  std::vector<qvo_operation_call_t> calls = {qvo_writeAsync(w, a.data(), static_cast<int64_t>(a.size()), withInt),
                                             qvo_flushAsync(w, withBool),
                                             qvo_writeAsync(w, b.data(), static_cast<int64_t>(b.size()), withInt),
                                             qvo_tellAsync(w, withInt),
                                             qvo_writeAsync(w, c.data(), static_cast<int64_t>(c.size()), withInt),
                                             qvo_closeAsync(w, withBool)};
  for (auto* call : calls) {
    ASSERT_NE(call, nullptr) << text(w);
    qvo_perform(w, call);
  }
  qvo_wait(w, calls.back());
  EXPECT_EQ(code(w), 0) << text(w);
  const int64_t afterB = static_cast<int64_t>(a.size() + b.size());
  const std::vector<std::pair<int64_t, int>> expected = {
      {70000, 0}, {1, 0}, {6, 0}, {afterB, 0}, {513, 0}, {1, 0}};
  EXPECT_EQ(callbacks.results(), expected);
  // After close the queue takes nothing.
  callbacks.expectRefusedAfterClose(w, qvo_writeAsync(w, b.data(), static_cast<int64_t>(b.size()), withInt));
  for (auto* call : calls) qvo_freeOperationCall(call);
  EXPECT_TRUE(readBack("/d/async") == a + b + c);
}

// Two threads write and read back files of their own at once through one store.
TEST_F(FrontWriteFixture, TwoThreadsWriteAndReadBackAtOnce) {
  const std::vector<int64_t> sizes[2] = {{0, 511, kMiB + 1, 8 * kMiB + 1}, {1, 513, kMiB - 1, 8 * kMiB - 1}};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      qvo_handle_ctx_t opener = qvo_createHandleCtx1(store);
      for (size_t i = 0; i < sizes[t].size(); ++i) {
        const std::string path = "/d/t" + std::to_string(t) + "_" + std::to_string(i);
        const std::string data = patternBytes(static_cast<size_t>(sizes[t][i]));
        writeFile(path, kWriteCreate, data, 100003, {{"QVO_CREATE_OPTS_BLOCKSIZE", std::to_string(kMiB)}}, 4096,
                  opener);
        EXPECT_TRUE(readBack(path, opener) == data) << path;
      }
      qvo_freeHandleCtx(opener);
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace nsfront
