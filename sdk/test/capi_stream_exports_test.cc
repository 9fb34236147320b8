// Stream exports over an in-memory stream back end: the synchronous sequence, statuses in the
// handle context, vectored-read argument checks, queued asynchronous runs and the fatal checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "capi_test_support.h"
#include "core/common/unified_backend_factory.h"
#include "core/qvo_status.h"
#include "helpers/n_fake_backend.h"
#include "helpers/t_fake_backend.h"
#include "qvo_api.h"

namespace {

// Drives the exported stream calls against an in-memory back end and checks both what a call
// returns and what the back end recorded. The fixture registers the fake, then creates and
// initialises a store and a store-level handle context; openStream adds handle contexts bound to
// streams, and TearDown releases them. Synchronous tests look at the return value and then at the
// status left in the handle context. Asynchronous tests build a call, pass it to qvo_perform,
// wait, and check what came back. TFakeState is shared by test and fake: file contents, recorded
// calls, scripted failures, and gates that hold an operation until release().
constexpr int kWrite = QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY;
constexpr int kRead = QVO_OPEN_READ_ONLY;

// In a death test's child: whatever the log goes to, stdout or stderr, reaches stderr, where the
// death test looks for the record.
void wLogToStderr() {
  // Flushing first sends text already buffered for stdout to its old destination; after dup2 it
  // would come out on stderr and mix with the record being matched.
  std::fflush(stdout);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

// What the completion callbacks of stream calls received, in the order they were called.
struct WStreamEvents {
  // Filled by position in the callbacks below, so the field order matters. Code and message stay
  // at their defaults there, and add() overwrites them from the handle context.
  struct Event {
    std::string kind;
    int64_t value = 0;
    int32_t code = 0;
    std::string message;
    void* handle = nullptr;
  };
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Event> events;

  // The callback owns the handle context it receives, so the status is copied out before the
  // context is freed. The lock is taken after that and covers just the shared vector.
  void add(qvo_handle_ctx_t ctx, Event e) {
    CapiStatus s = capiStatusOf(ctx);
    qvo_freeHandleCtx(ctx);
    e.code = s.code;
    e.message = s.message;
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(e));
    cv.notify_all();
  }
  // Returns false if fewer than n events have arrived after 30 seconds. The predicate looks at the
  // vector itself, so events added before the wait began count too.
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return events.size() >= n; });
  }
  // Returns a copy, so a test can iterate over it while callbacks may still be appending.
  std::vector<Event> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }

  // The context must be the WStreamEvents given to qvo_setCallbackContext, and it has to outlive
  // the calls that report to it.
  static WStreamEvents* of(void* context) { return static_cast<WStreamEvents*>(context); }
  static void onInt64(qvo_handle_ctx_t ctx, int64_t value, void* context) {
    of(context)->add(ctx, {"int64", value});
  }
  // Stores the flag as 1 or 0 in the int64 field, so bool and int64 completions can be compared in
  // one list.
  static void onBool(qvo_handle_ctx_t ctx, bool value, void* context) {
    of(context)->add(ctx, {"bool", value ? 1 : 0});
  }
  // Keeps the stream handle without freeing it; the test that reads the event takes over releasing
  // it. A failed open leaves the handle null.
  static void onIO(qvo_handle_ctx_t ctx, qvo_io_context_t io, void* context) {
    of(context)->add(ctx, {"io", 0, 0, "", io});
  }
};

// A store made through the exports on an object-store root whose stream family is the in-memory
// fake; `ctx` is initialised.
class WStreamTest : public ::testing::Test {
 protected:
  // The fake's stream family is registered before the store is created and initialised, because an
  // uninitialised store offers none. If the final assertion fails, googletest skips the test body
  // but still runs TearDown.
  void SetUp() override {
    fakes.behavior(UnifiedBackendFactory::kObjectStore).groups = {{2, io}};
    storeOptions = qvo_createOptions();
    qvo_setOption(storeOptions, "fs.vos.endpoint", "e.example");
    store = qvo_createStore(storeOptions, "vos://bkt/");
    ctx = qvo_createHandleCtx1(store);
    qvo_init(ctx, "tester");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << capiStatusOf(ctx).message;
  }

