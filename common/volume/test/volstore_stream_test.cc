// Volume streams through the C interface against the fake catalog and the fake object store:
// open (object path, one cached object store, stream ids, write bits refused), the reading calls
// and their answers at and past the end, closed streams, and queued asynchronous calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <string>
#include <vector>

#include "ccapi/marsk/marsk_volume_io_context.h"
#include "ccapi/marsk/marsk_volume_store_system.h"
#include "core/qvo_io_operation.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_core.h"
#include "helpers/volume_fixture.h"
#include "qvo_api.h"

namespace {

using volume_test::CStore;
using volume_test::statusText;
using volume_test::VolumeWorld;

// The 60 characters are all different, so the text a read returns also tells the offset it came
// from: '0' to '9' sit at 0 to 9, 'a' at 10, 'k' at 20 and 'X' at 59.
const std::string kSixty = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX";

// Members are destroyed in reverse order, so the store goes before the world whose fake servers it
// talks to. Keep the world declared first.
class VolumeStreamTest : public ::testing::Test {
 protected:
  // The files are seeded before the store connects. The size check guards the literal 60 and 61 in
  // the end-of-file tests, and a failed ASSERT here keeps the test body from running.
  void SetUp() override {
    ASSERT_EQ(kSixty.size(), 60u);
    world.seedFile("a/b.txt", kSixty);
    world.seedDir("d");
    store = std::make_unique<CStore>(world.settings());
    ASSERT_EQ(store->code(), 0) << store->message();
  }
  // Gives an open stream on the seeded file. The caller owns the handle and must free it after
  // closing. A failed open is only recorded here and null comes back, so each test asserts on the
  // handle before using it.
  qvo_handle_ctx_t openB() {
    qvo_handle_ctx_t s = store->open(VolumeWorld::uri("a/b.txt"));
    EXPECT_NE(s, nullptr) << store->message();
    return s;
  }
  VolumeWorld world;
  std::unique_ptr<CStore> store;
};

TEST_F(VolumeStreamTest, OpenReadsTheObjectUnderTheStorageLocation) {
  // Connecting in SetUp may already have left requests in the journal; after this, the entries
  // come from the open, the read and the close.
  world.objects().server().clearJournal();
  qvo_handle_ctx_t s = openB();
  ASSERT_NE(s, nullptr);
  char buf[64] = {};
  EXPECT_EQ(qvo_read(s, buf, 10, nullptr), 10) << statusText(s);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  EXPECT_TRUE(qvo_close(s, nullptr)) << statusText(s);
  qvo_freeHandleCtx(s);
  bool sawObject = false;
  // The journal holds the request target in its encoded form: the bucket, then the key with each
  // slash as %2F, so key home/a/b.txt becomes home%2Fa%2Fb.txt.
  for (const auto& e : world.objects().server().journal()) {
    if (e.target == "/vbucket/home%2Fa%2Fb.txt") sawObject = true;
  }
  // Collected only for the failure message, to show which targets were requested instead.
  std::string targets;
  for (const auto& e : world.objects().server().journal()) targets += e.method + " " + e.target + "\n";
  EXPECT_TRUE(sawObject) << "the object path is the storage location followed by the volume path:\n" << targets;
  EXPECT_EQ(world.catalog().count("GetVolumeFileInfo"), 0u) << "open asks the catalog nothing";
}

// One store handle serves every row, so each failed open must leave it usable and put its own code
// in place of the previous row's.
TEST_F(VolumeStreamTest, OpenFailures) {
  struct Row {
    std::string uri;
    int flags;
    int32_t code;
    std::string message;  // empty: not checked
  };
  // Three kinds of failure: a missing object, a path the store will not map (a '*' in a parent
  // component, or a volume named "other"), and flags that ask for writing. The text for the
  // missing object is left unchecked.
  const std::vector<Row> rows = {
      {VolumeWorld::uri("a/missing"), QVO_OPEN_READ_ONLY, 3001, ""},
      {VolumeWorld::uri("a*/b.txt"), QVO_OPEN_READ_ONLY, 1001, "url is not valid"},
      {"wyke://clg-1/volume/other/a/b.txt", QVO_OPEN_READ_ONLY, 1001, "url is not valid"},
      {VolumeWorld::uri("a/b.txt"), QVO_OPEN_READ_WRITE, 4001, "marsk volume not support open for write yet"},
      {VolumeWorld::uri("a/b.txt"), QVO_OPEN_APPEND, 4001, "marsk volume not support open for write yet"},
      {VolumeWorld::uri("a/b.txt"), QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE, 4001,
       "marsk volume not support open for write yet"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.uri + " flags " + std::to_string(row.flags));
    EXPECT_EQ(store->open(row.uri, row.flags), nullptr);
    EXPECT_EQ(store->code(), row.code) << store->message();
    if (!row.message.empty()) {
      EXPECT_EQ(store->message(), row.message);
    }
  }
  // The last row asked to create and overwrite an existing object, so unchanged content shows the
  // refusal came before any truncation.
  EXPECT_EQ(world.objects().objectData(volume_test::kBucket, "home/a/b.txt"), kSixty) << "nothing was replaced";
}

// The write-only bit alone, and with the create bits as the README's example gives them, opens
// nothing: no writer under the storage location, on an existing path or a new one.
class MendVolumeOpenTest : public VolumeStreamTest {};

TEST_F(MendVolumeOpenTest, WriteOnlyOpensAreRefused) {
  world.objects().server().clearJournal();
  // A braced list in a range-for needs one element type. The int braces give the lone flag the
  // same type as the OR-ed values beside it.
  for (int flags : {int{QVO_OPEN_WRITE_ONLY}, QVO_OPEN_WRITE_ONLY | QVO_OPEN_CREATE,
                    QVO_OPEN_WRITE_ONLY | QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE}) {
    // Naming std::string converts each literal, which the concatenation in the trace text needs.
    // One path exists and the other does not, and both must get the same answer.
    for (const std::string rel : {"a/b.txt", "a/new.txt"}) {
      SCOPED_TRACE(rel + " flags " + std::to_string(flags));
      EXPECT_EQ(store->open(VolumeWorld::uri(rel), flags), nullptr);
      EXPECT_EQ(store->code(), 4001) << store->message();
      EXPECT_EQ(store->message(), "marsk volume not support open for write yet");
    }
  }
  // Covers all six opens, three flag sets on two paths. Even a lookup of the existing object would
  // leave an entry, so the flags have to be checked before any request is sent.
  EXPECT_EQ(world.objects().server().journal().size(), 0u) << "nothing reached the object store";
  EXPECT_EQ(world.objects().objectData(volume_test::kBucket, "home/a/b.txt"), kSixty);
}

// The reading calls as the object store's reader answers them.
TEST_F(VolumeStreamTest, ReadingCallsAtAndPastTheEnd) {
  qvo_handle_ctx_t s = openB();
  ASSERT_NE(s, nullptr);
  // One scripted call with its expected result and status. The steps share a stream, so the
  // position one step leaves is where the next begins; inserting or reordering steps changes the
  // later results.
  struct Step {
    std::string what;
    // Takes the loop's buffer as its argument. Steps that only move or report the position ignore
    // it.
    std::function<int64_t(char*)> call;
    int64_t result;
    int32_t code;
    std::string message;
  };
  // The first read asks for 100 and gets the 60 there are. The next gives -1 with code 0, so plain
  // end of file is told apart from an error only by the status. Reading fully from 0 cannot fill
  // 100 bytes and fails with 4126 instead. Seeking to 60, the length, is allowed, while 61 is
  // refused.
  const std::vector<Step> steps = {
      {"read more than there is", [&](char* b) { return qvo_read(s, b, 100, nullptr); }, 60, 0, ""},
      {"read at the end", [&](char* b) { return qvo_read(s, b, 100, nullptr); }, -1, 0, ""},
      {"seek back", [&](char*) { return qvo_seek(s, 0, nullptr); }, 0, 0, ""},
      {"read fully more than there is", [&](char* b) { return qvo_readFully(s, b, 100, nullptr); }, -1, 4126, "read EOF"},
      {"seek to the start", [&](char*) { return qvo_seek(s, 0, nullptr); }, 0, 0, ""},
      {"read nothing", [&](char* b) { return qvo_read(s, b, 0, nullptr); }, 0, 0, ""},
      // A refused read gives the failure value; the status tells the failure.
      {"read a negative length", [&](char* b) { return qvo_read(s, b, -1, nullptr); }, -1, 4120, "invalid length"},
      {"seek to the length", [&](char*) { return qvo_seek(s, 60, nullptr); }, 60, 0, ""},
      {"tell at the length", [&](char*) { return qvo_tell(s, nullptr); }, 60, 0, ""},
      {"seek past the end", [&](char*) { return qvo_seek(s, 61, nullptr); }, -1, 4126, "seek EOF"},
      {"seek before the start", [&](char*) { return qvo_seek(s, -1, nullptr); }, -1, 4120, "invalid offset"},
      {"seek to 3", [&](char*) { return qvo_seek(s, 3, nullptr); }, 3, 0, ""},
      {"length", [&](char*) { return qvo_getFileLength(s, nullptr); }, 60, 0, ""},
      {"pread inside", [&](char* b) { return qvo_pread(s, b, 5, 10, nullptr); }, 5, 0, ""},
      {"pread and length left the position", [&](char*) { return qvo_tell(s, nullptr); }, 3, 0, ""},
      {"pread at the length", [&](char* b) { return qvo_pread(s, b, 5, 60, nullptr); }, -1, 0, ""},
      {"pread at a negative offset", [&](char* b) { return qvo_pread(s, b, 5, -1, nullptr); }, -1, 4120, "invalid offset"},
      {"read goes on from the position", [&](char* b) { return qvo_read(s, b, 4, nullptr); }, 4, 0, ""},
  };
  // The status is checked after successes too: the seek that follows the 4126 failure must bring
  // the code back to 0, or an old error would look like a new one.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // Fresh for each step, so no text is left over from an earlier one, and larger than the 100
    // bytes that the longest read asks for.
    char buf[128] = {};
    EXPECT_EQ(step.call(buf), step.result) << statusText(s);
    EXPECT_EQ(qvo_getHandleCtxErrorCode(s), step.code) << statusText(s);
    if (!step.message.empty()) {
      EXPECT_STREQ(qvo_getHandleCtxErrorMsg(s), step.message.c_str());
    }
    // The seek put the position at 3. Neither the positional reads nor the length query after it
    // may move it, so four bytes from 3 are "3456".
    if (step.what == "read goes on from the position") {
      EXPECT_EQ(std::string(buf, 4), "3456");
    }
    // Offset 10 is the first letter after the ten digits, hence "abcde".
    if (step.what == "pread inside") {
      EXPECT_EQ(std::string(buf, 5), "abcde");
    }
  }
  EXPECT_TRUE(qvo_close(s, nullptr)) << statusText(s);
  qvo_freeHandleCtx(s);
}

