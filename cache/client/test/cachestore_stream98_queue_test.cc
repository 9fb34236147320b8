// The cache store's stream calls over stub facades: the synchronous results per operation, the
// stream queue (copies in order, call id = queue id, close draining and stopping it, cancel, calls
// after close) and positional reads beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ccapi/common/qvfsx_store_system.h"
#include "ccapi/io/qvfsx_io_operation.h"
#include "ccapi/io/qvfsx_stream_op_calls.h"
#include "client/qvfsx_store_config.h"
#include "context/qvfsx_io_context.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvo_reader.h"
#include "core/qvo_status.h"
#include "core/qvo_store_config.h"
#include "core/qvo_writer.h"
#include "runtime/coro/sync_await.h"
#include "testing/log_capture.h"

namespace stream98_queue {

using Ctx = std::shared_ptr<QvoStoreHandleCtx>;
using namespace std::chrono_literals;

// A gate the stub facades can be held at, and the ordered log of what they were asked.
struct Script {
  // Taken by enter, release, snapshot and the wait helpers. Tests set `hold`, `held` and
  // `rendezvous` directly, so they do it before submitting the calls that read them.
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<std::string> log;
  bool hold = false;    // operations named in `held` wait until released
  std::string held;     // one operation name, or "*" for every operation
  int inside = 0;       // operations waiting at the gate
  int rendezvous = 0;   // pread: wait until this many preads are inside at once (0: none)
  int preadsInside = 0;

  // Logs the operation before it waits at the gate. A held read therefore already shows as
  // {"read"} in the log while anything queued behind it is still absent.
  void enter(const std::string& op) {
    std::unique_lock<std::mutex> lock(mutex);
    log.push_back(op);
    cond.notify_all();
    if (hold && (held == "*" || held == op)) {
      // Counted and announced under the mutex, so waitInside returns only once the operation has
      // really reached the gate. The wait below gives the mutex up, which lets other operations
      // log and lets release get in.
      ++inside;
      cond.notify_all();
      cond.wait(lock, [&] { return !hold; });
      --inside;
    }
  }
  // Opens the gate for good: held operations go on and later ones pass straight through, until a
  // test sets `hold` again.
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    hold = false;
    cond.notify_all();
  }
  // Gives up after five seconds and returns false, so a call that never reaches its facade fails
  // the test instead of hanging it.
  bool waitInside(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, 5s, [&] { return inside >= n; });
  }
  bool waitLogged(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, 5s, [&] { return log.size() >= n; });
  }
  // Returns a copy, so the caller can compare it without holding the mutex while stub operations
  // may still be logging.
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return log;
  }
};

// Fails an operation by name with 3005 "<op> failed".
struct Faults {
  std::string failing;
  // Reports through the handle context and returns true, which tells the stub to skip its normal
  // effect. Nothing is thrown, so callers learn of the failure only from the handle or from the
  // result.
  bool fails(const Ctx& ctx, const std::string& op) const {
    if (failing != op) return false;
    ctx->setError(QvoStatusCode::IO_ERROR, op + " failed");
    return true;
  }
};

// Logs each request and answers with numbers that differ per operation, so a test can tell which
// facade method a result came from. The script is held by reference and has to outlive the reader.
class StubReader : public QvoReader {
 public:
  StubReader(Script& script, Faults faults = {}) : _s(script), _f(std::move(faults)) {}
  void pread(Ctx ctx, int64_t offset, int64_t length, char* buffer, int64_t& bytesRead) override {
    _s.enter("pread");
    if (_s.rendezvous > 0) {
      std::unique_lock<std::mutex> lock(_s.mutex);
      ++_s.preadsInside;
      _s.cond.notify_all();
      together = _s.cond.wait_for(lock, 5s, [&] { return _s.preadsInside >= _s.rendezvous; }) || together;
    }
    // One less than asked, 29 for a length of 30, so a result equal to the request would show that
    // the reader's count was ignored. On failure `bytesRead` is left as the caller set it.
    if (!_f.fails(ctx, "pread")) bytesRead = length - 1;
  }
  void preadv(Ctx, std::vector<std::shared_ptr<QvoPreadRange>>&, int64_t&) override { _s.enter("preadv"); }
  // This method has no count to give back, so a full read's result has to come from the requested
  // length.
  void readFully(Ctx ctx, int64_t, char*) override {
    _s.enter("readFully");
    _f.fails(ctx, "readFully");
  }
  void read(Ctx ctx, int64_t length, char*, int64_t& bytesRead) override {
    _s.enter("read");
    // Half the request, 20 for 40, stands for a short read; a failure writes -1 into the count,
    // which the read call then passes on as its result.
    bytesRead = _f.fails(ctx, "read") ? -1 : length / 2;
  }
  void seek(Ctx ctx, int64_t position) override {
    _s.enter("reader.seek");
    // A refused seek leaves the position where it was, so tests can see from `_position` whether
    // the reader moved.
    if (!_f.fails(ctx, "reader.seek")) _position = position;
  }
  void close(Ctx ctx) override {
    _s.enter("reader.close");
    _f.fails(ctx, "reader.close");
  }
  int64_t getFileLength(Ctx) override {
    _s.enter("length");
    return 4096;
  }
  int64_t tell(Ctx) override {
    _s.enter("reader.tell");
    return _position;
  }
  // Public so that tests can check it directly. It starts at 7 and the writer's at 100, so a tell
  // result shows which facade answered.
  int64_t _position = 7;
  bool together = false;

