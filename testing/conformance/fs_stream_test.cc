// Stream rules: open flags against existing and missing paths (a table), positioning and reads at
// and past the end, read-fully coming up short, streams used after close, and a large transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "fs_conformance.h"
#include "qvo_api.h"

namespace conformance {
namespace {

// What one open must give on one back end: the status, whether a two-byte write is taken, and the
// tree left behind. An open can succeed and still refuse writes, as the read-only row {0, false,
// {"f=hello"}} shows, so the two are stated apart.
struct OpenExpect {
  int32_t openCode;  // expected status of the open
  // When the open succeeds: whether writing "XY" is accepted (otherwise it must be refused with a
  // status and change nothing).
  bool writable;
  std::vector<std::string> after;  // tree after the write and close (see Workspace::expectTree)
};

struct OpenCase {
  // Used both as part of the gtest test name and as the key by which a back end skips the case.
  std::string name;
  std::vector<std::string> setup;  // tree before the open (see Workspace::build)
  std::string path;
  int flags;
  // A default expectation, followed by replacements for back ends with a given trait; on() picks
  // the one that applies to the back end under test.
  Outcome<OpenExpect> outcome;
};

// gtest prints test parameters through this operator, so a failure shows the case name instead of
// a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const OpenCase& c) { return os << c.name; }

constexpr int kCreate = QVO_OPEN_CREATE;
constexpr int kOverwrite = QVO_OPEN_OVERWRITE;
constexpr int kAppend = QVO_OPEN_APPEND;
constexpr int kWrite = QVO_OPEN_WRITE_ONLY;
constexpr int kRead = QVO_OPEN_READ_ONLY;
constexpr int kReadWrite = QVO_OPEN_READ_WRITE;


// The table lives in a function-local static, built on the first call, so it is ready whenever the
// suite instantiation asks for it, whatever the order of static initialization. Callers get a
// reference that stays valid until the program exits.
const std::vector<OpenCase>& openCases() {
  // The test writes "XY" right after the open, so the final content shows where the stream
  // started. On "hello", appending gives "helloXY", writing in place from offset 0 gives "XYllo",
  // and emptying or replacing the file gives "XY". A refused open must leave "hello" as it was.
  // When adding a row, state the plain result first and then the back-end traits that change it.
  static const std::vector<OpenCase> cases = {
      {"create_missing", {}, "f", kCreate, {{0, true, {"f=XY"}}}},
      {"create_only_refuses_existing", {"f=hello"}, "f", kCreate, {{4111, false, {"f=hello"}}}},
      {"create_only_refuses_existing_dir", {"d/"}, "d", kCreate, {{4111, false, {"d/"}}}},
      {"create_overwrite_missing", {}, "f", kCreate | kOverwrite, {{0, true, {"f=XY"}}}},
      {"create_overwrite_existing", {"f=hello"}, "f", kCreate | kOverwrite, {{0, true, {"f=XY"}}}},
      {"create_overwrite_write_only", {"f=hello"}, "f", kCreate | kOverwrite | kWrite, {{0, true, {"f=XY"}}}},
      {"overwrite_existing", {"f=hello"}, "f", kOverwrite, {{0, true, {"f=XY"}}}},
      {"overwrite_missing", {}, "f", kOverwrite, {{3001, false, {"!f"}}, {{kWriteOnce, {0, true, {"f=XY"}}}}}},
      {"create_append_missing", {}, "f", kCreate | kAppend,
       {{0, true, {"f=XY"}}, {{kNoAppend, {4001, false, {"!f"}}}}}},
      {"create_append_existing", {"f=hello"}, "f", kCreate | kAppend,
       {{0, true, {"f=helloXY"}}, {{kNoAppend, {4001, false, {"f=hello"}}}}}},
      {"append_existing", {"f=hello"}, "f", kAppend,
       {{0, true, {"f=helloXY"}}, {{kNoAppend, {4001, false, {"f=hello"}}}}}},
      {"append_missing", {}, "f", kAppend, {{3001, false, {"!f"}}}},
      // Overwrite and append together: the file is emptied and written, never left unwritable.
      {"create_overwrite_append_existing", {"f=hello"}, "f", kCreate | kOverwrite | kAppend,
       {{0, true, {"f=XY"}},
        {{kNoAppend, {4001, false, {"f=hello"}}},
         {kAppendWins, {0, true, {"f=helloXY"}}},
         {kWriteOnce, {4120, false, {"f=hello"}}}}}},
      {"write_only_existing_keeps_tail", {"f=hello"}, "f", kWrite,
       {{0, true, {"f=XYllo"}}, {{kWhole, {0, true, {"f=XY"}}}, {kWriteOnce, {4111, false, {"f=hello"}}}}}},
      {"write_only_missing", {}, "f", kWrite, {{3001, false, {"!f"}}, {{kWriteOnce, {0, true, {"f=XY"}}}}}},
      {"create_write_only_existing_keeps_tail", {"f=hello"}, "f", kCreate | kWrite,
       {{0, true, {"f=XYllo"}}, {{kWhole, {0, true, {"f=XY"}}}, {kWriteOnce, {4111, false, {"f=hello"}}}}}},
      {"read_write_existing", {"f=hello"}, "f", kReadWrite,
       {{0, true, {"f=XYllo"}}, {{kWhole, {0, true, {"f=XY"}}}, {kReadBitWins, {0, false, {"f=hello"}}}}}},
      {"read_only_existing_refuses_writes", {"f=hello"}, "f", kRead, {{0, false, {"f=hello"}}}},
      {"read_only_missing", {}, "f", kRead, {{3001, false, {"!f"}}}},
      {"create_in_missing_dir", {}, "no/f", kCreate,
       {{3001, false, {"!no"}}, {{kImpliedDirs, {0, true, {"no/", "no/f=XY"}}}}}},
      {"create_below_a_file", {"g=1"}, "g/f", kCreate | kOverwrite,
       {{4110, false, {"g=1"}}, {{kImpliedDirs, {0, true, {"g=1", "g/f=XY"}}}}}},
      {"write_only_on_a_dir", {"d/"}, "d", kWrite, {{4119, false, {"d/"}}, {{kWriteOnce, {4111, false, {"d/"}}}}}},
  };
  return cases;
}

// Runs one table row on one back end. SetUp opens the workspace from the back end alone; the row's
// tree is built in the test body, after the skip checks.
class OpenConformance : public ::testing::TestWithParam<std::tuple<Backend, OpenCase>> {
 protected:
  void SetUp() override { ws.open(std::get<0>(GetParam())); }
  void TearDown() override { ws.close(); }
  Workspace ws;
};

TEST_P(OpenConformance, OpenFlagsGiveStatedCodeAndContent) {
  const OpenCase& c = std::get<1>(GetParam());
  // Both skips come before the tree is built, so a back end that cannot run the row does no setup
  // for it.
  CONFORMANCE_SKIP_UNSERVED(ws.backend(), c.name);
  CONFORMANCE_SKIP_WRITES(ws.backend(), c.name, (c.flags & (kCreate | kOverwrite | kAppend | kWrite | kReadWrite)) != 0);
  const OpenExpect& want = c.outcome.on(ws.backend());
  // A fatal assertion inside a helper only leaves that helper; this wrapper stops the test too, so
  // the open is not judged against a half-built tree.
  ASSERT_NO_FATAL_FAILURE(ws.build(c.setup));
  qvo_handle_ctx_t s = ws.openStream(c.path, c.flags);
  // A failed open gives no stream to ask, so its status is read from the context, and at once,
  // before another call there can replace it.
  const Status opened = statusOf(ws.ctx());
  EXPECT_EQ(opened.code, want.openCode) << opened;
  if (want.openCode != 0) {
    EXPECT_EQ(s, nullptr) << "a refused open gives no stream";
    EXPECT_NE(opened.message, "<null>");
  } else {
    EXPECT_NE(s, nullptr);
  }
  // Tests the stream itself and not the expected code: a stream that should have been refused is
  // still written to, closed and freed, and one that is unexpectedly null is not used.
  if (s != nullptr) {
    const int64_t n = qvo_write(s, "XY", 2, nullptr);
    if (want.writable) {
      EXPECT_EQ(n, 2) << statusOf(s);
      EXPECT_EQ(qvo_getHandleCtxErrorCode(s), 0) << statusOf(s);
    } else {
      // A refused write may return 0 or -1; the row only requires that no bytes are reported as
      // written.
      EXPECT_LE(n, 0);
      // Back ends where the read bit wins are held only to the count and the unchanged tree, not
      // to a failure status.
      if (!ws.backend().readBitWins) {
        EXPECT_NE(qvo_getHandleCtxErrorCode(s), 0) << "a refused write reports a failure";
      }
    }
    // Closing must succeed even when the write before it was refused.
    EXPECT_TRUE(qvo_close(s, nullptr)) << statusOf(s);
    qvo_freeHandleCtx(s);
  }
  // Checked after the close, because a store may publish the data only then. It also runs after a
  // refused open, which must not leave a new or emptied file.
  ws.expectTree(want.after);
}

// Combine makes one test for each pair of back end and row. gtest needs these names to be unique,
// so both parts go into the name.
INSTANTIATE_TEST_SUITE_P(Backends, OpenConformance,
                         ::testing::Combine(::testing::ValuesIn(conformanceBackends()),
                                            ::testing::ValuesIn(openCases())),
                         [](const auto& info) {
                           return testName(std::get<0>(info.param).name, std::get<1>(info.param).name);
                         });

class StreamConformance : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { ws.open(GetParam()); }
  void TearDown() override { ws.close(); }