// Closing and freeing are separate steps: the handle stays valid after the close, so that calls on
// it can be refused with a status, and it must still be freed.
TEST_F(VolumeStreamTest, AClosedStreamRefusesDataCalls) {
  qvo_handle_ctx_t s = openB();
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(qvo_close(s, nullptr)) << statusText(s);
  char buf[8];
  EXPECT_EQ(qvo_read(s, buf, 4, nullptr), -1);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(s), 4001);
  EXPECT_STREQ(qvo_getHandleCtxErrorMsg(s), "stream is closed");
  // A positional read is refused as well, although it does not depend on the stream's position.
  EXPECT_EQ(qvo_pread(s, buf, 4, 0, nullptr), -1);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(s), 4001);
  EXPECT_EQ(qvo_seek(s, 1, nullptr), -1);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(s), 4001);
  // Runs while the handle still carries 4001 from the refused seek, so the close must report its
  // own outcome and not the earlier status.
  EXPECT_TRUE(qvo_close(s, nullptr)) << "a second close succeeds: " << statusText(s);
  qvo_freeHandleCtx(s);
}

// ---- asynchronous calls

struct Recorder {
  // Guards the events, since callbacks may add from worker threads while the test thread reads
  // them.
  std::mutex m;
  std::vector<std::string> events;
  void add(const std::string& e) {
    std::lock_guard<std::mutex> lock(m);
    events.push_back(e);
  }
  // Returns a copy made under the lock, so a test can compare the list while a callback is still
  // adding to the original.
  std::vector<std::string> all() {
    std::lock_guard<std::mutex> lock(m);
    return events;
  }
};