 private:
  Script& _s;
  Faults _f;
};

// Keeps a position instead of data: a write adds its length and a seek replaces the position, both
// only on success. From 100, a write of 12 gives a tell of 112. Like the reader, it borrows the
// script and has to be destroyed before it.
class StubWriter : public QvoWriter {
 public:
  StubWriter(Script& script, Faults faults = {}) : _s(script), _f(std::move(faults)) {}
  void write(Ctx ctx, const char*, int64_t length) override {
    _s.enter("write");
    if (!_f.fails(ctx, "write")) _position += length;
  }
  void seek(Ctx ctx, int64_t position) override {
    _s.enter("writer.seek");
    if (!_f.fails(ctx, "writer.seek")) _position = position;
  }
  // Logged as "pwrite" to keep this overload apart from the plain write above.
  void write(Ctx, int64_t, const char*, int64_t) override { _s.enter("pwrite"); }
  void directUpload(Ctx, const char*, int64_t) override { _s.enter("upload"); }
  void flush(Ctx) override { _s.enter("flush"); }
  void close(Ctx ctx, bool completeFile) override {
    // The logged name shows whether completion was asked for, while the fault name is
    // "writer.close" in both cases. One Faults value therefore fails either kind of close.
    _s.enter(completeFile ? "writer.close(complete)" : "writer.close");
    _f.fails(ctx, "writer.close");
  }
  void cleanUp() override {}
  int64_t tell(Ctx) override {
    _s.enter("writer.tell");
    return _position;
  }
  int64_t _position = 100;

 private:
  Script& _s;
  Faults _f;
};

// One cache store (not started: the stream calls reach no service) and streams over stubs.
class StreamQueueTest : public ::testing::Test {
 protected:
  // Each test gets its own store, so queues and settings do not carry over from one test to the
  // next.
  void SetUp() override { store = makeStore({}); }

  // Builds a store from a fixed setting plus the pairs given and initialises it without starting
  // it. Failure is reported with EXPECT because an ASSERT needs a function that returns void.
  static std::shared_ptr<QvfsxStoreSystem> makeStore(const std::vector<std::pair<std::string, std::string>>& extra) {
    auto config = std::make_shared<QvoStoreConfig>();
    config->setString("vozedevo.tmp.data.cleaner.enable", "false");
    for (const auto& [k, v] : extra) config->setString(k, v);
    auto made = std::make_shared<QvfsxStoreSystem>(config, std::make_shared<std::string>("tarvo://ns/"));
    auto ctx = made->createStoreHandleCtx(nullptr);
    made->init(ctx, nullptr);
    EXPECT_TRUE(ctx->isOk());
    return made;
  }

  // A stream of `path` holding the facades given; returns its handle context.
  Ctx stream(std::shared_ptr<QvoReader> reader, std::shared_ptr<QvoWriter> writer = nullptr,
             const std::string& path = "vos://bkt.ep/dir/file") {
    // A new I/O context per call means a new stream with its own queue and queue id. Handles made
    // later over the same I/O context share that queue.
    auto io = std::make_shared<QvfsxIOContext>();
    io->setPath(std::make_shared<std::string>(path));
    io->setReader(std::move(reader));
    io->setWriter(std::move(writer));
    return store->createStoreHandleCtx(io);
  }

  // Into the fixture's buffer unless `into` is given.
  std::shared_ptr<QvoReadCall> readCall(int64_t length, bool fully = false, char* into = nullptr) {
    // Options and calls are built with a null handle; the stream comes in only when the call is
    // executed or performed with its context.
    auto o = table.readOptions(nullptr);
    // The stubs never touch the buffer, so calls may share `buf` and lengths need not match what
    // it holds.
    o->setBuf(into != nullptr ? into : buf);
    o->setLength(length);
    o->setReadFully(fully);
    return table.readCall(nullptr, o);
  }
  std::shared_ptr<QvoWriteCall> writeCall(int64_t length, const char* from = nullptr) {
    auto o = table.writeOptions(nullptr);
    o->setBuf(from != nullptr ? from : buf);
    o->setLength(length);
    return table.writeCall(nullptr, o);
  }
  std::shared_ptr<QvoPreadCall> preadCall(int64_t position, int64_t length) {
    auto o = table.preadOptions(nullptr);
    o->setBuf(buf);
    o->setPosition(position);
    o->setLength(length);
    return table.preadCall(nullptr, o);
  }
  std::shared_ptr<QvoSeekCall> seekCall(int64_t position) {
    auto o = table.seekOptions(nullptr);
    o->setPosition(position);
    return table.seekCall(nullptr, o);
  }
  std::shared_ptr<QvoCloseCall> closeCall(const std::string& completeKey = "") {
    auto o = table.closeOptions(nullptr);
    // An empty argument leaves the option off, so the close takes its default path rather than
    // seeing a key without a value.
    if (!completeKey.empty()) o->setString(QvfsxCloseOpCall::kCompleteFileKey, completeKey);
    return table.closeCall(nullptr, o);
  }