  // Releases in the reverse of the order of creation: stream contexts, then the io contexts they
  // were made from, then the store-level context, the store and its options.
  void TearDown() override {
    for (auto* s : streams) qvo_freeHandleCtx(s);
    for (auto* i : ios) qvo_freeIOContext(i);
    qvo_freeHandleCtx(ctx);
    qvo_freeStore(store);
    qvo_freeOptions(storeOptions);
  }

  // Opens `path` with `flags`; returns the stream's handle context (null when the open failed).
  qvo_handle_ctx_t openStream(const std::string& path, int flags) {
    qvo_io_context_t io = qvo_open(ctx, path.c_str(), flags, 0644, nullptr);
    // The reason for a failed open is in ctx, since no stream context exists yet to carry it.
    if (io == nullptr) return nullptr;
    // Both handles are recorded for TearDown, so a test must not free what openStream returned.
    ios.push_back(io);
    qvo_handle_ctx_t s = qvo_createHandleCtx2(store, io);
    streams.push_back(s);
    return s;
  }

  NFakeBackends fakes{{UnifiedBackendFactory::kObjectStore}};
  // Must be declared before io, whose initialiser takes it; members are initialised in declaration
  // order.
  std::shared_ptr<TFakeState> state = std::make_shared<TFakeState>();
  std::shared_ptr<TFakeIOOperation> io = std::make_shared<TFakeIOOperation>(state);
  qvo_options_t storeOptions = nullptr;
  qvo_store_t store = nullptr;
  qvo_handle_ctx_t ctx = nullptr;
  std::vector<qvo_handle_ctx_t> streams;
  std::vector<qvo_io_context_t> ios;
};

// Writes sixteen bytes in two parts and reads them back by seek, read, readFully, pread and
// preadv, following the stream position through each step.
TEST_F(WStreamTest, WrittenBytesReadBackThroughEveryReadForm) {
  qvo_handle_ctx_t out = openStream("vos://bkt/dir/f", kWrite);
  ASSERT_NE(out, nullptr) << capiStatusOf(ctx).message;
  const std::string data = "0123456789abcdef";
  EXPECT_EQ(qvo_write(out, data.data(), 10, nullptr), 10);
  // Continues where the first write stopped: 10 + 6 = 16, which is what tell and getFileLength
  // report next.
  EXPECT_EQ(qvo_write(out, data.data() + 10, 6, nullptr), 6);
  EXPECT_TRUE(qvo_flush(out, nullptr));
  EXPECT_EQ(qvo_tell(out, nullptr), 16);
  EXPECT_EQ(qvo_getFileLength(out, nullptr), 16);
  EXPECT_TRUE(qvo_close(out, nullptr));
  EXPECT_EQ(capiStatusOf(out).code, 0);
  EXPECT_EQ(state->files["vos://bkt/dir/f"], data);

  qvo_handle_ctx_t in = openStream("vos://bkt/dir/f", kRead);
  ASSERT_NE(in, nullptr) << capiStatusOf(ctx).message;
  char buf[32] = {};
  // From 4, a read of 3 yields "456" and moves to 7; readFully of 5 then yields "789ab" and moves
  // to 12.
  EXPECT_EQ(qvo_seek(in, 4, nullptr), 4);
  EXPECT_EQ(qvo_read(in, buf, 3, nullptr), 3);
  EXPECT_EQ(std::string(buf, 3), "456");
  EXPECT_EQ(qvo_readFully(in, buf, 5, nullptr), 5);
  EXPECT_EQ(std::string(buf, 5), "789ab");
  // At position 12 of 16 just four bytes remain, so a request for 32 returns 4 and leaves the
  // position at 16.
  EXPECT_EQ(qvo_read(in, buf, 32, nullptr), 4) << "a plain read may return fewer bytes";
  EXPECT_EQ(qvo_pread(in, buf, 4, 1, nullptr), 4);
  EXPECT_EQ(std::string(buf, 4), "1234");
  EXPECT_EQ(qvo_tell(in, nullptr), 16) << "positional reads leave the position alone";

  // Entry i of the three lists describes one segment: 3 bytes at 13 give "def" and 2 bytes at 0
  // give "01", 5 in total. The offsets need not ascend.
  char a[3] = {}, b[2] = {};
  qvo_file_buffers_t bufs = qvo_createFileBuffers();
  qvo_appendFileBuffer(bufs, a);
  qvo_appendFileBuffer(bufs, b);
  qvo_longs_t lens = qvo_createLongs();
  qvo_appendLong(lens, 3);
  qvo_appendLong(lens, 2);
  qvo_longs_t offs = qvo_createLongs();
  qvo_appendLong(offs, 13);
  qvo_appendLong(offs, 0);
  EXPECT_EQ(qvo_preadv(in, bufs, lens, offs, nullptr), 5);
  EXPECT_EQ(std::string(a, 3), "def");
  EXPECT_EQ(std::string(b, 2), "01");
  EXPECT_EQ(capiStatusOf(in).code, 0);
  qvo_freeFileBuffers(bufs);
  qvo_freeLongs(lens);
  qvo_freeLongs(offs);

  // What the back end was asked: the open's path and flags, each call once.
  auto calls = state->calls();
  // A fatal check, because front() on an empty vector is undefined.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().op, "open");
  EXPECT_EQ(calls.front().flags, kWrite);
  // Two segments still reach the back end as a single preadv.
  EXPECT_EQ(state->count("preadv"), 1u);
}