// The context handed to a callback through a raw pointer. The slot, its buffer and its recorder
// must outlive the call, so the tests keep them as locals and finish every call before leaving. A
// close uses a slot too, with its buffer untouched.
struct ReadSlot {
  Recorder* recorder;
  std::string name;
  // When set, the callback holds its thread (for a queued call: the stream's queue) until the
  // test opens the latch.
  std::latch* hold = nullptr;
  // Filled by the read itself. The tests ask for at most 4 bytes, well inside the 16.
  char buf[16] = {};
};

// Logs a call as name, result, status code and the bytes read: a read of 4 bytes from the start
// gives "r1=4:0:0123". A failed call has no bytes and ends with a colon, as in "late=-1:" followed
// by the code and ":".
void onInt64(qvo_handle_ctx_t ctx, int64_t result, void* context) {
  auto* slot = static_cast<ReadSlot*>(context);
  // Waits before logging, so a held call shows up in the events after whatever finished while it
  // was held.
  if (slot->hold != nullptr) slot->hold->wait();
  // The code is taken from the context before the context is freed below. The check on the result
  // keeps -1 from turning into a huge length.
  slot->recorder->add(slot->name + "=" + std::to_string(result) + ":" + std::to_string(qvo_getHandleCtxErrorCode(ctx)) +
                      ":" + std::string(slot->buf, result > 0 ? static_cast<size_t>(result) : 0));
  qvo_freeHandleCtx(ctx);  // the callback owns the handle context it is given
}