  // Runs `call` through the store's perform with a completion callback that records the copy
  // it receives.
  template <typename T>
  void submit(const Ctx& ctx, const std::shared_ptr<T>& call, std::shared_ptr<QvoCoreTask>* seen = nullptr) {
    // The callback is set even when `seen` is null, because having one is what makes perform queue
    // the call. The pointer is kept until the callback runs, so the caller's variable has to live
    // that long and be read only after a wait.
    call->setCallback([seen](Ctx, std::shared_ptr<QvoCoreTask> task) {
      if (seen != nullptr) *seen = std::move(task);
    });
    store->perform(ctx, call);
  }

  static std::shared_ptr<QvfsxIOContext> ioOf(const Ctx& ctx) {
    // Handles are passed around as the base type; the cast gets back the store's own type, which
    // gives access to the stream's I/O context and its queue.
    return std::dynamic_pointer_cast<QvfsxStoreHandleCtx>(ctx)->getQvfsxIOContext();
  }

  std::shared_ptr<QvfsxStoreSystem> store;
  QvfsxIOOperation table;
  char buf[64] = {};
  // One log for the whole test: streams built over it append to the same list, so tests that count
  // entries per case use a local Script instead.
  Script script;
};

// ---- Synchronous runs: the result each operation takes from its facade ----

TEST_F(StreamQueueTest, SynchronousResultsFollowTheFacade) {
  // execute runs the call itself, so results are read from the submitted object with no queue,
  // copy or callback between.
  auto reader = std::make_shared<StubReader>(script);
  auto rctx = stream(reader);
  auto fully = readCall(40, true);
  fully->execute(rctx);
  // The reader reported no count, so 40 is the requested length.
  EXPECT_EQ(fully->getResult(), 40);
  auto part = readCall(40);
  part->execute(rctx);
  EXPECT_EQ(part->getResult(), 20) << "the count the reader wrote";
  auto pread = preadCall(8, 30);
  pread->execute(rctx);
  EXPECT_EQ(pread->getResult(), 29);
  auto tell = table.tellCall(nullptr, table.tellOptions(nullptr));
  tell->execute(rctx);
  EXPECT_EQ(tell->getResult(), 7);
  auto length = table.getFileLengthCall(nullptr, table.getFileLengthOptions(nullptr));
  length->execute(rctx);
  EXPECT_EQ(length->getResult(), 4096);
  auto seek = seekCall(33);
  seek->execute(rctx);
  // A seek answers with its target position, and the next line checks that the reader was really
  // moved there from 7.
  EXPECT_EQ(seek->getResult(), 33);
  EXPECT_EQ(reader->_position, 33);
  EXPECT_TRUE(rctx->isOk());

  auto writer = std::make_shared<StubWriter>(script);
  auto wctx = stream(nullptr, writer);
  auto write = writeCall(12);
  write->execute(wctx);
  EXPECT_EQ(write->getResult(), 12);
  auto wtell = table.tellCall(nullptr, table.tellOptions(nullptr));
  wtell->execute(wctx);
  // The stub starts at 100 and the write added 12.
  EXPECT_EQ(wtell->getResult(), 112);
  auto wlength = table.getFileLengthCall(nullptr, table.getFileLengthOptions(nullptr));
  wlength->execute(wctx);
  EXPECT_EQ(wlength->getResult(), -1) << "no reader";
  EXPECT_TRUE(wctx->isOk());
}

// Both facades get the same fault name, and only the operation with that name refuses. A failed
// full read or write leaves the result at 0, while a failed plain read gives -1, so callers have
// to check the handle and not the number alone.
TEST_F(StreamQueueTest, FacadeFailuresStayInTheHandleContext) {
  struct Case {
    const char* failing;
    int64_t expected;
  };
  for (const Case& c : {Case{"readFully", 0}, Case{"read", -1}, Case{"write", 0}}) {
    SCOPED_TRACE(c.failing);
    auto ctx = stream(std::make_shared<StubReader>(script, Faults{c.failing}),
                      std::make_shared<StubWriter>(script, Faults{c.failing}));
    int64_t result = 0;
    if (std::string(c.failing) == "write") {
      auto call = writeCall(10);
      call->execute(ctx);
      result = call->getResult();
    } else {
      auto call = readCall(10, std::string(c.failing) == "readFully");
      call->execute(ctx);
      result = call->getResult();
    }
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(ctx->getErrCode(), 3005);
    EXPECT_EQ(*ctx->getErrMsg(), std::string(c.failing) + " failed");
  }
}

TEST_F(StreamQueueTest, SeekStopsAtTheFirstRefusalAndAnswersWithoutFacades) {
  auto reader = std::make_shared<StubReader>(script);
  // Only the writer refuses. The reader would accept position 50, so its unchanged 7 shows that
  // the writer is asked first and that its error ends the seek.
  auto both = stream(reader, std::make_shared<StubWriter>(script, Faults{"writer.seek"}));
  auto refused = seekCall(50);
  refused->execute(both);
  EXPECT_EQ(refused->getResult(), -1);
  EXPECT_EQ(*both->getErrMsg(), "writer.seek failed");
  EXPECT_EQ(reader->_position, 7) << "the reader is not moved after the writer refused";

  // With neither facade, seek still echoes its target while tell and length answer -1, and none of
  // them sets an error.
  auto none = stream(nullptr);
  auto seek = seekCall(50);
  seek->execute(none);
  EXPECT_EQ(seek->getResult(), 50);
  auto tell = table.tellCall(nullptr, table.tellOptions(nullptr));
  tell->execute(none);
  EXPECT_EQ(tell->getResult(), -1);
  auto length = table.getFileLengthCall(nullptr, table.getFileLengthOptions(nullptr));
  length->execute(none);
  EXPECT_EQ(length->getResult(), -1);
  EXPECT_TRUE(none->isOk()) << "seek, tell and length need no facade";
}