  // Uses EXPECT because gtest's ASSERT macros need a function returning void. The result can
  // therefore be null, and the caller must check it; the caller also closes and frees the stream.
  qvo_handle_ctx_t reader(const std::string& rel) {
    qvo_handle_ctx_t s = ws.openStream(rel, QVO_OPEN_READ_ONLY);
    EXPECT_NE(s, nullptr) << statusOf(ws.ctx());
    return s;
  }

  Workspace ws;
};

// One call on a stream.
struct StreamCall {
  // Takes the stream and a buffer and returns the call's own result as a 64-bit number, so seeks,
  // reads and queries fit in one table. Calls that need no buffer ignore it.
  std::function<int64_t(qvo_handle_ctx_t, char*)> run;
};

// One call on a stream and what it must give.
struct StreamStep {
  std::string what;
  StreamCall call;
  int64_t result;
  // Checked apart from the result because -1 alone is ambiguous: a plain read at the end gives -1
  // with code 0, a refused seek gives -1 with a failure code.
  int32_t code;
  std::string data;  // expected start of the buffer when not empty
  std::string part;  // a name of Backend::cannotServe; a back end that cannot serve it skips the step
};

// Runs the steps in order on one stream, so the position left by one step is where the next
// begins. A step that names a part may be skipped, so later steps must not rely on its moving the
// position unless they are skipped with it. Each step gets a fresh zeroed buffer of 128 bytes,
// which no step may ask to overfill.
void runSteps(const Backend& backend, qvo_handle_ctx_t s, const std::vector<StreamStep>& steps) {
  for (const StreamStep& step : steps) {
    if (!step.part.empty() && !servesPart(backend, step.part)) continue;
    SCOPED_TRACE(step.what);
    // A failed call gives -1 on every back end; nothing is then promised about the buffer.
    char buf[128] = {};
    EXPECT_EQ(step.call.run(s, buf), step.result) << statusOf(s);
    EXPECT_EQ(qvo_getHandleCtxErrorCode(s), step.code) << statusOf(s);
    if (!step.data.empty() && step.code == 0) {
      EXPECT_EQ(std::string(buf, step.data.size()), step.data);
    }
  }
}

// The position is captured by value, since the call runs long after this function has returned. A
// successful seek is expected to return the new position.
StreamCall seekTo(int64_t pos) {
  return {[pos](qvo_handle_ctx_t s, char*) { return qvo_seek(s, pos, nullptr); }};
}
// May come back with fewer bytes than asked: with 6 left, asking for 100 gives 6.
StreamCall readUpTo(int64_t n) {
  return {[n](qvo_handle_ctx_t s, char* b) { return qvo_read(s, b, n, nullptr); }};
}
// All or nothing, unlike readUpTo: with 6 bytes left, asking for 100 is a failure with 4126.
StreamCall readFully(int64_t n) {
  return {[n](qvo_handle_ctx_t s, char* b) { return qvo_readFully(s, b, n, nullptr); }};
}
// The length comes first, then the offset: preadAt(4, 2) on "0123456789" gives "2345".
StreamCall preadAt(int64_t n, int64_t off) {
  return {[n, off](qvo_handle_ctx_t s, char* b) { return qvo_pread(s, b, n, off, nullptr); }};
}
StreamCall tell() {
  return {[](qvo_handle_ctx_t s, char*) { return qvo_tell(s, nullptr); }};
}
StreamCall length() {
  return {[](qvo_handle_ctx_t s, char*) { return qvo_getFileLength(s, nullptr); }};
}

// Codes: 0 success, 4120 invalid argument, 4126 invalid offset (end of file reached).
TEST_P(StreamConformance, SeekAndReadAtAndPastTheEnd) {
  ASSERT_NO_FATAL_FAILURE(ws.putFile("f", "0123456789"));
  qvo_handle_ctx_t s = reader("f");
  ASSERT_NE(s, nullptr);
  // The order matters. Seeking to 4 leaves 6 of the 10 bytes, and the read after those finds the
  // end. Offset 10 is a valid seek target, 11 is not. Seeking to 3 and reading 2 puts the position
  // at 5, where it must stay through the refused seek and all the positioned reads, so the last
  // read of 3 gives "567".
  runSteps(ws.backend(), s, {
                  {"length", length(), 10, 0, ""},
                  {"seek inside", seekTo(4), 4, 0, ""},
                  {"read takes what is left", readUpTo(100), 6, 0, "456789"},
                  {"read at the end", readUpTo(100), -1, 0, ""},
                  {"tell at the end", tell(), 10, 0, ""},
                  {"seek to the end", seekTo(10), 10, 0, ""},
                  {"seek past the end", seekTo(11), -1, 4126, ""},
                  {"a refused seek does not poison the stream", seekTo(3), 3, 0, ""},
                  {"read after the failed seek", readUpTo(2), 2, 0, "34"},
                  {"negative seek", seekTo(-1), -1, 4120, ""},
                  {"position kept after a refused seek", tell(), 5, 0, ""},
                  {"pread inside", preadAt(4, 2), 4, 0, "2345"},
                  {"pread leaves the position", tell(), 5, 0, ""},
                  {"pread crossing the end", preadAt(100, 7), 3, 0, "789"},
                  {"pread at the end", preadAt(4, 10), -1, 0, ""},
                  {"pread past the end", preadAt(4, 50), -1, 0, "", "pread_past_the_end"},
                  {"pread negative offset", preadAt(4, -1), -1, 4120, "", "pread_negative_offset"},
                  {"read goes on from the position", readUpTo(3), 3, 0, "567"},
              });
  EXPECT_TRUE(qvo_close(s, nullptr)) << statusOf(s);
  qvo_freeHandleCtx(s);
}

TEST_P(StreamConformance, ReadFullyShortReportsEndOfFile) {
  ASSERT_NO_FATAL_FAILURE(ws.putFile("f", "0123456789"));
  qvo_handle_ctx_t s = reader("f");
  ASSERT_NE(s, nullptr);
  // The read of 4 leaves 6 bytes, so the request for 100 fails and is expected to use them up; the
  // next step then finds the end. Those two share a part name and so are skipped together. The
  // seek to 8 sets a known position either way, and "89" follows.
  runSteps(ws.backend(), s, {
                  {"zero bytes", readFully(0), 0, 0, ""},
                  {"exact", readFully(4), 4, 0, "0123"},
                  {"negative length", readFully(-1), -1, 4120, "", "read_fully_negative_length"},
                  {"more than is left", readFully(100), -1, 4126, "", "read_fully_short"},
                  {"at the end", readFully(1), -1, 4126, "", "read_fully_short"},
                  {"seek back still works", seekTo(8), 8, 0, ""},
                  {"exact rest", readFully(2), 2, 0, "89"},
              });
  EXPECT_TRUE(qvo_close(s, nullptr)) << statusOf(s);
  qvo_freeHandleCtx(s);
}

// A closed stream refuses every further call with a failure status and a message, and never
// reaches another file opened after it (which may get the same descriptor number).
TEST_P(StreamConformance, ClosedStreamRefusesEveryCall) {
  CONFORMANCE_SKIP_UNSERVED(ws.backend(), "closed_stream_refuses_every_call");
  ASSERT_NO_FATAL_FAILURE(ws.putFile("r", "readable"));
  // The write half: a writer closed, and a stream opened after the closes (the likeliest holder
  // of a reused descriptor number).
  const bool writes = servesPart(ws.backend(), "closed_stream_write_half");
  // Both stay null on a back end without the write half, and are then neither used nor freed.
  qvo_handle_ctx_t w = nullptr;
  qvo_handle_ctx_t other = nullptr;
  if (writes) {
    w = ws.openStream("a", QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY);
    ASSERT_NE(w, nullptr) << statusOf(ws.ctx());
    ASSERT_EQ(qvo_write(w, "kept", 4, nullptr), 4) << statusOf(w);
    // Closed before the reader is opened, and the reader before the second writer, so each later
    // open has a chance to pick up a number just given back.
    ASSERT_TRUE(qvo_close(w, nullptr)) << statusOf(w);
  }
  qvo_handle_ctx_t r = reader("r");
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(qvo_close(r, nullptr)) << statusOf(r);
  if (writes) {
    // Where the read bit wins, a read-write open would give a reader of a missing file.
    other = ws.openStream("b", QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE |
                                   (ws.backend().readBitWins ? QVO_OPEN_WRITE_ONLY : QVO_OPEN_READ_WRITE));
    ASSERT_NE(other, nullptr) << statusOf(ws.ctx());
  }

  const Backend& b = ws.backend();
  // The stream call is made while the arguments are evaluated, so by the time the body reads the
  // status it is the one that call left.
  auto expectRefused = [&b](qvo_handle_ctx_t s, const char* what, bool failed) {
    const Status st = statusOf(s);
    EXPECT_TRUE(failed) << what;
    EXPECT_EQ(st.code, b.closedStreamCode) << what << ": " << st;
    EXPECT_NE(st.message, "<null>") << what;
    EXPECT_FALSE(st.message.empty()) << what;
  };
  // Where closing is idempotent, a second close succeeds and tell still answers.
  auto expectAnswered = [](qvo_handle_ctx_t s, const char* what, bool answered) {
    EXPECT_TRUE(answered) << what;
    EXPECT_EQ(qvo_getHandleCtxErrorCode(s), 0) << what << ": " << statusOf(s);
  };
  char buf[16];
  if (writes) {
    // If these bytes got through, the tree check at the end would show them in "a" or "b".
    expectRefused(w, "write", qvo_write(w, "lost", 4, nullptr) == -1);
    if (servesPart(b, "closed_stream_flush")) expectRefused(w, "flush", !qvo_flush(w, nullptr));
    // Either trait lets a second close succeed, but only closeIsIdempotent also lets tell answer
    // after the close, as the reader's checks below distinguish.
    if (b.closeIsIdempotent || b.secondCloseSucceeds) {
      expectAnswered(w, "second close", qvo_close(w, nullptr));
    } else {
      expectRefused(w, "second close", !qvo_close(w, nullptr));
    }
  }
  expectRefused(r, "read", qvo_read(r, buf, sizeof buf, nullptr) == -1);
  if (servesPart(b, "closed_stream_read_fully")) {
    expectRefused(r, "read fully", qvo_readFully(r, buf, 2, nullptr) == -1);
  }
  expectRefused(r, "pread", qvo_pread(r, buf, 2, 0, nullptr) == -1);
  expectRefused(r, "seek", qvo_seek(r, 1, nullptr) == -1);
  if (b.closeIsIdempotent) {
    // The reader was closed without having read anything, so the position it still reports is 0.
    expectAnswered(r, "tell", qvo_tell(r, nullptr) == 0);
    expectAnswered(r, "second close", qvo_close(r, nullptr));
  } else {
    expectRefused(r, "tell", qvo_tell(r, nullptr) == -1);
    if (b.secondCloseSucceeds) {
      expectAnswered(r, "second close", qvo_close(r, nullptr));
    } else {
      expectRefused(r, "second close", !qvo_close(r, nullptr));
    }
  }
  qvo_freeHandleCtx(r);
  if (!writes) {
    ws.expectTree({"r=readable"});
    return;
  }

  // The other stream is intact: its position did not move and its data is its own.
  EXPECT_EQ(qvo_tell(other, nullptr), 0) << statusOf(other);
  EXPECT_EQ(qvo_write(other, "fresh", 5, nullptr), 5) << statusOf(other);
  EXPECT_TRUE(qvo_close(other, nullptr)) << statusOf(other);
  qvo_freeHandleCtx(other);
  qvo_freeHandleCtx(w);
  // "a" still holding "kept" shows that the write after close was lost, and "b" holding only
  // "fresh" shows that it did not land in the other file.
  ws.expectTree({"a=kept", "b=fresh", "r=readable"});
}

// 8 MiB and a few bytes, written and read back in odd-sized chunks that never line up.
TEST_P(StreamConformance, LargeDataRoundTripsInOddChunks) {
  // 8388608 + 4099 = 8392707 bytes.
  const int64_t size = (int64_t{8} << 20) + 4099;
  std::string data(static_cast<size_t>(size), '\0');
  // The start value must not be zero: xorshift would then give nothing but zeros. Being fixed, it
  // gives the same data on each run.
  uint32_t x = 2463534242u;
  for (auto& c : data) {  // xorshift: no period that a misplaced chunk could hide behind
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }

  int64_t done = 0;
  if (ws.backend().readOnly) {
    ASSERT_NO_FATAL_FAILURE(ws.putFile("big", data));  // seeded out of band
  } else {
    qvo_handle_ctx_t w = ws.openStream("big", QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY);
    ASSERT_NE(w, nullptr) << statusOf(ws.ctx());
    // One round of these sizes is 1451548 bytes. Five rounds leave 1134967, so the sixth ends with
    // a write cut from 333331 to 16750 bytes.
    const std::vector<int64_t> writeSizes = {1, 4093, 65537, (1 << 20) + 3, 7, 333331};
    for (size_t i = 0; done < size; ++i) {
      const int64_t n = std::min(writeSizes[i % writeSizes.size()], size - done);
      ASSERT_EQ(qvo_write(w, data.data() + done, n, nullptr), n) << "at " << done << ": " << statusOf(w);
      done += n;
    }
    // The size and content checks below need the file complete, so a failed close ends the test
    // here.
    ASSERT_TRUE(qvo_close(w, nullptr)) << statusOf(w);
    qvo_freeHandleCtx(w);
  }

  // Asks by path, so the size comes from the store's own record and not from the writer. The
  // returned status belongs to the caller and is freed below.
  qvo_file_status_t st = qvo_getFileStatus(ws.ctx(), ws.uri("big").c_str(), nullptr);
  ASSERT_NE(st, nullptr) << statusOf(ws.ctx());
  EXPECT_EQ(qvo_getFileStatusSize(st), size);
  qvo_freeFileStatus(st);

  qvo_handle_ctx_t r = reader("big");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(qvo_getFileLength(r, nullptr), size);
  std::string back(static_cast<size_t>(size), '\0');
  // These end at 8191, 8194, 532493 and so on, while the writes end at 1, 4094, 69631 and so on,
  // so a read often spans several written chunks.
  const std::vector<int64_t> readSizes = {8191, 3, (1 << 19) + 11, 1000003};
  done = 0;
  for (size_t i = 0; done < size; ++i) {
    const int64_t n = std::min(readSizes[i % readSizes.size()], size - done);
    ASSERT_EQ(qvo_readFully(r, back.data() + done, n, nullptr), n) << "at " << done << ": " << statusOf(r);
    done += n;
  }
  // Compared as a bool so that a mismatch does not print two strings of 8 MiB.
  EXPECT_TRUE(back == data) << "content differs after the round trip";
  char c;
  // The loop consumed exactly the whole file, so one more byte meets the end: -1, with status 0
  // because reaching the end is not a failure for a plain read.
  EXPECT_EQ(qvo_read(r, &c, 1, nullptr), -1);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(r), 0) << statusOf(r);
  // A positioned read deep inside sees the same bytes.
  std::string mid(777, '\0');
  // The stream stands at the end here, so this also shows that a positioned read does not depend
  // on the position. It starts at 8392707 / 2 + 1 = 4196354.
  EXPECT_EQ(qvo_pread(r, mid.data(), 777, size / 2 + 1, nullptr), 777) << statusOf(r);
  EXPECT_EQ(mid, data.substr(static_cast<size_t>(size / 2 + 1), 777));
  EXPECT_TRUE(qvo_close(r, nullptr)) << statusOf(r);
  qvo_freeHandleCtx(r);
}

INSTANTIATE_TEST_SUITE_P(Backends, StreamConformance, ::testing::ValuesIn(conformanceBackends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace conformance