// The counterpart for calls with a yes or no result, such as a close: it logs "close=true:0". It
// does not look at the latch, so setting one on a close slot has no effect.
void onBool(qvo_handle_ctx_t ctx, bool result, void* context) {
  auto* slot = static_cast<ReadSlot*>(context);
  slot->recorder->add(slot->name + "=" + (result ? "true" : "false") + ":" +
                      std::to_string(qvo_getHandleCtxErrorCode(ctx)));
  qvo_freeHandleCtx(ctx);
}

// The caller owns the options and frees them once the call is over. The callback kind has to match
// the result type of the call: this one serves reads, the bool version serves closes.
qvo_options_t int64Callback(ReadSlot* slot) {
  qvo_options_t o = qvo_createOptions();
  qvo_setInt64Callback(o, &onInt64);
  qvo_setCallbackContext(o, slot);
  return o;
}

qvo_options_t boolCallback(ReadSlot* slot) {
  qvo_options_t o = qvo_createOptions();
  qvo_setBoolCallback(o, &onBool);
  qvo_setCallbackContext(o, slot);
  return o;
}

// The close here is the synchronous call. Nothing waits on the reads one by one, so the close is
// the only thing that can make the events complete by the time they are compared.
TEST_F(VolumeStreamTest, QueuedReadsRunInOrderAndASynchronousCloseWaitsForThem) {
  qvo_handle_ctx_t s = openB();
  ASSERT_NE(s, nullptr);
  Recorder rec;
  // A fixed array, so the slot addresses given to the options stay valid while the calls are
  // pending.
  ReadSlot slots[3] = {{&rec, "r1"}, {&rec, "r2"}, {&rec, "r3"}};
  std::vector<qvo_operation_call_t> calls;
  std::vector<qvo_options_t> options;
  // The reads carry no offset and each takes up where the one before ended: 0 to 3, 4 to 7, 8 to
  // 11. Running out of order would change the bytes as well as the order of the events.
  for (auto& slot : slots) {
    options.push_back(int64Callback(&slot));
    calls.push_back(qvo_readAsync(s, slot.buf, 4, options.back()));
    ASSERT_NE(calls.back(), nullptr) << statusText(s);
    // Making the call and submitting it are separate steps; the read joins the stream's queue
    // here.
    qvo_perform(s, calls.back());
  }
  EXPECT_TRUE(qvo_close(s, nullptr)) << statusText(s);
  EXPECT_EQ(rec.all(), (std::vector<std::string>{"r1=4:0:0123", "r2=4:0:4567", "r3=4:0:89ab"}))
      << "close returned before the queued reads ran, or they ran out of order";
  // Released only after the close returned, when the queued calls and their callbacks are over.
  // The stream handle goes last.
  for (auto c : calls) qvo_freeOperationCall(c);
  for (auto o : options) qvo_freeOptions(o);
  qvo_freeHandleCtx(s);
}