TEST_F(StreamQueueTest, DataCallsWithoutTheirFacadeFail4120) {
  // Each stream lacks exactly the facade that its cases need, and the last case below uses a
  // handle with no I/O context at all.
  auto writeOnly = stream(nullptr, std::make_shared<StubWriter>(script));
  auto readOnly = stream(std::make_shared<StubReader>(script));
  struct Case {
    const char* name;
    Ctx ctx;
    std::function<int64_t(const Ctx&)> run;
    const char* message;
  };
  std::vector<Case> cases = {
      {"read", writeOnly, [&](const Ctx& c) { auto k = readCall(8); k->execute(c); return k->getResult(); },
       "Reader is not initialized."},
      {"read fully", writeOnly,
       [&](const Ctx& c) { auto k = readCall(8, true); k->execute(c); return k->getResult(); },
       "Reader is not initialized."},
      {"pread", writeOnly, [&](const Ctx& c) { auto k = preadCall(0, 8); k->execute(c); return k->getResult(); },
       "Reader is not initialized."},
      {"write", readOnly, [&](const Ctx& c) { auto k = writeCall(8); k->execute(c); return k->getResult(); },
       "Writer is not initialized."},
      {"no stream", store->createStoreHandleCtx(nullptr),
       [&](const Ctx& c) { auto k = readCall(8); k->execute(c); return k->getResult(); },
       "qvfsxIOContext is not initialized."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases share a handle, so the error of the previous case is cleared before the next
    // run. The result of 0 is just the call's initial value.
    c.ctx->clear();
    EXPECT_EQ(c.run(c.ctx), 0);
    EXPECT_EQ(c.ctx->getErrCode(), 4120);
    EXPECT_EQ(*c.ctx->getErrMsg(), c.message);
  }
  EXPECT_TRUE(script.snapshot().empty()) << "no facade was asked";
}

TEST_F(StreamQueueTest, TableRefusesPreadvAndCopyAndLazyRunsAre4001) {
  auto ctx = stream(std::make_shared<StubReader>(script));
  // Options can be had for preadv and copy; it is the call factory that refuses, with a null call
  // and an error in the handle.
  EXPECT_NE(table.preadvOptions(ctx), nullptr);
  EXPECT_EQ(table.preadvCall(ctx, table.preadvOptions(ctx)), nullptr);
  EXPECT_EQ(*ctx->getErrMsg(), "cache store not support preadv yet");
  // Without the clear, the error left by preadv could be mistaken for one set by copy.
  ctx->clear();
  EXPECT_NE(table.copyOptions(ctx), nullptr);
  EXPECT_EQ(table.copyCall(ctx, table.copyOptions(ctx)), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 4001);
  EXPECT_EQ(*ctx->getErrMsg(), "cache store not support copy yet");

  // One call of each kind that the table does build. All of them refuse the lazy run before
  // reaching a facade, so the script's log stays empty.
  std::vector<std::shared_ptr<QvoOperationCall>> calls = {
      table.openCall(nullptr, table.openOptions(nullptr)), closeCall(), readCall(4), preadCall(0, 4),
      writeCall(4), table.flushCall(nullptr, table.flushOptions(nullptr)), seekCall(1),
      table.tellCall(nullptr, table.tellOptions(nullptr)),
      table.getFileLengthCall(nullptr, table.getFileLengthOptions(nullptr)),
      table.getFinalizeReplyCall(nullptr, table.getFinalizeReplyOptions(nullptr))};
  for (const auto& call : calls) {
    ASSERT_NE(call, nullptr);
    ctx->clear();
    // lazyExecute returns a coroutine task; syncAwait runs it to its end here, so the error is in
    // the handle when the next line reads it.
    qvrt::coro::syncAwait(call->lazyExecute(ctx));
    EXPECT_EQ(ctx->getErrCode(), 4001);
    EXPECT_EQ(*ctx->getErrMsg(), "operation not support lazyExecute");
  }
  EXPECT_TRUE(script.snapshot().empty());
}

// ---- The stream queue ----

TEST_F(StreamQueueTest, AsynchronousCallsRunAsCopiesInOrderWithTheQueueId) {
  auto ctx = stream(std::make_shared<StubReader>(script), std::make_shared<StubWriter>(script));
  // The gate is closed before the first submit, or the read could run through before the write and
  // tell are queued behind it.
  script.hold = true;
  script.held = "read";
  std::shared_ptr<QvoCoreTask> seenRead, seenWrite, seenTell;
  auto read = readCall(40);
  auto write = writeCall(9);
  auto tell = table.tellCall(nullptr, table.tellOptions(nullptr));
  submit(ctx, read, &seenRead);
  // Makes sure that the read is running and not merely queued, so the order seen below does not
  // depend on thread timing.
  ASSERT_TRUE(script.waitInside(1));
  submit(ctx, write, &seenWrite);
  submit(ctx, tell, &seenTell);
  // Leaves time for a write that wrongly overtook the read to show up in the log.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(script.snapshot(), std::vector<std::string>{"read"}) << "the write waits for the read";
  script.release();
  // The tell was queued last and the queue runs in order, so waiting for it covers the read and
  // the write too.
  tell->wait(ctx);
  // With both facades present, tell asks the writer, not the reader.
  EXPECT_EQ(script.snapshot(), (std::vector<std::string>{"read", "write", "writer.tell"}));

  const uint64_t queueId = ioOf(ctx)->getQueueId().value;
  EXPECT_NE(queueId, 0u);
  // Queued calls share the stream's queue id as their call id, so the id tells streams apart but
  // not calls on one stream.
  for (const auto& call : std::vector<std::shared_ptr<QvoOperationCall>>{read, write, tell}) {
    EXPECT_EQ(call->getCallId(), queueId);
  }
  auto readCopy = std::dynamic_pointer_cast<QvoReadCall>(seenRead);
  ASSERT_NE(readCopy, nullptr);
  EXPECT_NE(readCopy.get(), read.get()) << "the callback receives the copy";
  EXPECT_EQ(readCopy->getResult(), 20);
  EXPECT_EQ(readCopy->getCallId(), queueId);
  EXPECT_EQ(read->getResult(), 0) << "the submitted call keeps its initial result";
  EXPECT_EQ(std::dynamic_pointer_cast<QvoWriteCall>(seenWrite)->getResult(), 9);
  // Shows that the write ran first: 100 at the start plus the 9 bytes written.
  EXPECT_EQ(std::dynamic_pointer_cast<QvoTellCall>(seenTell)->getResult(), 109);
  EXPECT_TRUE(ctx->isOk());
}

TEST_F(StreamQueueTest, SynchronousCloseDrainsTheQueueFirst) {
  auto ctx = stream(std::make_shared<StubReader>(script));
  script.hold = true;
  script.held = "read";
  auto read = readCall(10);
  submit(ctx, read);
  ASSERT_TRUE(script.waitInside(1));
  auto close = closeCall();
  std::atomic<bool> closed{false};
  // execute blocks until the queue has drained, so it runs on its own thread and leaves this one
  // free to open the gate.
  std::thread closer([&] {
    close->execute(ctx);
    closed = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(closed.load()) << "close waits for the queued read";
  script.release();
  closer.join();
  EXPECT_TRUE(close->getResult());
  EXPECT_EQ(script.snapshot(), (std::vector<std::string>{"read", "reader.close"}));
  EXPECT_TRUE(ioOf(ctx)->isQueueStopped());
  // The queue has ended: a later asynchronous call completes at once with an error.
  auto late = readCall(4);
  submit(ctx, late);
  // The wait has to return even though the read was refused and never queued.
  late->wait(ctx);
  EXPECT_EQ(ctx->getErrCode(), 3005);
  EXPECT_EQ(*ctx->getErrMsg(), "io queue stopped");
  EXPECT_EQ(script.snapshot().size(), 2u);
}

TEST_F(StreamQueueTest, AsynchronousCloseRunsLastAndRefusesLaterCalls) {
  auto ctx = stream(std::make_shared<StubReader>(script));
  script.hold = true;
  script.held = "read";
  // The caller keeps no pointer to this read; the queue's own copy is what runs and what the close
  // has to wait behind.
  submit(ctx, readCall(10));
  ASSERT_TRUE(script.waitInside(1));
  auto close = closeCall();
  std::shared_ptr<QvoCoreTask> seenClose;
  submit(ctx, close, &seenClose);
  // Checked while the read is still held, so the stop comes from submitting the close and not from
  // running it.
  EXPECT_TRUE(ioOf(ctx)->isQueueStopped()) << "an asynchronous close stops the queue at once";

  auto late = readCall(4);
  std::atomic<int> lateCallbacks{0};
  late->setCallback([&](Ctx, std::shared_ptr<QvoCoreTask>) { ++lateCallbacks; });
  // A second handle over the same I/O context keeps the late call's error apart, so `ctx` still
  // reflects only the read and the close.
  auto lateCtx = store->createStoreHandleCtx(ioOf(ctx));
  store->perform(lateCtx, late);
  late->wait(lateCtx);  // fired: no waiter stays blocked
  EXPECT_EQ(lateCallbacks.load(), 1);
  EXPECT_EQ(lateCtx->getErrCode(), 3005);

  std::atomic<bool> waited{false};
  // The wait on the close blocks while the read is held, so it gets its own thread and `waited`
  // shows whether it returned too early.
  std::thread waiter([&] {
    close->wait(ctx);
    waited = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(waited.load());
  script.release();
  waiter.join();
  EXPECT_EQ(script.snapshot(), (std::vector<std::string>{"read", "reader.close"})) << "the late read never ran";
  auto closeCopy = std::dynamic_pointer_cast<QvoCloseCall>(seenClose);
  ASSERT_NE(closeCopy, nullptr);
  // As with other queued calls, the close's result is on the copy given to the callback.
  EXPECT_TRUE(closeCopy->getResult());
  EXPECT_EQ(close->getCallId(), ioOf(ctx)->getQueueId().value);
}

TEST_F(StreamQueueTest, CancelRemovesAPendingCallAndReportsRunningAndRanOnes) {
  auto ctx = stream(std::make_shared<StubReader>(script));
  script.hold = true;
  script.held = "read";
  auto running = readCall(10);
  submit(ctx, running);
  ASSERT_TRUE(script.waitInside(1));
  auto pending = readCall(12);
  std::atomic<int> pendingCallbacks{0};
  pending->setCallback([&](Ctx, std::shared_ptr<QvoCoreTask>) { ++pendingCallbacks; });
  // The pending read has its own handle, so the clean status after its cancel cannot be confused
  // with the error that cancelling the running read puts into `ctx`.
  auto pendingCtx = store->createStoreHandleCtx(ioOf(ctx));
  store->perform(pendingCtx, pending);

  pending->cancel(pendingCtx);
  EXPECT_TRUE(pendingCtx->isOk()) << "a removed call leaves the status untouched";
  // A removed call never runs and its callback never fires, yet its waiters are released;
  // otherwise this line would hang.
  pending->wait(pendingCtx);  // released by the cancel
  // Cancelling does not interrupt a call that has started. It only reports the state, and the read
  // still has to be released and waited for.
  running->cancel(ctx);
  EXPECT_EQ(ctx->getErrCode(), 3005);
  EXPECT_EQ(*ctx->getErrMsg(), "io task executing");
  script.release();
  running->wait(ctx);
  // Clears the "io task executing" error, so the message checked next comes from the second
  // cancel.
  ctx->clear();
  running->cancel(ctx);
  EXPECT_EQ(*ctx->getErrMsg(), "io task executed");

  auto close = closeCall();
  // Draining the queue first makes the log final: had the removed read still been queued, it would
  // have run before the close.
  close->execute(ctx);  // drains what is left
  EXPECT_EQ(script.snapshot(), (std::vector<std::string>{"read", "reader.close"})) << "the removed read never ran";
  EXPECT_EQ(pendingCallbacks.load(), 0);
  EXPECT_EQ(pending->getResult(), 0);
}

TEST_F(StreamQueueTest, TwoPreadsRunSideBySideOutsideTheQueue) {
  auto reader = std::make_shared<StubReader>(script);
  auto ctx = stream(reader);
  script.rendezvous = 2;
  auto first = preadCall(0, 16);
  auto second = preadCall(100, 16);
  std::shared_ptr<QvoCoreTask> seenFirst;
  submit(ctx, first, &seenFirst);
  submit(ctx, second);
  first->wait(ctx);
  second->wait(ctx);
  EXPECT_TRUE(reader->together) << "each pread saw the other inside the reader";
  EXPECT_EQ(first->getResult(), 15) << "a pread runs on the call itself, not a copy";
  // The callback gets the submitted object itself, unlike queued calls, whose callbacks receive a
  // copy.
  EXPECT_EQ(seenFirst.get(), first.get());
  EXPECT_NE(first->getCallId(), 0u);
  // A pread gets a nonzero id of its own; there is no queue id to share, because this stream's
  // queue was never set up.
  EXPECT_NE(first->getCallId(), second->getCallId());
  EXPECT_FALSE(ioOf(ctx)->isQueueInited()) << "preads start no queue";
}

TEST_F(StreamQueueTest, CloseOfAWriterCompletesUnlessToldNotTo) {
  struct Case {
    const char* key;
    const char* writerClose;
  };
  // Only a value reading "false", in upper or lower case, prevents completion. "maybe" and an
  // absent key both complete.
  for (const Case& c : {Case{"false", "writer.close"}, Case{"FALSE", "writer.close"},
                        Case{"maybe", "writer.close(complete)"}, Case{"", "writer.close(complete)"}}) {
    SCOPED_TRACE(c.key);
    // A script per case, so the two log entries checked below belong to this close alone.
    Script s;
    auto ctx = stream(nullptr, std::make_shared<StubWriter>(s));
    auto close = closeCall(c.key);
    close->execute(ctx);
    auto log = s.snapshot();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "writer.tell") << "the position is read before the writer is closed";
    EXPECT_EQ(log[1], c.writerClose);
    const bool completes = std::string(c.writerClose) == "writer.close(complete)";
    // A completion was attempted: the close call refuses a writer that is not the cache client's.
    EXPECT_EQ(close->getResult(), !completes);
    EXPECT_EQ(ctx->isOk(), !completes);
  }
  Script s;
  auto failing = stream(nullptr, std::make_shared<StubWriter>(s, Faults{"writer.close"}));
  // With "false" no completion is attempted, so the error that is checked can only be the writer's
  // own refusal to close.
  auto close = closeCall("false");
  close->execute(failing);
  EXPECT_FALSE(close->getResult());
  EXPECT_EQ(*failing->getErrMsg(), "writer.close failed");
}

TEST_F(StreamQueueTest, CloseWarnsOfOtherKeysAndFlushNeedsTheCacheWriter) {
  qvo::testing::LogCapture log;
  auto ctx = stream(nullptr, std::make_shared<StubWriter>(script));
  auto o = table.closeOptions(nullptr);
  // Turning completion off keeps the stub writer's refusal out of the way. The result is then
  // true, which shows that an unknown key brings a warning and not a failure.
  o->setString(QvfsxCloseOpCall::kCompleteFileKey, "false");
  o->setString("QVO_CLOSE_OPTS_OTHER", "1");
  auto close = table.closeCall(nullptr, o);
  close->execute(ctx);
  EXPECT_TRUE(close->getResult());
  EXPECT_TRUE(log.contains("unkown options QVO_CLOSE_OPTS_OTHER"));
  EXPECT_FALSE(log.contains("unkown options " + std::string(QvfsxCloseOpCall::kCompleteFileKey)));

  auto flushCtx = stream(nullptr, std::make_shared<StubWriter>(script));
  // The stream does have a writer, but flush accepts only the cache client's own type and treats
  // the stub as if none were set.
  auto flush = table.flushCall(nullptr, table.flushOptions(nullptr));
  flush->execute(flushCtx);
  EXPECT_FALSE(flush->getResult());
  EXPECT_EQ(flushCtx->getErrCode(), 4120);
  EXPECT_EQ(*flushCtx->getErrMsg(), "Writer is not initialized.");
}

// With the store's asynchronous setting a call without callback is queued, and perform waits for
// it and hands the copy's result to the submitted call.
TEST_F(StreamQueueTest, AsynchronousStoreQueuesAndHandsBackTheResult) {
  auto async = makeStore({{"vozedevo.async.enable", "true"}});
  auto io = std::make_shared<QvfsxIOContext>();
  io->setReader(std::make_shared<StubReader>(script));
  // The handle comes from the asynchronous store and not from the fixture's, whose calls without a
  // callback are not queued.
  auto ctx = async->createStoreHandleCtx(io);
  auto read = readCall(30);
  async->perform(ctx, read);
  // Half of 30, as the stub reports. A call submitted with a callback would have kept its initial
  // 0 here, since only the waiting perform copies the result back.
  EXPECT_EQ(read->getResult(), 15);
  EXPECT_TRUE(io->isQueueInited());
  EXPECT_EQ(read->getCallId(), io->getQueueId().value);
  auto close = closeCall();
  async->perform(ctx, close);
  EXPECT_TRUE(close->getResult());
  EXPECT_TRUE(io->isQueueStopped());
  EXPECT_EQ(script.snapshot(), (std::vector<std::string>{"read", "reader.close"}));
}

TEST_F(StreamQueueTest, MagicCommitStagingFilesAreClosedWithoutCompleting) {
  struct Case {
    const char* path;
    bool magicSetting;
    const char* writerClose;
  };
  // With the setting on, a file below `__magic` is closed without completing, with or without a
  // job directory or `__base` in its path. Names ending in .pending or .pendingset are completed
  // even there. `__base` alone changes nothing once the setting is off, as the last row shows.
  const Case cases[] = {
      {"vos://bkt.ep/out/__magic/job-1/__base/part-0", true, "writer.close"},
      {"vos://bkt.ep/out/__magic/part-0", true, "writer.close"},
      {"vos://bkt.ep/out/__magic/job-1/part-0.pending", true, "writer.close(complete)"},
      {"vos://bkt.ep/out/__magic/job-1/part-0.pendingset", true, "writer.close(complete)"},
      {"vos://bkt.ep/out/part-0", true, "writer.close(complete)"},
      {"vos://bkt.ep/out/__magic/job-1/__base/part-0", false, "writer.close(complete)"},
  };
  // The fixture's store does not set this key and behaves as enabled, so only the disabled store
  // has to be built.
  auto off = makeStore({{"vozedevo.magic.commit.enable", "false"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.magicSetting ? "" : " (magic commit off)"));
    Script s;
    auto io = std::make_shared<QvfsxIOContext>();
    io->setPath(std::make_shared<std::string>(c.path));
    io->setWriter(std::make_shared<StubWriter>(s));
    // The setting belongs to the store, so the same path gives a different close depending on
    // which store made the handle.
    auto ctx = (c.magicSetting ? store : off)->createStoreHandleCtx(io);
    auto close = closeCall();
    close->execute(ctx);
    // The last entry is the close; the writer's position is read before it and logged first.
    EXPECT_EQ(s.snapshot().back(), c.writerClose);
    const bool completes = std::string(c.writerClose) == "writer.close(complete)";
    // The completion refuses a writer that is not the cache client's: it was attempted.
    EXPECT_EQ(close->getResult(), !completes);
    EXPECT_EQ(ctx->isOk(), !completes);
  }
}

TEST_F(StreamQueueTest, CloseAndFinalizeReplyOfAStreamWithoutFacades) {
  auto ctx = stream(nullptr);
  auto close = closeCall();
  close->execute(ctx);
  EXPECT_TRUE(close->getResult());
  auto reply = table.getFinalizeReplyCall(nullptr, table.getFinalizeReplyOptions(nullptr));
  reply->execute(ctx);
  // A stream without facades has no reply to give, and that is a null result, not an error.
  EXPECT_EQ(reply->getResult(), nullptr);
  EXPECT_TRUE(ctx->isOk());

  Script s;
  // A reader's close failure reaches the close call too: the result is false and the stub's 3005
  // stays in the handle.
  auto failingReader = stream(std::make_shared<StubReader>(s, Faults{"reader.close"}));
  auto readerClose = closeCall();
  readerClose->execute(failingReader);
  EXPECT_FALSE(readerClose->getResult());
  EXPECT_EQ(failingReader->getErrCode(), 3005);
}

// ---- Open ----

TEST_F(StreamQueueTest, ColumnarPoliciesAndTheProfileSwitch) {
  auto config = std::make_shared<QvfsxStoreConfig>();
  struct Case {
    const char* policy;
    bool columnar;
  };
  // Names are matched case by case as written, so "parquet" counts and "Parquet" does not. In
  // "sequential,columnar" one matching entry of the list is enough, although "sequential" alone is
  // not columnar.
  for (const Case& c : {Case{"parquet", true}, Case{"orc", true}, Case{"random", true}, Case{"vectored", true},
                        Case{"sequential,columnar", true}, Case{"Parquet", false}, Case{"sequential", false},
                        Case{"", false}}) {
    SCOPED_TRACE(c.policy);
    auto o = table.openOptions(nullptr);
    // The row without a policy leaves the key unset, which tests the default.
    if (*c.policy != '\0') o->setString(QvfsxOpenOpCall::kReadPolicyKey, c.policy);
    QvfsxOpenOpCall call(o);
    EXPECT_EQ(call.checkIsColumnar(config), c.columnar);
  }
  // The switch wins over the policy: "parquet" was columnar in the loop above and no longer is
  // with the same config object.
  config->setString("vozedevo.read.profile.enable", "false");
  auto o = table.openOptions(nullptr);
  o->setString(QvfsxOpenOpCall::kReadPolicyKey, "parquet");
  EXPECT_FALSE(QvfsxOpenOpCall(o).checkIsColumnar(config));
}

TEST_F(StreamQueueTest, AsynchronousOpenTimedWaitWaitsForTheRun) {
  // An open starts without a stream, so the handle is made with no I/O context.
  auto ctx = store->createStoreHandleCtx(nullptr);
  auto o = table.openOptions(nullptr);
  o->setPath(std::make_shared<std::string>("tarvo://ns/file"));
  o->setFlags(0x10000);
  auto open = table.openCall(ctx, o);
  std::atomic<bool> called{false};
  std::shared_ptr<QvoCoreTask> seen;
  open->setCallback([&](Ctx, std::shared_ptr<QvoCoreTask> task) {
    // Delays the callback, so a timed wait that returned once the open had run, without waiting
    // for its callback, would find `called` still false.
    std::this_thread::sleep_for(20ms);
    seen = std::move(task);
    // Set after `seen`, so whoever reads true here can also rely on `seen` being filled in.
    called = true;
  });
  store->perform(ctx, open);
  open->timeWait(ctx, 5000);
  EXPECT_TRUE(called.load()) << "the timed wait returns after the run and its callback";
  EXPECT_NE(open->getCallId(), 0u);
  ASSERT_NE(seen, nullptr);
  EXPECT_NE(seen.get(), open.get()) << "the copy ran";
  EXPECT_FALSE(ctx->isOk()) << "an unstarted store cannot open";
  EXPECT_EQ(std::dynamic_pointer_cast<QvoOpenCall>(seen)->getResult(), nullptr);
}

// ---- Many threads on one store ----

TEST_F(StreamQueueTest, EightThreadsOfStreamCallsOnOneStore) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Built at full size at once, because a Script holds a mutex and can be neither copied nor
  // moved. The stubs keep references into this vector, so it also has to outlive the threads.
  std::vector<Script> scripts(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value since the loop goes on changing it; the shared objects are captured
    // by reference and live until the joins.
    threads.emplace_back([&, t] {
      auto reader = std::make_shared<StubReader>(scripts[t]);
      auto writer = std::make_shared<StubWriter>(scripts[t]);
      // Even threads get a stream with only a reader and odd ones a stream with only a writer, so
      // both kinds of queue run at once on the one store.
      auto ctx = stream(t % 2 == 0 ? std::shared_ptr<QvoReader>(reader) : nullptr,
                        t % 2 == 0 ? nullptr : std::shared_ptr<QvoWriter>(writer));
      char local[16] = {};
      for (int i = 0; i < kRounds; ++i) {
        std::shared_ptr<QvoOperationCall> call;
        if (t % 2 == 0) {
          call = readCall(8, false, local);
        } else {
          call = writeCall(8, local);
        }
        // Even rounds queue the call and wait for it, odd rounds run it without a callback. Each
        // round ends before the next begins, so a thread has one call open at a time.
        if (i % 2 == 0) {
          call->setCallback([](Ctx, std::shared_ptr<QvoCoreTask>) {});
          store->perform(ctx, call);
          call->wait(ctx);
        } else {
          store->perform(ctx, call);
        }
        if (!ctx->isOk()) ++failures;
      }
      auto opts = table.closeOptions(nullptr);
      // The stub writer would be refused by a completing close, so completion is turned off to
      // keep `failures` at zero.
      opts->setString(QvfsxCloseOpCall::kCompleteFileKey, "false");
      auto close = table.closeCall(nullptr, opts);
      store->perform(ctx, close);
      if (!ctx->isOk()) ++failures;
      // Each of the 40 writes adds 8 bytes to the starting 100, so 420 shows that no write was
      // lost or run twice.
      if (t % 2 != 0 && writer->_position != 100 + 8 * kRounds) ++failures;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // A reading thread logs 40 reads and one close, 41 entries. A writing thread logs 42, because
  // its close also asks the writer for its position.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(scripts[t].snapshot().size(), t % 2 == 0 ? kRounds + 1u : kRounds + 2u);
}

}  // namespace stream98_queue