TEST_F(WStreamTest, PerCallOptionsAndSizesReachTheRecordUnchanged) {
  qvo_handle_ctx_t out = openStream("vos://bkt/g", kWrite);
  ASSERT_NE(out, nullptr);
  // A length larger than 2 GiB is passed through as it is (the fake only records it here).
  state->fail["pread"] = {QvoStatusCode::INVALID_ARGUMENT, "too long"};
  char c = 0;
  // 5 * 2^31 is 10737418240, or 10 GiB. It does not fit in 32 bits, so a narrowing anywhere on the
  // way would change the recorded length.
  const int64_t huge = int64_t{5} << 31;
  EXPECT_EQ(qvo_pread(out, &c, huge, 7, nullptr), -1);
  // The failing call is recorded as well, so the last entry shows the arguments as the back end
  // received them.
  auto pread = state->calls().back();
  EXPECT_EQ(pread.op, "pread");
  EXPECT_EQ(pread.length, huge);
  EXPECT_EQ(pread.position, 7);
  EXPECT_EQ(capiStatusOf(out).code, QvoStatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(capiStatusOf(out).message, "too long");
}

TEST_F(WStreamTest, FailuresArriveAsCodeAndMessageAndASuccessClearsThem) {
  // The missing file is reported on the store-level context; the next successful open through that
  // same context resets the code to 0 and the message to "<null>".
  EXPECT_EQ(qvo_open(ctx, "vos://bkt/missing", kRead, 0644, nullptr), nullptr);
  EXPECT_EQ(capiStatusOf(ctx).code, QvoStatusCode::NOT_FOUND);
  EXPECT_EQ(capiStatusOf(ctx).message, "no such file vos://bkt/missing");

  qvo_handle_ctx_t out = openStream("vos://bkt/ok", kWrite);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(capiStatusOf(ctx).code, 0);
  EXPECT_EQ(capiStatusOf(ctx).message, "<null>");

  // Failures are scripted by operation name and stay in force until the map is cleared, which is
  // why the second write needs the clear() before it can succeed.
  state->fail["write"] = {QvoStatusCode::NETWORK_ERROR, "broken pipe"};
  EXPECT_EQ(qvo_write(out, "x", 1, nullptr), -1) << "the call ran and failed: the failure value";
  EXPECT_EQ(capiStatusOf(out).code, QvoStatusCode::NETWORK_ERROR);
  EXPECT_EQ(capiStatusOf(out).message, "broken pipe");
  state->fail.clear();
  EXPECT_EQ(qvo_write(out, "x", 1, nullptr), 1);
  EXPECT_EQ(capiStatusOf(out).code, 0);
}

TEST_F(WStreamTest, AContextWithoutAStreamGetsTheStoreStatusAndTheFailureValue) {
  char buf[4];
  char* b = buf;
  struct Case {
    const char* name;
    std::function<int64_t()> run;
    int64_t expected;
  };
  // Results are widened to int64 so one table serves all signatures: byte counts and positions
  // fail with -1, while 0 stands for a false flag or a null reply pointer.
  const std::vector<Case> cases = {
      {"read", [&] { return qvo_read(ctx, b, 4, nullptr); }, -1},
      {"readFully", [&] { return qvo_readFully(ctx, b, 4, nullptr); }, -1},
      {"pread", [&] { return qvo_pread(ctx, b, 4, 0, nullptr); }, -1},
      {"write", [&] { return qvo_write(ctx, b, 4, nullptr); }, -1},
      {"seek", [&] { return qvo_seek(ctx, 3, nullptr); }, -1},
      {"tell", [&] { return qvo_tell(ctx, nullptr); }, -1},
      {"getFileLength", [&] { return qvo_getFileLength(ctx, nullptr); }, -1},
      {"flush", [&] { return int64_t{qvo_flush(ctx, nullptr)}; }, 0},
      {"close", [&] { return int64_t{qvo_close(ctx, nullptr)}; }, 0},
      {"getFinalizeReply", [&] { return int64_t{qvo_getFinalizeReply(ctx, nullptr) != nullptr}; }, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.run(), c.expected) << c.name;
    EXPECT_EQ(capiStatusOf(ctx).code, -1) << c.name;
    EXPECT_EQ(capiStatusOf(ctx).message, "handleCtx->_unifiedHandle is NULL") << c.name;
  }
  // The refusal happens before the back end is reached, so not even a failed operation is
  // recorded.
  EXPECT_TRUE(state->calls().empty());
}

// The asynchronous exports on a handle context without a stream fail as the synchronous ones do:
// -1 "handleCtx->_unifiedHandle is NULL" in the completion, with the failure value.
class MendStreamExportsTest : public WStreamTest {};

TEST_F(MendStreamExportsTest, AsyncCallsWithoutAStreamFailAsTheSyncOnesDo) {
  // Plain fields without a lock, because the test reads them after qvo_wait has returned.
  struct Completion {
    int calls = 0;
    int64_t value = 0;
    int32_t code = 0;
    std::string message;
    // Both status fields must be copied before the context is freed. The counter lets the test
    // detect a completion delivered twice or not at all.
    void record(qvo_handle_ctx_t c, int64_t v) {
      ++calls;
      value = v;
      code = capiStatusOf(c).code;
      message = capiStatusOf(c).message;
      qvo_freeHandleCtx(c);
    }
  };
  char buf[4];
  char* b = buf;
  // One valid entry in each list, so preadv passes its argument checks and fails on the absent
  // stream instead.
  qvo_file_buffers_t buffers = qvo_createFileBuffers();
  qvo_appendFileBuffer(buffers, buf);
  qvo_longs_t lengths = qvo_createLongs();
  qvo_appendLong(lengths, 2);
  qvo_longs_t offsets = qvo_createLongs();
  qvo_appendLong(offsets, 0);
  struct Case {
    const char* name;
    bool boolResult;  // completes through the bool callback (false), else the int64 one (-1)
    std::function<qvo_operation_call_t(qvo_options_t)> start;
  };
  const std::vector<Case> cases = {
      {"read", false, [&](qvo_options_t o) { return qvo_readAsync(ctx, b, 4, o); }},
      {"readFully", false, [&](qvo_options_t o) { return qvo_readFullyAsync(ctx, b, 4, o); }},
      {"pread", false, [&](qvo_options_t o) { return qvo_preadAsync(ctx, b, 4, 0, o); }},
      {"preadv", false, [&](qvo_options_t o) { return qvo_preadvAsync(ctx, buffers, lengths, offsets, o); }},
      {"write", false, [&](qvo_options_t o) { return qvo_writeAsync(ctx, b, 4, o); }},
      {"seek", false, [&](qvo_options_t o) { return qvo_seekAsync(ctx, 3, o); }},
      {"tell", false, [&](qvo_options_t o) { return qvo_tellAsync(ctx, o); }},
      {"getFileLength", false, [&](qvo_options_t o) { return qvo_getFileLengthAsync(ctx, o); }},
      {"flush", true, [&](qvo_options_t o) { return qvo_flushAsync(ctx, o); }},
      {"close", true, [&](qvo_options_t o) { return qvo_closeAsync(ctx, o); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Completion done;
    qvo_options_t o = qvo_createOptions();
    qvo_setCallbackContext(o, &done);
    if (c.boolResult) {
      // A lambda without captures converts to the C function pointer; the Completion reaches it
      // through the callback context instead.
      qvo_setBoolCallback(o, [](qvo_handle_ctx_t h, bool v, void* d) { static_cast<Completion*>(d)->record(h, v ? 1 : 0); });
    } else {
      qvo_setInt64Callback(o, [](qvo_handle_ctx_t h, int64_t v, void* d) { static_cast<Completion*>(d)->record(h, v); });
    }
    qvo_operation_call_t call = c.start(o);
    // Freed before the call is performed, which shows that the built call does not depend on the
    // caller's options handle.
    qvo_freeOptions(o);
    // Building succeeds even without a stream; the failure arrives through the callback once the
    // call is performed.
    ASSERT_NE(call, nullptr) << capiStatusOf(ctx).message;
    qvo_perform(ctx, call);
    qvo_wait(ctx, call);
    qvo_freeOperationCall(call);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.value, c.boolResult ? 0 : -1);
    EXPECT_EQ(done.code, -1) << done.message;
    EXPECT_EQ(done.message, "handleCtx->_unifiedHandle is NULL");
  }
  qvo_freeFileBuffers(buffers);
  qvo_freeLongs(lengths);
  qvo_freeLongs(offsets);
  EXPECT_TRUE(state->calls().empty());
}

TEST_F(WStreamTest, ACallThatCannotBeBuiltReturnsTheFailureValue) {
  // A store that was never initialised offers no stream family.
  qvo_store_t bare = qvo_createStore(storeOptions, "vos://bkt/");
  // Same options and root as the fixture's store, but qvo_init is not called on it.
  qvo_handle_ctx_t c = qvo_createHandleCtx1(bare);
  char buf[2];
  EXPECT_EQ(qvo_open(c, "vos://bkt/x", kRead, 0644, nullptr), nullptr);
  EXPECT_NE(capiStatusOf(c).code, 0);
  EXPECT_EQ(qvo_read(c, buf, 2, nullptr), -1);
  EXPECT_NE(capiStatusOf(c).code, 0);
  EXPECT_EQ(qvo_seek(c, 1, nullptr), -1);
  EXPECT_EQ(qvo_tell(c, nullptr), -1);
  EXPECT_EQ(qvo_getFileLength(c, nullptr), -1);
  EXPECT_FALSE(qvo_close(c, nullptr));
  // Unlike a context that merely lacks a stream, this one yields no call object at all; the error
  // is in the context at once.
  EXPECT_EQ(qvo_readAsync(c, buf, 2, nullptr), nullptr);
  EXPECT_NE(capiStatusOf(c).code, 0);
  qvo_freeHandleCtx(c);
  qvo_freeStore(bare);
}

TEST_F(WStreamTest, VectoredReadRefusesBadListsBeforeAnyRead) {
  qvo_handle_ctx_t out = openStream("vos://bkt/v", kWrite);
  ASSERT_NE(out, nullptr);
  char x[4], y[4];
  struct Case {
    const char* name;
    std::vector<char*> buffers;
    std::vector<int64_t> lengths;
    std::vector<int64_t> offsets;
    bool nullBuffers, nullLengths, nullOffsets;
    std::string message;
  };
  const std::string sizes = "buffers or lengths or offsets size is not equal";
  const std::string nulls = "buffers or lengths or offsets is null";
  // Three empty lists have equal sizes and are still refused with the size message. A null entry
  // is named by its zero-based index, so the third buffer gives "buffers[2]".
  const std::vector<Case> cases = {
      {"three empty lists", {}, {}, {}, false, false, false, sizes},
      {"fewer lengths", {x, y}, {1}, {0, 1}, false, false, false, sizes},
      {"more offsets", {x}, {1}, {0, 1}, false, false, false, sizes},
      {"null buffer list", {x}, {1}, {0}, true, false, false, nulls},
      {"null length list", {x}, {1}, {0}, false, true, false, nulls},
      {"null offset list", {x}, {1}, {0}, false, false, true, nulls},
      {"third buffer null", {x, y, nullptr}, {1, 1, 1}, {0, 1, 2}, false, false, false, "buffers[2] is null"},
      {"first buffer null", {nullptr}, {1}, {0}, false, false, false, "buffers[0] is null"},
  };
  // Both forms refuse with the same status. The asynchronous one returns null instead of a call,
  // so there is nothing to perform or free.
  for (bool async : {false, true}) {
    for (const auto& c : cases) {
      // The null-list cases still carry one entry, so the append and free exports are also called
      // with a null list here.
      qvo_file_buffers_t b = c.nullBuffers ? nullptr : qvo_createFileBuffers();
      for (char* p : c.buffers) qvo_appendFileBuffer(b, p);
      qvo_longs_t l = c.nullLengths ? nullptr : qvo_createLongs();
      for (int64_t v : c.lengths) qvo_appendLong(l, v);
      qvo_longs_t o = c.nullOffsets ? nullptr : qvo_createLongs();
      for (int64_t v : c.offsets) qvo_appendLong(o, v);
      if (async) {
        EXPECT_EQ(qvo_preadvAsync(out, b, l, o, nullptr), nullptr) << c.name;
      } else {
        EXPECT_EQ(qvo_preadv(out, b, l, o, nullptr), -1) << c.name;
      }
      EXPECT_EQ(capiStatusOf(out).code, QvoStatusCode::INVALID_VALUE) << c.name;
      EXPECT_EQ(capiStatusOf(out).message, c.message) << c.name;
      qvo_freeFileBuffers(b);
      qvo_freeLongs(l);
      qvo_freeLongs(o);
    }
  }
  EXPECT_EQ(state->count("preadv"), 0u);
}

TEST_F(WStreamTest, QueuedCallsRunAndCallBackInTheOrderPerformed) {
  qvo_handle_ctx_t s = openStream("vos://bkt/q", QVO_OPEN_CREATE);
  ASSERT_NE(s, nullptr);
  WStreamEvents events;
  qvo_options_t o = qvo_createOptions();
  // One options record carries both callbacks; each call reports through the one that matches its
  // result type.
  qvo_setInt64Callback(o, &WStreamEvents::onInt64);
  qvo_setBoolCallback(o, &WStreamEvents::onBool);
  qvo_setCallbackContext(o, &events);

  state->gated.insert("write");  // the first call holds the queue until released
  char buf[8] = {};
  std::vector<qvo_operation_call_t> calls = {
      qvo_writeAsync(s, "abcdefg", 7, o), qvo_seekAsync(s, 1, o),  qvo_readAsync(s, buf, 4, o),
      qvo_tellAsync(s, o),               qvo_getFileLengthAsync(s, o), qvo_flushAsync(s, o),
      qvo_closeAsync(s, o)};
  qvo_freeOptions(o);  // every call keeps the options record it needs
  for (auto* c : calls) ASSERT_NE(c, nullptr);
  for (auto* c : calls) {
    // Performing returns while the gated write still holds the queue, so a code of 0 here means
    // the call was accepted, not that it has run.
    qvo_perform(s, c);
    EXPECT_EQ(capiStatusOf(s).code, 0);
  }
  state->release();
  // Waiting for the last call is enough to cover the queue, because the calls run in the order
  // performed.
  qvo_wait(s, calls.back());
  ASSERT_TRUE(events.waitFor(calls.size()));
  for (auto* c : calls) qvo_freeOperationCall(c);

  std::vector<std::pair<std::string, int64_t>> got;
  for (const auto& e : events.snapshot()) {
    EXPECT_EQ(e.code, 0) << e.kind << " " << e.message;
    got.emplace_back(e.kind, e.value);
  }
  // Seven bytes written, seek to 1, four bytes read ("bcde"), so tell gives 1 + 4 = 5. The length
  // is still 7, and flush and close report true.
  const std::vector<std::pair<std::string, int64_t>> expected = {
      {"int64", 7}, {"int64", 1}, {"int64", 4}, {"int64", 5}, {"int64", 7}, {"bool", 1}, {"bool", 1}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(std::string(buf, 4), "bcde");
  const std::vector<std::string> ops = {"open", "write", "seek", "read", "tell", "get file length", "flush", "close"};
  EXPECT_EQ(state->ops(), ops);
}

TEST_F(WStreamTest, ADirectCloseWaitsForTheQueuedWrites) {
  qvo_handle_ctx_t s = openStream("vos://bkt/c", kWrite);
  ASSERT_NE(s, nullptr);
  state->gated.insert("write");
  qvo_operation_call_t w1 = qvo_writeAsync(s, "ab", 2, nullptr);
  qvo_operation_call_t w2 = qvo_writeAsync(s, "cd", 2, nullptr);
  qvo_perform(s, w1);
  qvo_perform(s, w2);
  bool closed = false;
  // The close runs on its own thread because it may block behind the gated write, and this thread
  // has to release the gate. Whichever comes first, close must be recorded after both writes.
  std::thread closer([&] { closed = qvo_close(s, nullptr); });
  state->release();
  // The join also makes it valid to read closed, which is an ordinary bool written by the other
  // thread.
  closer.join();
  EXPECT_TRUE(closed);
  EXPECT_EQ(state->files["vos://bkt/c"], "abcd");
  const std::vector<std::string> ops = {"open", "write", "write", "close"};
  EXPECT_EQ(state->ops(), ops);
  qvo_wait(s, w2);
  qvo_freeOperationCall(w1);
  qvo_freeOperationCall(w2);
}

TEST_F(WStreamTest, AsyncOpenHandsTheCallbackAUsableStream) {
  state->files["vos://bkt/a"] = "xyz";
  WStreamEvents events;
  qvo_options_t o = qvo_createOptions();
  qvo_setIOContextCallback(o, &WStreamEvents::onIO);
  qvo_setCallbackContext(o, &events);
  qvo_operation_call_t open = qvo_openAsync(ctx, "vos://bkt/a", kRead, 0644, o);
  qvo_operation_call_t missing = qvo_openAsync(ctx, "vos://bkt/none", kRead, 0644, o);
  qvo_freeOptions(o);
  ASSERT_NE(open, nullptr);
  qvo_perform(ctx, open);
  qvo_wait(ctx, open);
  qvo_perform(ctx, missing);
  qvo_wait(ctx, missing);
  ASSERT_TRUE(events.waitFor(2));
  auto got = events.snapshot();
  // The two completions are told apart by their handle, not by arrival order; the failed open
  // carries a null one.
  auto opened = std::find_if(got.begin(), got.end(), [](const auto& e) { return e.handle != nullptr; });
  auto failed = std::find_if(got.begin(), got.end(), [](const auto& e) { return e.handle == nullptr; });
  ASSERT_NE(opened, got.end());
  ASSERT_NE(failed, got.end());
  EXPECT_EQ(opened->code, 0);
  EXPECT_EQ(failed->code, QvoStatusCode::NOT_FOUND);

  // The handle from the callback belongs to the test. It is not in ios, so TearDown will not
  // release it.
  auto* io = static_cast<qvo_io_context_t>(opened->handle);
  qvo_handle_ctx_t s = qvo_createHandleCtx2(store, io);
  qvo_freeIOContext(io);  // the stream context keeps the stream
  char buf[3];
  EXPECT_EQ(qvo_readFully(s, buf, 3, nullptr), 3);
  EXPECT_EQ(std::string(buf, 3), "xyz");
  qvo_freeHandleCtx(s);
  qvo_freeOperationCall(open);
  qvo_freeOperationCall(missing);
}

TEST_F(WStreamTest, AsyncPositionalReadsRunOutsideTheQueue) {
  state->files["vos://bkt/p"] = "0123456789";
  qvo_handle_ctx_t s = openStream("vos://bkt/p", kRead);
  ASSERT_NE(s, nullptr);
  WStreamEvents events;
  qvo_options_t o = qvo_createOptions();
  qvo_setInt64Callback(o, &WStreamEvents::onInt64);
  qvo_setCallbackContext(o, &events);

  // A queued read is held; positional reads complete meanwhile.
  state->gated.insert("read");
  // One buffer per read, since the three are in flight at the same time.
  char held[2], one[3], two[2];
  qvo_operation_call_t read = qvo_readAsync(s, held, 2, o);
  qvo_perform(s, read);
  // The read is at the gate before the positional reads start.
  for (int i = 0; i < 5000 && state->count("read") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  qvo_file_buffers_t b = qvo_createFileBuffers();
  qvo_appendFileBuffer(b, two);
  qvo_longs_t l = qvo_createLongs();
  qvo_appendLong(l, 2);
  qvo_longs_t off = qvo_createLongs();
  qvo_appendLong(off, 8);
  qvo_operation_call_t preadv = qvo_preadvAsync(s, b, l, off, o);
  // The lists may go as soon as the twin has returned.
  qvo_freeFileBuffers(b);
  qvo_freeLongs(l);
  qvo_freeLongs(off);
  qvo_operation_call_t pread = qvo_preadAsync(s, one, 3, 5, o);
  qvo_freeOptions(o);
  qvo_perform(s, pread);
  qvo_perform(s, preadv);
  // These waits return while the queued read is still gated; if positional reads went through the
  // same queue, they would block here.
  qvo_wait(s, pread);
  qvo_wait(s, preadv);
  EXPECT_EQ(std::string(one, 3), "567");
  EXPECT_EQ(std::string(two, 2), "89");
  ASSERT_TRUE(events.waitFor(2));
  EXPECT_EQ(state->count("read"), 1u);  // it is recorded, but still held at the gate
  // Must come before waiting on the queued read, which cannot finish until the gate opens. Its
  // completion is therefore the third event, with 2 bytes.
  state->release();
  qvo_wait(s, read);
  ASSERT_TRUE(events.waitFor(3));
  EXPECT_EQ(events.snapshot().back().value, 2);
  for (auto* c : {read, pread, preadv}) qvo_freeOperationCall(c);
}

TEST_F(WStreamTest, FinalizeReplyIsNullUnlessTheStoreKeepsOne) {
  qvo_handle_ctx_t s = openStream("vos://bkt/r", kWrite);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(qvo_getFinalizeReply(s, nullptr), nullptr);
  EXPECT_EQ(capiStatusOf(s).code, QvoStatusCode::NOT_SUPPORTED);
  EXPECT_EQ(capiStatusOf(s).message, "current store not support get finalize reply yet.");

  // Switched on after the first stream was checked; the second stream is opened, written to
  // nowhere and closed before its reply is requested.
  io->offerFinalizeReply = true;
  qvo_handle_ctx_t t = openStream("vos://bkt/r2", kWrite);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(qvo_close(t, nullptr));
  qvo_finalize_reply_result_t reply = qvo_getFinalizeReply(t, nullptr);
  ASSERT_NE(reply, nullptr) << capiStatusOf(t).message;
  EXPECT_STREQ(qvo_getFinalizeReplyResultUri(reply), "vos://bkt/r2");
  EXPECT_EQ(qvo_getFinalizeReplyResultPartSize(reply), 0);
  // The reply is a separate object that the caller frees; it is not released with the stream
  // context.
  qvo_freeFinalizeReplyResult(reply);
}

TEST_F(WStreamTest, MissingHandlesAndAReleasedStoreEndTheProcess) {
  // This style re-runs the test binary for the child instead of continuing from a bare fork, which
  // matters when the process may hold other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char buf[1];
  EXPECT_DEATH(
      {
        wLogToStderr();
        qvo_read(nullptr, buf, 1, nullptr);
      },
      "ctx is NULL");
  EXPECT_DEATH(
      {
        wLogToStderr();
        qvo_openAsync(nullptr, "vos://bkt/x", kRead, 0, nullptr);
      },
      "ctx is NULL");
  EXPECT_DEATH(
      {
        wLogToStderr();
        qvo_store_t other = qvo_createStore(storeOptions, "vos://bkt/");
        qvo_handle_ctx_t c = qvo_createHandleCtx1(other);
        qvo_freeStore(other);
        qvo_tell(c, nullptr);
      },
      "storeSystem is NULL");
  // Releasing null is accepted and returns normally, in contrast to the fatal checks above; this
  // runs in the test process itself.
  qvo_freeIOContext(nullptr);
  qvo_free(nullptr);
}

}  // namespace