TEST_F(VolumeStreamTest, WaitOnAnAsynchronousCloseAndCallsSubmittedAfterIt) {
  qvo_handle_ctx_t s = openB();
  ASSERT_NE(s, nullptr);
  Recorder rec;
  ReadSlot read1{&rec, "read"}, close1{&rec, "close"}, late{&rec, "late"};
  qvo_options_t o1 = int64Callback(&read1), o2 = boolCallback(&close1), o3 = int64Callback(&late);
  // This read is never waited for. The close queued behind it is, and the expected events show
  // that waiting for the later call is enough.
  qvo_operation_call_t r = qvo_readAsync(s, read1.buf, 2, o1);
  qvo_perform(s, r);
  qvo_operation_call_t c = qvo_closeAsync(s, o2);
  ASSERT_NE(c, nullptr) << statusText(s);
  qvo_perform(s, c);
  qvo_wait(s, c);
  EXPECT_EQ(rec.all(), (std::vector<std::string>{"read=2:0:01", "close=true:0"}));
  // Submitted after the close: refused at once, its callback called and its wait released (the
  // unified layer's own queue refuses it before the volume store sees it).
  qvo_operation_call_t after = qvo_readAsync(s, late.buf, 2, o3);
  // Making a call on a closed stream still succeeds; the refusal comes when the call is performed.
  ASSERT_NE(after, nullptr) << statusText(s);
  qvo_perform(s, after);
  qvo_wait(s, after);
  auto events = rec.all();
  ASSERT_EQ(events.size(), 3u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // exact error code stays open, and the next check only rules out 0.
  EXPECT_EQ(events[2].rfind("late=-1:", 0), 0u) << events[2];
  EXPECT_NE(events[2], "late=-1:0:") << "a refused call reports a failure";
  for (auto call : {r, c, after}) qvo_freeOperationCall(call);
  for (auto o : {o1, o2, o3}) qvo_freeOptions(o);
  qvo_freeHandleCtx(s);
}

// Three steps have to happen in a fixed order: the read blocks the queue, the close behind it is
// cancelled, and only then is the gate opened.
TEST_F(VolumeStreamTest, ACancelledQueuedCloseNeverRuns) {
  qvo_handle_ctx_t s = openB();
  ASSERT_NE(s, nullptr);
  Recorder rec;
  // A count of one: a single count_down releases the waiting callback for good.
  std::latch gate(1);
  // The read holds the queue until the close behind it was cancelled.
  ReadSlot read1{&rec, "read", &gate}, close1{&rec, "close"};
  qvo_options_t o1 = int64Callback(&read1), o2 = boolCallback(&close1);
  qvo_operation_call_t r = qvo_readAsync(s, read1.buf, 2, o1);
  qvo_perform(s, r);
  qvo_operation_call_t c = qvo_closeAsync(s, o2);
  qvo_perform(s, c);
  // The close cannot have started, because the read ahead of it is still held in its callback or
  // has not yet run. That makes the outcome of the cancel certain and not a matter of timing.
  qvo_cancel(s, c);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(s), 0) << "cancelled before it started: " << statusText(s);
  // Has to follow the cancel, or the close could run first. Without it the read's callback would
  // never return.
  gate.count_down();
  // A cancelled call still releases its waiter. The comparison that follows also relies on the
  // read having logged its event by then.
  qvo_wait(s, c);
  EXPECT_EQ(rec.all(), (std::vector<std::string>{"read=2:0:01"})) << "the close ran";
  // The stream was not closed: it still reads, synchronously.
  char buf[4] = {};
  // The queued read consumed bytes 0 and 1, so the synchronous one goes on at 2 and gets "23".
  EXPECT_EQ(qvo_read(s, buf, 2, nullptr), 2) << statusText(s);
  EXPECT_EQ(std::string(buf, 2), "23");
  EXPECT_TRUE(qvo_close(s, nullptr)) << statusText(s);
  for (auto call : {r, c}) qvo_freeOperationCall(call);
  for (auto o : {o1, o2}) qvo_freeOptions(o);
  qvo_freeHandleCtx(s);
}

TEST_F(VolumeStreamTest, APreadRunsBesideQueuedReads) {
  qvo_handle_ctx_t s = openB();
  ASSERT_NE(s, nullptr);
  Recorder rec;
  std::latch gate(1);
  // The queued read holds the queue until the positional read is over: the pread must not wait
  // for it.
  ReadSlot read1{&rec, "read", &gate}, pread1{&rec, "pread"};
  qvo_options_t o1 = int64Callback(&read1), o2 = int64Callback(&pread1);
  qvo_operation_call_t r = qvo_readAsync(s, read1.buf, 2, o1);
  qvo_perform(s, r);
  // Offset 20 is ten digits plus ten letters in, so three bytes from there are "klm".
  qvo_operation_call_t p = qvo_preadAsync(s, pread1.buf, 3, 20, o2);
  ASSERT_NE(p, nullptr) << statusText(s);
  qvo_perform(s, p);
  // If positional reads went through the stream's queue, this wait would never end, as the gate
  // opens only after it. Such a failure would show as a hang, not as a failed check.
  qvo_wait(s, p);
  EXPECT_EQ(rec.all(), (std::vector<std::string>{"pread=3:0:klm"}));
  gate.count_down();
  qvo_wait(s, r);
  // The read logs second because it was held, and its bytes are still those at offset 0, whatever
  // the positional read did.
  EXPECT_EQ(rec.all(), (std::vector<std::string>{"pread=3:0:klm", "read=2:0:01"})) << "pread moved the position";
  EXPECT_TRUE(qvo_close(s, nullptr)) << statusText(s);
  for (auto call : {r, p}) qvo_freeOperationCall(call);
  for (auto o : {o1, o2}) qvo_freeOptions(o);
  qvo_freeHandleCtx(s);
}

// ---- below the C interface: what open leaves in the stream

class VolumeOpenInsideTest : public ::testing::Test {
 protected:
  // Builds the store system directly, with a plain configuration filled from the world's settings.
  // The second file lets a test open two streams of one volume.
  void SetUp() override {
    world.seedFile("a/b.txt", kSixty);
    world.seedFile("c.txt", "c");
    auto source = std::make_shared<QvoStoreConfig>();
    for (const auto& [k, v] : world.settings()) source->setString(k, v);
    system = std::make_shared<MarskVolumeStoreSystem>(source, std::make_shared<std::string>(volume_test::kRoot));
    auto ctx = system->createStoreHandleCtx(nullptr);
    // Init returns no status of its own; the outcome is in the handle context. Later calls make a
    // new context each, so one call's error does not show up in another.
    system->init(ctx, nullptr);
    ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
  }

  // Runs one open as the C interface would: options from the I/O group, a call from the options,
  // then perform. The extra keys go into the options as plain strings. The cast to the volume
  // store's own stream type gives null if the result is anything else, so callers check it.
  std::shared_ptr<MarskVolumeIOContext> open(const std::string& rel, const std::map<std::string, std::string>& keys = {}) {
    // Family 2 holds the stream calls. The lookup returns the base type, hence the cast.
    auto group = std::dynamic_pointer_cast<QvoIOOperation>(system->getStoreOperation(2));
    auto ctx = system->createStoreHandleCtx(nullptr);
    auto options = group->openOptions(ctx);
    options->setPath(std::make_shared<std::string>(VolumeWorld::uri(rel)));
    options->setFlags(QVO_OPEN_READ_ONLY);
    for (const auto& [k, v] : keys) options->setString(k, v);
    auto call = group->openCall(ctx, options);
    system->perform(ctx, call);
    EXPECT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    // No callback was set, so the result is there as soon as perform returns.
    return std::dynamic_pointer_cast<MarskVolumeIOContext>(call->getResult());
  }

  VolumeWorld world;
  std::shared_ptr<MarskVolumeStoreSystem> system;
};

TEST_F(VolumeOpenInsideTest, ObjectPathSharedObjectStoreAndStreamIds) {
  auto first = open("a/b.txt");
  auto second = open("c.txt");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The stored path keeps its slashes; the %2F form appears only in the request target.
  EXPECT_EQ(*first->getCloudPath(), "vos://vbucket/home/a/b.txt");
  EXPECT_EQ(*second->getCloudPath(), "vos://vbucket/home/c.txt");
  // Compares pointers: equal settings in two separate object stores would not pass.
  EXPECT_EQ(first->getCloudStore(), second->getCloudStore()) << "one cached object store serves both";
  EXPECT_NE(first->getReader(), nullptr);
  // A read-only open fills in the reader and leaves the writer null.
  EXPECT_EQ(first->getWriter(), nullptr);
  ASSERT_NE(first->getUUID(), nullptr);
  // The length of a UUID in text form: 32 hex digits and 4 dashes.
  EXPECT_EQ(first->getUUID()->size(), 36u);
  EXPECT_NE(*first->getUUID(), *second->getUUID());
  // An id given under this option key is used as it is, in place of a generated one of 36
  // characters.
  EXPECT_EQ(*open("c.txt", {{"QVO_OPEN_OPTS_READ_WRITE_UUID", "abc"}})->getUUID(), "abc");
  EXPECT_EQ(*open("c.txt", {{"QVO_OPEN_OPTS_READ_WRITE_UUID", ""}})->getUUID(), "");
}

// At the store: a call submitted after an asynchronous close fails with 4001 and completes.
TEST_F(VolumeOpenInsideTest, CallsSubmittedAfterCloseAreRefused) {
  auto io = open("a/b.txt");
  ASSERT_NE(io, nullptr);
  auto group = std::dynamic_pointer_cast<QvoIOOperation>(system->getStoreOperation(2));
  // Making the context from the stream binds the call to it; the group itself keeps no current
  // stream.
  auto closeCtx = system->createStoreHandleCtx(io);
  auto close = group->closeCall(closeCtx, group->closeOptions(closeCtx));
  // These calls bypass the system's perform, so the test attaches the context itself before
  // running them.
  close->setHandleCtx(closeCtx);
  close->asyncExecute(closeCtx);
  close->wait(closeCtx);
  EXPECT_TRUE(closeCtx->isOk()) << QvoStrUtil::toPrint(closeCtx->getErrMsg());
  EXPECT_TRUE(io->isClosed());

  char buf[4];
  // The first pass queues the read, the second runs it on this thread. Each has a new context, so
  // the 4001 of the first cannot pass for the second's.
  for (int i = 0; i < 2; ++i) {
    auto ctx = system->createStoreHandleCtx(io);
    auto options = group->readOptions(ctx);
    options->setBuf(buf);
    options->setLength(2);
    auto read = group->readCall(ctx, options);
    read->setHandleCtx(ctx);
    if (i == 0) {
      read->asyncExecute(ctx);
      read->wait(ctx);  // released although the call never ran
    } else {
      read->execute(ctx);
    }
    EXPECT_EQ(ctx->getErrCode(), 4001) << (i == 0 ? "queued" : "direct");
    EXPECT_EQ(QvoStrUtil::toPrint(ctx->getErrMsg()), std::string("stream is closed"));
    // At this level a refused read keeps the result 0, unlike the -1 of the C interface. Only the
    // status tells it from a read of nothing.
    EXPECT_EQ(read->getResult(), 0);
  }
}

// An asynchronous open runs on a copy; the submitted call shares the copy's completion event, so a
// timed wait on it waits for the run.
TEST_F(VolumeOpenInsideTest, ATimedWaitOnAnAsynchronousOpenWaitsForTheRun) {
  auto group = std::dynamic_pointer_cast<QvoIOOperation>(system->getStoreOperation(2));
  auto ctx = system->createStoreHandleCtx(nullptr);
  auto options = group->openOptions(ctx);
  options->setPath(std::make_shared<std::string>(VolumeWorld::uri("a/b.txt")));
  options->setFlags(QVO_OPEN_READ_ONLY);
  auto call = group->openCall(ctx, options);
  std::atomic<bool> ran{false};
  std::shared_ptr<QvoIOContext> opened;
  // Guards the opened stream, which the callback may store from another thread.
  std::mutex m;
  // The result is taken from the task passed in, because that is the copy that ran. The captures
  // are references to locals, so the test must not return before the callback is done.
  call->setCallback([&](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask> task) {
    std::lock_guard<std::mutex> lock(m);
    opened = std::dynamic_pointer_cast<QvoOpenCall>(task)->getResult();
    // Set after the stream is stored, so a true flag means the result is already there.
    ran = true;
  });
  system->perform(ctx, call);
  // The number is only an upper bound that keeps a lost completion from hanging the test; the wait
  // ends as soon as the open completes.
  call->timeWait(ctx, 30000);
  EXPECT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
  EXPECT_TRUE(ran.load()) << "the timed wait returned before the open ran";
  std::lock_guard<std::mutex> lock(m);
  EXPECT_NE(std::dynamic_pointer_cast<MarskVolumeIOContext>(opened), nullptr);
}

// With "async.enable" every call runs asynchronously; without a callback perform waits for it, so
// the caller finds the status and the result when perform returns.
TEST(VolumeAsyncEnable, PerformWaitsWhenNoCallbackIsGiven) {
  VolumeWorld world;
  world.seedFile("f", "0123456789");
  auto settings = world.settings();
  // Has to be in the settings before the store is made, since the store is created from them.
  settings["fs.wyke.async.enable"] = "true";
  CStore store(settings);
  ASSERT_EQ(store.code(), 0) << store.message();
  // Null options mean no callback, so perform has to wait. Returning early would leave no file
  // status to hand back.
  qvo_file_status_t st = qvo_getFileStatus(store.ctx(), VolumeWorld::uri("f").c_str(), nullptr);
  ASSERT_NE(st, nullptr) << store.message();
  EXPECT_EQ(qvo_getFileStatusSize(st), 10);
  qvo_freeFileStatus(st);
  qvo_handle_ctx_t s = store.open(VolumeWorld::uri("f"));
  ASSERT_NE(s, nullptr) << store.message();
  char buf[8] = {};
  EXPECT_EQ(qvo_read(s, buf, 4, nullptr), 4) << statusText(s);
  EXPECT_EQ(std::string(buf, 4), "0123");
  // Each call from here on depends on the one before having finished: the position reported next
  // is 8 only if the seek already ran.
  EXPECT_EQ(qvo_seek(s, 8, nullptr), 8) << statusText(s);
  EXPECT_EQ(qvo_tell(s, nullptr), 8) << statusText(s);
  EXPECT_EQ(qvo_getFileLength(s, nullptr), 10) << statusText(s);
  EXPECT_TRUE(qvo_close(s, nullptr)) << statusText(s);
  qvo_freeHandleCtx(s);
}

TEST_F(VolumeOpenInsideTest, CountersStayAtMetricsLevelZero) {
  // The metrics service belongs to the process-wide core, so earlier tests may have left values in
  // it. The test therefore compares two dumps and expects no fixed text.
  const auto& metrics = QvoStoreCore::getInstance().getMetricsService();
  // A precondition for the comparison: at another level an open might count something and the test
  // would prove nothing.
  ASSERT_EQ(metrics->getMetricsLevel(), 0);
  const std::string before = metrics->dumpPrometheus(QvoMetricsDumperType::STATIC);
  auto io = open("c.txt");
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(metrics->dumpPrometheus(QvoMetricsDumperType::STATIC), before);
}

}  // namespace
