// Asynchronous exports against the local file-system store, through the C interface only:
// completions hand a fresh handle context and the typed result to the host's callback before
// qvo_wait returns; calls on one stream complete one at a time in the order performed; a
// synchronous close drains the stream's queue; a queued call that is cancelled never runs; wait
// and cancel report their own status; hundreds of calls in flight all complete.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capi/qvo_capi_frame.h"
#include "capi_test_support.h"
#include "core/qvo_operation_call.h"
#include "qvo_api.h"

namespace {

// Each test follows one path: probeOptions fills an options record with callbacks and a Probe as
// their context, an export builds a call from that record, qvo_perform starts it, qvo_wait blocks
// until it is over, and qvo_freeOperationCall lets the handle go. The outcome travels through the
// callback into the Probe, while the context given to perform and wait reports on those two steps.
// Gates hold a callback open to freeze a stream's queue at a known point, and a Journal shared by
// several probes records the order of completion. The bound here turns a lost wake-up into a
// failed expectation instead of a hang.
constexpr auto kBound = std::chrono::seconds(30);

// A one-way gate with a bounded wait.
class Gate {
 public:
  // The flag changes under the mutex, so a waiter that has just found it false cannot miss the
  // notification before it sleeps. Nothing sets the flag back, so a gate serves one hold.
  void open() {
    std::lock_guard<std::mutex> lock(_mutex);
    _open = true;
    _cv.notify_all();
  }
  // Returns at once when the gate is already open, so it does not matter which side arrives first.
  // False means 30 seconds passed; callbacks that block here ignore the result and simply go on,
  // which keeps a failed test from holding a worker thread for good.
  bool wait() {
    std::unique_lock<std::mutex> lock(_mutex);
    return _cv.wait_for(lock, kBound, [this] { return _open; });
  }

 private:
  std::mutex _mutex;
  std::condition_variable _cv;
  bool _open = false;
};

// What the completions of one test saw, in the order they ran.
struct Journal {
  // Guards `order` alone. The two atomics are touched by callbacks that do not hold it, so that
  // overlapping callbacks are detected rather than serialized by the journal itself.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> order;
  // The number of callbacks between their entry and their last step. A callback that finds it
  // above zero on entry sets `overlapped`, which stays set for the rest of the test.
  std::atomic<int> active{0};
  std::atomic<bool> overlapped{false};

  void note(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    order.push_back(name);
    cv.notify_all();
  }
  // Waits for at least `n` notes, so completions beyond `n` satisfy it too; a test that needs an
  // exact count compares seen() afterwards. False means the bound ran out.
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, kBound, [&] { return order.size() >= n; });
  }
  // Hands out a copy made under the lock, so the caller can compare or search it while later
  // callbacks still append.
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return order;
  }
};

// The callback context of one call: which slot fired with what, and the run's status read through
// the handle-context handle the callback received (and released).
struct Probe {
  std::string name;
  // Null for a call whose order does not matter; enter() then skips both the overlap check and the
  // note.
  Journal* journal = nullptr;
  // Runs after the status and result are stored but before the note and `returned`, so sleeping or
  // blocking in it keeps the whole callback open, and with it a stream's queue.
  std::function<void(Probe&)> during;  // runs inside the callback, before it returns
  std::string slot;
  // This and the other plain fields have no lock: a test reads them once qvo_wait has come back,
  // or once it has seen `returned` true.
  int calls = 0;
  bool boolValue = false;
  int64_t intValue = 0;
  // The record or stream handed over, with its type erased. The Probe has no destructor to release
  // it, so the test must cast it back and call the release function that matches the slot.
  void* handle = nullptr;
  std::string text;
  // Tells a null string from an empty one, which `text` alone cannot do. It starts true, as for a
  // callback that has not run.
  bool textNull = true;
  // Starts at -1 so that a callback that did not run cannot pass for a success with code 0.
  int32_t code = -1;
  std::string message;
  void* context = nullptr;
  std::atomic<bool> returned{false};

  static Probe* of(void* c) { return static_cast<Probe*>(c); }

  // The common tail of the callbacks. The status must be copied out before the handle context is
  // released, because the callback owns that context and nothing can be read from it afterwards.
  void enter(qvo_handle_ctx_t ctx, const char* slotName, void* c) {
    // fetch_add returns the count before the increment: the first callback in sees 0, and a second
    // one entering before the first has left sees 1 and marks the overlap.
    if (journal != nullptr && journal->active.fetch_add(1) != 0) journal->overlapped = true;
    CapiStatus s = capiStatusOf(ctx);
    qvo_freeHandleCtx(ctx);
    slot = slotName;
    code = s.code;
    message = s.message;
    context = c;
    ++calls;
    if (during) during(*this);
    if (journal != nullptr) {
      journal->active.fetch_sub(1);
      journal->note(name);
    }
    // Stored last, so a thread that polls this flag and sees true also sees all the plain fields
    // written above it.
    returned = true;
  }

  // Records `v` in `Field` and enters the callback of `slotName`.
  template <auto Field, typename V>
  static void got(qvo_handle_ctx_t ctx, V v, void* c, const char* slotName) {
    if (c == nullptr) return;
    // The field is a template argument, so one body serves the bool, integer and handle slots. The
    // value has to be stored before enter(), because enter() runs `during`, which may read it, as
    // the load test's callbacks do with `boolValue`.
    of(c)->*Field = v;
    of(c)->enter(ctx, slotName, c);
  }
  template <typename H>
  static void keep(qvo_handle_ctx_t ctx, H v, void* c, const char* slotName) {
    // Naming void* as the value type converts whatever record type H is on the way in, so a single
    // `handle` field fits all record slots.
    got<&Probe::handle, void*>(ctx, v, c, slotName);
  }
  static void onBool(qvo_handle_ctx_t x, bool v, void* c) { got<&Probe::boolValue>(x, v, c, "Bool"); }
  static void onInt64(qvo_handle_ctx_t x, int64_t v, void* c) { got<&Probe::intValue>(x, v, c, "Int64"); }
  static void onGetObject(qvo_handle_ctx_t x, int64_t v, void* c) { got<&Probe::intValue>(x, v, c, "GetObject"); }
  static void onAbort(qvo_handle_ctx_t x, bool v, void* c) {
    got<&Probe::boolValue>(x, v, c, "AbortMultipartUpload");
  }
  static void onString(qvo_handle_ctx_t ctx, char* v, void* c) {
    if (c == nullptr) return;
    // The string belongs to the callback: its text is copied into the probe first and the original
    // released after that, so the probe holds no pointer into freed memory.
    of(c)->textNull = v == nullptr;
    if (v != nullptr) of(c)->text = v;
    qvo_free(v);
    of(c)->enter(ctx, "String", c);
  }
  static void onFileStatus(qvo_handle_ctx_t x, qvo_file_status_t v, void* c) { keep(x, v, c, "FileStatus"); }
  static void onListDir(qvo_handle_ctx_t x, qvo_list_dir_result_t v, void* c) { keep(x, v, c, "ListDirResult"); }
  static void onSummary(qvo_handle_ctx_t x, qvo_content_summary_t v, void* c) { keep(x, v, c, "ContentSummary"); }
  static void onXAttrs(qvo_handle_ctx_t x, qvo_xattr_list_t v, void* c) { keep(x, v, c, "XAttrList"); }
  static void onAcl(qvo_handle_ctx_t x, qvo_acl_status_t v, void* c) { keep(x, v, c, "AclStatus"); }
  static void onLock(qvo_handle_ctx_t x, qvo_lock_info_t v, void* c) { keep(x, v, c, "LockInfo"); }
  static void onChecksum(qvo_handle_ctx_t x, qvo_file_checksum_t v, void* c) { keep(x, v, c, "FileChecksum"); }
  static void onIo(qvo_handle_ctx_t x, qvo_io_context_t v, void* c) { keep(x, v, c, "IOContext"); }
  static void onPut(qvo_handle_ctx_t x, qvo_put_object_result_t v, void* c) { keep(x, v, c, "PutObject"); }
  static void onPart(qvo_handle_ctx_t x, qvo_object_part_info_t v, void* c) { keep(x, v, c, "UploadPart"); }
};

// An options record with every slot a local call can use, reporting to `probe`.
qvo_options_t probeOptions(Probe* probe) {
  // With each of these slots filled, a result delivered to the wrong one is still recorded under
  // that slot's name and fails the comparison, rather than vanishing. The caller releases the
  // record, which may happen right after the call is built, but the probe must live until the
  // callback has returned.
  qvo_options_t o = qvo_createOptions();
  qvo_setCallbackContext(o, probe);
  qvo_setBoolCallback(o, &Probe::onBool);
  qvo_setInt64Callback(o, &Probe::onInt64);
  qvo_setStringCallback(o, &Probe::onString);
  qvo_setFileStatusCallback(o, &Probe::onFileStatus);
  qvo_setListDirResultCallback(o, &Probe::onListDir);
  qvo_setContentSummaryCallback(o, &Probe::onSummary);
  qvo_setXAttrListCallback(o, &Probe::onXAttrs);
  qvo_setAclStatusCallback(o, &Probe::onAcl);
  qvo_setLockInfoCallback(o, &Probe::onLock);
  qvo_setFileChecksumCallback(o, &Probe::onChecksum);
  qvo_setIOContextCallback(o, &Probe::onIo);
  qvo_setPutObjectCallback(o, &Probe::onPut);
  qvo_setUploadPartCallback(o, &Probe::onPart);
  qvo_setGetObjectCallback(o, &Probe::onGetObject);
  qvo_setAbortMultipartUploadCallback(o, &Probe::onAbort);
  return o;
}

// Applies `mask` to every thread of the process; threads made later inherit it from their maker.
void applyToAllThreads(const cpu_set_t& mask) {
  // Linux lists one directory per thread here, named by its thread id. sched_setaffinity changes a
  // single thread, hence the walk; its result is ignored, so a thread that ends meanwhile is
  // passed over.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    pid_t tid = static_cast<pid_t>(std::atol(task.path().filename().c_str()));
    sched_setaffinity(tid, sizeof mask, &mask);
  }
}

// Restricts the process to two of its CPUs while it lives.
class TwoCpus {
 public:
  TwoCpus() {
    CPU_ZERO(&_saved);
    // When the mask cannot be read, `_pinned` stays false: nothing is restricted, and the
    // destructor has nothing to restore.
    if (sched_getaffinity(0, sizeof _saved, &_saved) != 0) return;
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    // Takes the first two CPUs out of the ones already allowed, since asking for others could be
    // refused. With CPUs 2, 5 and 7 allowed the mask becomes 2 and 5; with a single CPU allowed it
    // is that one.
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
      if (CPU_ISSET(cpu, &_saved)) {
        CPU_SET(cpu, &two);
        ++taken;
      }
    }
    applyToAllThreads(two);
    _pinned = true;
  }
  // Puts the mask read from the constructing thread back on the threads alive now, including those
  // started while the restriction held.
  ~TwoCpus() {
    if (_pinned) applyToAllThreads(_saved);
  }
  TwoCpus(const TwoCpus&) = delete;
  TwoCpus& operator=(const TwoCpus&) = delete;

 private:
  cpu_set_t _saved;
  bool _pinned = false;
};

// Adds file and stream helpers to the local-store fixture. uri(name) is the path given to the
// exports and file(name) the same entry as the operating system sees it, so tests can prepare
// input and check effects without going through the store.
class AsyncLocalTest : public CapiLocalStoreTest {
 protected:
  void writeFile(const std::string& name, const std::string& bytes) {
    FILE* f = std::fopen(file(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  int64_t sizeOf(const std::string& name) {
    struct stat st {};
    // -1 for a file that cannot be examined, so a missing file does not look like an empty one.
    return ::stat(file(name).c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }

  // A handle context bound to a stream opened synchronously; null when the open failed.
  qvo_handle_ctx_t openStream(const std::string& name, int flags) {
    qvo_io_context_t io = qvo_open(ctx, uri(name).c_str(), flags, 0644, nullptr);
    if (io == nullptr) return nullptr;
    // The new handle context keeps the stream usable by itself, so the io handle can go at once.
    // The caller owns the returned context and has to close the stream and release it.
    qvo_handle_ctx_t s = qvo_createHandleCtx2(store, io);
    qvo_freeIOContext(io);
    return s;
  }

  // Performs, waits and releases a call; the context given to both keeps only their own status.
  CapiStatus runToEnd(qvo_handle_ctx_t on, qvo_operation_call_t call) {
    // The call handle is gone when this returns, so the caller must not use it again. Whether the
    // operation itself succeeded has to be read from the probe: a failed lookup still leaves
    // status 0 here.
    qvo_perform(on, call);
    qvo_wait(on, call);
    CapiStatus s = capiStatusOf(on);
    qvo_freeOperationCall(call);
    return s;
  }

  static constexpr int kWrite = QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY;
};

// ---- metadata calls --------------------------------------------------------------------------------

TEST_F(AsyncLocalTest, MetadataCallsHandTheirResultToTheirOwnSlot) {
  writeFile("f", "0123456789");
  ASSERT_EQ(::mkdir(file("d").c_str(), 0755), 0);
  writeFile("d/in", "abc");

  // One row of the table. `build` is invoked inside the loop, row by row, so nothing has been
  // started while the table is being made.
  struct Case {
    const char* name;
    std::function<qvo_operation_call_t(qvo_options_t)> build;
    const char* slot;
    int32_t code;      // status read through the callback's handle context
    bool truthy;       // Bool true, or a record/text handed over
  };
  const std::string f = uri("f");
  const std::string d = uri("d");
  const std::string missing = uri("missing");
  // Target of the get-object row. It is declared outside the loop because the call holds a plain
  // pointer to it.
  char buffer[4];
  const std::vector<Case> cases = {
      {"mkdir", [&](qvo_options_t o) { return qvo_mkdirAsync(ctx, uri("new").c_str(), false, 0750, o); }, "Bool", 0,
       true},
      {"mkdir without parent",
       [&](qvo_options_t o) { return qvo_mkdirAsync(ctx, uri("no/parent").c_str(), false, 0750, o); }, "Bool", 3001,
       false},
      {"file status", [&](qvo_options_t o) { return qvo_getFileStatusAsync(ctx, f.c_str(), o); }, "FileStatus", 0,
       true},
      {"file status of a missing path",
       [&](qvo_options_t o) { return qvo_getFileStatusAsync(ctx, missing.c_str(), o); }, "FileStatus", 3001, false},
      {"exists", [&](qvo_options_t o) { return qvo_existsAsync(ctx, f.c_str(), o); }, "Bool", 0, true},
      {"exists of a missing path is a plain no",
       [&](qvo_options_t o) { return qvo_existsAsync(ctx, missing.c_str(), o); }, "Bool", 0, false},
      {"listing", [&](qvo_options_t o) { return qvo_listDirAsync(ctx, d.c_str(), false, o); }, "ListDirResult", 0,
       true},
      {"summary", [&](qvo_options_t o) { return qvo_getContentSummaryAsync(ctx, d.c_str(), true, o); },
       "ContentSummary", 0, true},
      {"permission", [&](qvo_options_t o) { return qvo_setPermissionAsync(ctx, f.c_str(), 0600, o); }, "Bool", 0,
       true},
      {"times", [&](qvo_options_t o) { return qvo_setTimesAsync(ctx, f.c_str(), 1000000, 2000000, o); }, "Bool", 0,
       true},
      {"truncate", [&](qvo_options_t o) { return qvo_truncateAsync(ctx, f.c_str(), 4, o); }, "Bool", 0, true},
      // The local store reserves no space: a refusal reaches the Bool slot as false.
      {"fallocate", [&](qvo_options_t o) { return qvo_fallocateAsync(ctx, f.c_str(), 0, 64, 0, o); }, "Bool", 4120,
       false},
      {"mknod", [&](qvo_options_t o) { return qvo_mknodAsync(ctx, uri("node").c_str(), 0640, o); }, "Bool", 0, true},
      {"rename", [&](qvo_options_t o) { return qvo_renameAsync(ctx, uri("node").c_str(), uri("node2").c_str(), o); },
       "Bool", 0, true},
      {"remove", [&](qvo_options_t o) { return qvo_removeAsync(ctx, uri("node2").c_str(), false, o); }, "Bool", 0,
       true},
      // Operations this store does not offer still complete through their slot, empty-handed.
      {"extended attributes", [&](qvo_options_t o) { return qvo_getXAttrsAsync(ctx, f.c_str(), o); }, "XAttrList",
       4001, false},
      {"link target", [&](qvo_options_t o) { return qvo_getLinkTargetAsync(ctx, f.c_str(), o); }, "String", 4001,
       false},
      {"acl status", [&](qvo_options_t o) { return qvo_getAclStatusAsync(ctx, f.c_str(), o); }, "AclStatus", 4001,
       false},
      {"remove default acl", [&](qvo_options_t o) { return qvo_removeDefaultAclAsync(ctx, f.c_str(), o); }, "Bool",
       4001, false},
      {"checksum", [&](qvo_options_t o) { return qvo_getFileChecksumAsync(ctx, f.c_str(), 0, o); }, "FileChecksum",
       4001, false},
      {"get object", [&](qvo_options_t o) { return qvo_getObjectAsync(ctx, f.c_str(), buffer, 4, 0, o); },
       "GetObject", 4001, false},
  };
  for (const Case& c : cases) {
    // The rows run one after another on shared files, so their order matters: mknod makes `node`,
    // rename turns it into `node2`, and remove deletes that. A new row that changes `f` or `d`
    // must also fit the checks that follow the loop.
    SCOPED_TRACE(c.name);
    Probe probe;
    qvo_options_t o = probeOptions(&probe);
    qvo_operation_call_t call = c.build(o);
    qvo_freeOptions(o);  // the call keeps the record
    ASSERT_NE(call, nullptr) << capiStatusOf(ctx).message;
    CapiStatus s = runToEnd(ctx, call);
    EXPECT_EQ(s.code, 0) << "perform and wait report only themselves: " << s.message;
    ASSERT_EQ(probe.calls, 1) << "the callback has returned before qvo_wait";
    EXPECT_EQ(probe.slot, c.slot);
    EXPECT_EQ(probe.context, &probe);
    EXPECT_EQ(probe.code, c.code) << probe.message;
    if (c.code == 0) {
      EXPECT_EQ(probe.message, "<null>");
    }
    // What `truthy` is compared with depends on the slot: the value itself for Bool, a non-null
    // text for String, a non-null handle for records. The integer slot has no such reading, so its
    // failure is pinned to -1, which a read of zero bytes could not give.
    if (probe.slot == "Bool") {
      EXPECT_EQ(probe.boolValue, c.truthy);
    } else if (probe.slot == "GetObject") {
      EXPECT_EQ(probe.intValue, -1) << "no result is not zero bytes";
    } else if (probe.slot == "String") {
      EXPECT_EQ(!probe.textNull, c.truthy);
    } else {
      EXPECT_EQ(probe.handle != nullptr, c.truthy);
    }
    if (probe.slot == "FileStatus") qvo_freeFileStatus(static_cast<qvo_file_status_t>(probe.handle));
    if (probe.slot == "ListDirResult") {
      // Directory `d` holds the single entry `in` with the bytes "abc": one item in the listing,
      // and one file of 3 bytes in the summary.
      EXPECT_EQ(qvo_getListDirResultSize(static_cast<qvo_list_dir_result_t>(probe.handle)), 1);
      qvo_freeListDirResult(static_cast<qvo_list_dir_result_t>(probe.handle));
    }
    if (probe.slot == "ContentSummary") {
      EXPECT_EQ(qvo_getContentSummaryFileCount(static_cast<qvo_content_summary_t>(probe.handle)), 1);
      EXPECT_EQ(qvo_getContentSummaryFileSize(static_cast<qvo_content_summary_t>(probe.handle)), 3);
      qvo_freeContentSummary(static_cast<qvo_content_summary_t>(probe.handle));
    }
  }
  // The effects reached the file system.
  struct stat st {};
  // Checked with stat rather than through the store, so a store that merely reported success would
  // be caught. Mode 0750 has no bits that the usual umask of 022 would clear, and `f` went from 10
  // bytes to 4 by the truncate row.
  ASSERT_EQ(::stat(file("new").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  ASSERT_EQ(::stat(file("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 4);
  EXPECT_FALSE(std::filesystem::exists(file("node2")));
}

// False from an exists call has two meanings, and the code separates them: 0 says the path is
// absent, while another code says the lookup could not decide. A caller that looks at the boolean
// alone would take an error for absence.
TEST_F(AsyncLocalTest, ExistsKeepsAFailureOtherThanNotFound) {
  writeFile("plain", "x");
  Probe probe;
  qvo_options_t o = probeOptions(&probe);
  // A path below a plain file is not "missing": the lookup itself fails.
  qvo_operation_call_t call = qvo_existsAsync(ctx, uri("plain/below").c_str(), o);
  ASSERT_NE(call, nullptr);
  runToEnd(ctx, call);
  qvo_freeOptions(o);
  ASSERT_EQ(probe.calls, 1);
  EXPECT_FALSE(probe.boolValue);
  EXPECT_NE(probe.code, 0);
  EXPECT_NE(probe.code, 3001) << probe.message;
}

// The callback drops the last handle to its own call while the call is still running. The file
// status it was given must stay readable afterwards, as it belongs to the receiver and not to the
// call.
TEST_F(AsyncLocalTest, ARecordOutlivesTheCallReleasedInsideTheCallback) {
  writeFile("f", "12345");
  Probe probe;
  // Declared before the lambda that captures it by reference. The callback cannot run until
  // qvo_perform, by which time the variable holds the built call.
  qvo_operation_call_t call = nullptr;
  probe.during = [&](Probe&) { qvo_freeOperationCall(call); };
  qvo_options_t o = probeOptions(&probe);
  call = qvo_getFileStatusAsync(ctx, uri("f").c_str(), o);
  qvo_freeOptions(o);
  ASSERT_NE(call, nullptr);
  qvo_perform(ctx, call);
  // qvo_wait is out of the question because the callback releases the call handle, so the test
  // polls `returned`: 3000 rounds of 10 ms, the same 30 seconds as the other bounds.
  for (int i = 0; i < 3000 && !probe.returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(probe.returned);
  auto status = static_cast<qvo_file_status_t>(probe.handle);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(qvo_getFileStatusSize(status), 5);
  EXPECT_EQ(qvo_getFileStatusType(status), 2) << "a plain file";
  qvo_freeFileStatus(status);
}

// ---- wait and cancel -------------------------------------------------------------------------------

TEST_F(AsyncLocalTest, WaitAndCancelReportTheirOwnStatus) {
  Gate release;
  Gate entered;
  Probe probe;
  // Stops the run inside its callback: `entered` tells the test that it got there, and `release`
  // lets it finish.
  probe.during = [&](Probe&) {
    entered.open();
    release.wait();
  };
  qvo_options_t o = probeOptions(&probe);
  qvo_operation_call_t call = qvo_mkdirAsync(ctx, uri("held").c_str(), false, 0755, o);
  qvo_freeOptions(o);
  ASSERT_NE(call, nullptr);

  // Never performed: there is no run to stop.
  qvo_cancel(ctx, call);
  // Only the start of the message is compared, which leaves the platform's error number open.
  CapiStatus s = capiStatusOf(ctx);
  EXPECT_EQ(s.code, 1000);
  EXPECT_EQ(s.message.rfind("cancel errno ", 0), 0u) << s.message;

  qvo_perform(ctx, call);
  EXPECT_EQ(capiStatusOf(ctx).code, 0);
  ASSERT_TRUE(entered.wait());
  // The callback holds the run: a timed wait gives up with the platform's time-out number.
  auto object = qvocapi::object<QvoOperationCall>(call);
  // Calls the object behind the handle directly to get a wait with a limit. With limit 0 it
  // answers at once: timed out while the callback is held, 0 after the run has ended. Its own
  // context keeps that status apart from `ctx`.
  auto timed = std::make_shared<QvoStoreHandleCtx>();
  object->timeWait(timed, 0);
  EXPECT_EQ(timed->getErrCode(), 1000);
  EXPECT_EQ(QvoStrUtil::toPrint(timed->getErrMsg()), "timeWait errno " + std::to_string(ETIMEDOUT));

  // Must come before qvo_wait; the other way round the wait would sit until the gate's own
  // 30-second bound let the callback go.
  release.open();
  qvo_wait(ctx, call);
  EXPECT_EQ(capiStatusOf(ctx).code, 0);
  EXPECT_TRUE(probe.returned);
  EXPECT_TRUE(probe.boolValue);
  auto after = std::make_shared<QvoStoreHandleCtx>();
  object->timeWait(after, 0);
  EXPECT_EQ(after->getErrCode(), 0) << "the run has ended";

  // After the end there is nothing left to cancel.
  qvo_cancel(ctx, call);
  s = capiStatusOf(ctx);
  EXPECT_EQ(s.code, 1000);
  EXPECT_EQ(s.message.rfind("cancel errno ", 0), 0u) << s.message;
  qvo_freeOperationCall(call);
}

// ---- streams ---------------------------------------------------------------------------------------

TEST_F(AsyncLocalTest, QueuedStreamCallsCompleteOneAtATimeInTheOrderPerformed) {
  Journal journal;
  // Calls keep the raw address of their probe, so each probe is allocated on its own and stays put
  // while the vector grows.
  std::vector<std::unique_ptr<Probe>> probes;
  auto probe = [&](const std::string& name) {
    probes.push_back(std::make_unique<Probe>());
    probes.back()->name = name;
    probes.back()->journal = &journal;
    // A slow callback gives a later call every chance to overtake it.
    probes.back()->during = [](Probe&) { std::this_thread::sleep_for(std::chrono::milliseconds(3)); };
    return probes.back().get();
  };
  std::vector<qvo_operation_call_t> calls;
  auto add = [&](Probe* p, const std::function<qvo_operation_call_t(qvo_options_t)>& build) {
    qvo_options_t o = probeOptions(p);
    calls.push_back(build(o));
    qvo_freeOptions(o);
    ASSERT_NE(calls.back(), nullptr) << p->name;
  };

  qvo_handle_ctx_t w = openStream("seq", kWrite);
  ASSERT_NE(w, nullptr) << capiStatusOf(ctx).message;
  // Starts at -2, which sizeOf cannot return, so an entry whose callback did not run stands out
  // from a missing file (-1) and from a real size.
  std::vector<int64_t> sizeSeenByWriteCallback(3, -2);
  const std::string parts[] = {"alpha-", "beta-", "gamma"};
  for (int i = 0; i < 3; ++i) {
    Probe* p = probe("write" + std::to_string(i));
    // The bytes of the next write are not on disk while this callback runs.
    p->during = [&, i](Probe&) {
      // The pause gives a following write time to land if it were not held back. The parts are 6,
      // 5 and 5 bytes long, so the sizes seen must be 6, 11 and 16; had the second write started
      // during the first callback, the first entry could read 11.
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      sizeSeenByWriteCallback[i] = sizeOf("seq");
    };
    // The write is given a pointer into `parts`, not a copy made here, so the array has to outlive
    // the calls.
    add(p, [&, i](qvo_options_t o) { return qvo_writeAsync(w, parts[i].data(), parts[i].size(), o); });
  }
  add(probe("flush"), [&](qvo_options_t o) { return qvo_flushAsync(w, o); });
  add(probe("tell"), [&](qvo_options_t o) { return qvo_tellAsync(w, o); });
  add(probe("length"), [&](qvo_options_t o) { return qvo_getFileLengthAsync(w, o); });
  add(probe("close"), [&](qvo_options_t o) { return qvo_closeAsync(w, o); });
  // The order of these qvo_perform calls is what the queue follows; the order in which the calls
  // were built has no bearing on it.
  for (auto c : calls) qvo_perform(w, c);
  // Waiting for the close alone is enough, since it was performed last and the stream's calls run
  // one at a time: when it is over, so are the six before it.
  qvo_wait(w, calls.back());
  EXPECT_EQ(capiStatusOf(w).code, 0);
  ASSERT_TRUE(journal.waitFor(calls.size()));

  const std::vector<std::string> expected = {"write0", "write1", "write2", "flush", "tell", "length", "close"};
  EXPECT_EQ(journal.seen(), expected);
  EXPECT_FALSE(journal.overlapped);
  EXPECT_EQ(sizeSeenByWriteCallback, (std::vector<int64_t>{6, 11, 16}));
  for (auto& p : probes) EXPECT_EQ(p->code, 0) << p->name << ": " << p->message;
  EXPECT_EQ(probes[0]->intValue, 6);
  EXPECT_EQ(probes[2]->intValue, 5);
  EXPECT_TRUE(probes[3]->boolValue);
  EXPECT_EQ(probes[4]->intValue, 16);
  EXPECT_EQ(probes[5]->intValue, 16);
  EXPECT_TRUE(probes[6]->boolValue);
  for (auto c : calls) qvo_freeOperationCall(c);
  qvo_freeHandleCtx(w);

  // Reading back: read, seek, tell, read fully, file length, close, in that order.
  journal.order.clear();
  // The old probes can be dropped because their calls have completed and been released; earlier, a
  // callback would have written through a dangling pointer.
  probes.clear();
  calls.clear();
  qvo_handle_ctx_t r = openStream("seq", QVO_OPEN_READ_ONLY);
  ASSERT_NE(r, nullptr);
  char head[6] = {};
  char rest[10] = {};
  add(probe("read"), [&](qvo_options_t o) { return qvo_readAsync(r, head, 6, o); });
  // The file reads "alpha-beta-gamma". Offset 11 skips the 6 bytes of "alpha-" and the 5 of
  // "beta-", so the read-fully of 5 bytes returns "gamma" and stops at the end, 16.
  add(probe("seek"), [&](qvo_options_t o) { return qvo_seekAsync(r, 11, o); });
  add(probe("tell"), [&](qvo_options_t o) { return qvo_tellAsync(r, o); });
  add(probe("readFully"), [&](qvo_options_t o) { return qvo_readFullyAsync(r, rest, 5, o); });
  add(probe("length"), [&](qvo_options_t o) { return qvo_getFileLengthAsync(r, o); });
  add(probe("close"), [&](qvo_options_t o) { return qvo_closeAsync(r, o); });
  for (auto c : calls) qvo_perform(r, c);
  for (auto c : calls) qvo_wait(r, c);
  ASSERT_EQ(journal.seen().size(), calls.size());
  EXPECT_EQ(journal.seen(), (std::vector<std::string>{"read", "seek", "tell", "readFully", "length", "close"}));
  EXPECT_FALSE(journal.overlapped);
  EXPECT_EQ(std::string(head, 6), "alpha-");
  EXPECT_EQ(std::string(rest, 5), "gamma");
  EXPECT_EQ(probes[0]->intValue, 6);
  EXPECT_EQ(probes[1]->intValue, 11);
  EXPECT_EQ(probes[2]->intValue, 11);
  EXPECT_EQ(probes[3]->intValue, 5);
  EXPECT_EQ(probes[4]->intValue, 16);
  EXPECT_TRUE(probes[5]->boolValue);
  for (auto c : calls) qvo_freeOperationCall(c);
  qvo_freeHandleCtx(r);
}

TEST_F(AsyncLocalTest, OpenAndPositionalReadsRunOutsideTheStreamQueue) {
  writeFile("data", "0123456789abcdef");
  // The open hands over a stream the host can bind a handle context to.
  Probe opened;
  qvo_options_t o = probeOptions(&opened);
  qvo_operation_call_t open = qvo_openAsync(ctx, uri("data").c_str(), QVO_OPEN_READ_ONLY, 0, o);
  qvo_freeOptions(o);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(runToEnd(ctx, open).code, 0);
  ASSERT_EQ(opened.calls, 1);
  ASSERT_EQ(opened.slot, "IOContext");
  ASSERT_NE(opened.handle, nullptr) << opened.message;
  auto io = static_cast<qvo_io_context_t>(opened.handle);
  // The stream came to the callback as a handle of its own and outlives the open call, which
  // runToEnd has already released. Binding it to a context first and releasing the io handle
  // second is the same order openStream uses.
  qvo_handle_ctx_t s = qvo_createHandleCtx2(store, io);
  qvo_freeIOContext(io);

  // A queued read whose callback holds the queue; a positional read completes meanwhile.
  Gate release;
  Gate entered;
  Probe held;
  held.during = [&](Probe&) {
    entered.open();
    release.wait();
  };
  char first[4] = {};
  o = probeOptions(&held);
  qvo_operation_call_t read = qvo_readAsync(s, first, 4, o);
  qvo_freeOptions(o);
  qvo_perform(s, read);
  // From here on the read's callback is known to occupy the queue, without which the positional
  // read below would prove nothing.
  ASSERT_TRUE(entered.wait());

  Probe positional;
  char at10[3] = {};
  o = probeOptions(&positional);
  qvo_operation_call_t pread = qvo_preadAsync(s, at10, 3, 10, o);
  qvo_freeOptions(o);
  qvo_perform(s, pread);
  // If the positional read were queued behind the held one, this wait would last until the gate
  // gave up after 30 seconds, and `held.returned` would then be true. Offset 10 is the first
  // letter after the ten digits, hence "abc".
  qvo_wait(s, pread);
  EXPECT_EQ(positional.calls, 1) << "the positional read did not wait for the held queue";
  EXPECT_EQ(positional.intValue, 3);
  EXPECT_EQ(std::string(at10, 3), "abc");
  EXPECT_FALSE(held.returned);

  release.open();
  qvo_wait(s, read);
  EXPECT_TRUE(held.returned);
  EXPECT_EQ(held.intValue, 4);
  EXPECT_EQ(std::string(first, 4), "0123");
  qvo_freeOperationCall(read);
  qvo_freeOperationCall(pread);

  // A missing file: the open completes with no stream and the store's status.
  Probe none;
  o = probeOptions(&none);
  open = qvo_openAsync(ctx, uri("absent").c_str(), QVO_OPEN_READ_ONLY, 0, o);
  qvo_freeOptions(o);
  runToEnd(ctx, open);
  EXPECT_EQ(none.calls, 1);
  EXPECT_EQ(none.handle, nullptr);
  EXPECT_EQ(none.code, 3001) << none.message;

  EXPECT_TRUE(qvo_close(s, nullptr));
  qvo_freeHandleCtx(s);
}

// Shows that a synchronous close may directly follow asynchronous writes whose handles the host
// has already given up: the close itself acts as the wait for all of them.
TEST_F(AsyncLocalTest, ASynchronousCloseWaitsForEveryQueuedCallAndItsCallback) {
  constexpr int kWrites = 40;
  const std::string block(1024, 'q');
  Journal journal;
  std::vector<std::unique_ptr<Probe>> probes;
  qvo_handle_ctx_t w = openStream("drain", kWrite);
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < kWrites; ++i) {
    probes.push_back(std::make_unique<Probe>());
    probes.back()->name = std::to_string(i);
    probes.back()->journal = &journal;
    // A millisecond per callback lets work pile up, so that the close most likely meets a queue
    // with writes still in it.
    probes.back()->during = [](Probe&) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    qvo_options_t o = probeOptions(probes.back().get());
    qvo_operation_call_t call = qvo_writeAsync(w, block.data(), static_cast<int64_t>(block.size()), o);
    qvo_freeOptions(o);
    qvo_perform(w, call);
    // Released at once: the queue holds the call until its callback has run.
    qvo_freeOperationCall(call);
  }
  EXPECT_TRUE(qvo_close(w, nullptr)) << capiStatusOf(w).message;
  // Every write and its callback finished before the close returned.
  EXPECT_EQ(journal.seen().size(), static_cast<size_t>(kWrites));
  for (auto& p : probes) EXPECT_TRUE(p->returned) << p->name;
  // 40 blocks of 1024 bytes make 40960. The same figure is checked again after the late write,
  // whose 10 bytes must not show up.
  EXPECT_EQ(sizeOf("drain"), kWrites * 1024);

  // The stream is closed: a later call still completes, with a failure (-1) and no bytes.
  Probe late;
  qvo_options_t o = probeOptions(&late);
  qvo_operation_call_t after = qvo_writeAsync(w, block.data(), 10, o);
  qvo_freeOptions(o);
  ASSERT_NE(after, nullptr);
  qvo_perform(w, after);
  qvo_wait(w, after);
  EXPECT_EQ(late.calls, 1);
  EXPECT_NE(late.code, 0);
  EXPECT_EQ(late.intValue, -1);
  EXPECT_EQ(sizeOf("drain"), kWrites * 1024);
  qvo_freeOperationCall(after);
  qvo_freeHandleCtx(w);
}

// Three calls are built while the stream is open, and the close is performed between the two
// reads. The refusal therefore comes when the late read is performed, not when it is built.
TEST_F(AsyncLocalTest, ACallAfterAnAsynchronousCloseIsRefusedAndWaitReturns) {
  writeFile("r", "abcdef");
  qvo_handle_ctx_t s = openStream("r", QVO_OPEN_READ_ONLY);
  ASSERT_NE(s, nullptr);
  Journal journal;
  Probe read;
  Probe close;
  Probe late;
  read.name = "read";
  close.name = "close";
  late.name = "late";
  for (Probe* p : {&read, &close, &late}) p->journal = &journal;
  char buf[3];
  // Filled with dashes so that any byte stored by the refused read would show.
  char lateBuf[3] = {'-', '-', '-'};
  qvo_options_t o1 = probeOptions(&read);
  qvo_options_t o2 = probeOptions(&close);
  qvo_options_t o3 = probeOptions(&late);
  qvo_operation_call_t c1 = qvo_readAsync(s, buf, 3, o1);
  qvo_operation_call_t c2 = qvo_closeAsync(s, o2);
  qvo_operation_call_t c3 = qvo_readAsync(s, lateBuf, 3, o3);
  qvo_perform(s, c1);
  qvo_perform(s, c2);
  qvo_perform(s, c3);
  // The refusal is known at once: the late read never reached the queue.
  EXPECT_EQ(capiStatusOf(s).code, 3005);
  EXPECT_EQ(capiStatusOf(s).message, "io queue stopped");
  // The refused call is waited for first: it did not enter the queue, yet waiting on it has to
  // return like any other wait.
  qvo_wait(s, c3);
  qvo_wait(s, c2);
  qvo_wait(s, c1);
  EXPECT_EQ(read.intValue, 3);
  EXPECT_TRUE(close.boolValue);
  EXPECT_EQ(close.code, 0);
  EXPECT_EQ(late.intValue, -1);
  EXPECT_EQ(late.code, 3005);
  EXPECT_EQ(late.message, "io queue stopped");
  EXPECT_EQ(std::string(lateBuf, 3), "---") << "the refused read touched no byte";
  auto seen = journal.seen();
  // Three notes, because a refused call still runs its callback, with -1 and the refusal as its
  // status.
  ASSERT_EQ(seen.size(), 3u);
  // The close is the last call the queue ran.
  auto pos = [&](const std::string& n) { return std::find(seen.begin(), seen.end(), n) - seen.begin(); };
  // Nothing is asserted about where `late` stands: it is refused without going through the queue,
  // so its note may fall before or after the other two.
  EXPECT_LT(pos("read"), pos("close"));
  for (auto c : {c1, c2, c3}) qvo_freeOperationCall(c);
  for (auto o : {o1, o2, o3}) qvo_freeOptions(o);
  qvo_freeHandleCtx(s);
}

// Cancelling depends on where the call stands. Still queued, it is taken out and status 0 comes
// back; executing or already executed, it is refused with 3005 in both cases, and only the message
// tells them apart.
TEST_F(AsyncLocalTest, ACancelledQueuedCallNeverRunsAndARunningOneCannotBeCancelled) {
  writeFile("c", "0123456789abcdefghij");
  qvo_handle_ctx_t s = openStream("c", QVO_OPEN_READ_ONLY);
  ASSERT_NE(s, nullptr);
  Gate release;
  Gate entered;
  Probe holder;
  holder.during = [&](Probe&) {
    entered.open();
    release.wait();
  };
  char buf[4];
  qvo_options_t o = probeOptions(&holder);
  qvo_operation_call_t read = qvo_readAsync(s, buf, 4, o);
  qvo_freeOptions(o);
  qvo_perform(s, read);
  // The read must be inside its callback before the seek is performed; otherwise the seek might
  // run before the cancel reaches it.
  ASSERT_TRUE(entered.wait());

  Probe seekProbe;
  o = probeOptions(&seekProbe);
  qvo_operation_call_t seek = qvo_seekAsync(s, 15, o);
  qvo_freeOptions(o);
  qvo_perform(s, seek);
  qvo_cancel(s, seek);
  EXPECT_EQ(capiStatusOf(s).code, 0) << capiStatusOf(s).message;

  qvo_cancel(s, read);
  EXPECT_EQ(capiStatusOf(s).code, 3005);
  EXPECT_EQ(capiStatusOf(s).message, "io task executing");

  // Opened only after both cancels, so that each met the state it is meant to test. The waits
  // follow, since the read cannot end while the gate is shut.
  release.open();
  qvo_wait(s, seek);  // returns although the seek never ran
  EXPECT_EQ(capiStatusOf(s).code, 0);
  qvo_wait(s, read);
  // A cancelled call does not call back at all, unlike a refused one. A host that frees its
  // callback context inside the callback has to free it itself after a successful cancel.
  EXPECT_EQ(seekProbe.calls, 0);
  EXPECT_EQ(holder.intValue, 4);
  // The 4-byte read left the position at 4; had the seek run, it would be 15.
  EXPECT_EQ(qvo_tell(s, nullptr), 4) << "the cancelled seek left the position alone";

  qvo_cancel(s, read);
  EXPECT_EQ(capiStatusOf(s).code, 3005);
  EXPECT_EQ(capiStatusOf(s).message, "io task executed");
  qvo_freeOperationCall(read);
  qvo_freeOperationCall(seek);
  EXPECT_TRUE(qvo_close(s, nullptr));
  qvo_freeHandleCtx(s);
}

// Pins down what is fixed when a call is built and what is looked up later. A callback set after
// the build is still used, but tell and file length have already settled on a null context by
// then, while seek passes the context on either way.
TEST_F(AsyncLocalTest, TellAndFileLengthTakeTheContextOnlyWhenTheirSlotIsSetAtBuild) {
  writeFile("t", "abc");
  qvo_handle_ctx_t s = openStream("t", QVO_OPEN_READ_ONLY);
  ASSERT_NE(s, nullptr);
  struct Seen {
    std::mutex mutex;
    std::vector<void*> contexts;
  };
  // Static because the callback is a plain C function pointer: a lambda converts to one only
  // without captures, and it can still name a static variable. Clearing it covers a test that is
  // repeated in the same process.
  static Seen seen;
  seen.contexts.clear();
  auto record = [](qvo_handle_ctx_t c, int64_t, void* context) {
    qvo_freeHandleCtx(c);
    std::lock_guard<std::mutex> lock(seen.mutex);
    seen.contexts.push_back(context);
  };
  // Only its address matters, as a recognizable context value.
  int marker = 0;
  qvo_options_t o = qvo_createOptions();
  qvo_setCallbackContext(o, &marker);
  // Built before the Int64 slot is set.
  qvo_operation_call_t tell = qvo_tellAsync(s, o);
  qvo_operation_call_t length = qvo_getFileLengthAsync(s, o);
  qvo_operation_call_t seek = qvo_seekAsync(s, 1, o);
  qvo_setInt64Callback(o, record);
  for (auto c : {tell, length, seek}) qvo_perform(s, c);
  for (auto c : {tell, length, seek}) qvo_wait(s, c);
  EXPECT_EQ(seen.contexts, (std::vector<void*>{nullptr, nullptr, &marker}));

  // Built with the slot set: every one carries the context.
  seen.contexts.clear();
  qvo_operation_call_t tell2 = qvo_tellAsync(s, o);
  qvo_operation_call_t length2 = qvo_getFileLengthAsync(s, o);
  for (auto c : {tell2, length2}) qvo_perform(s, c);
  for (auto c : {tell2, length2}) qvo_wait(s, c);
  EXPECT_EQ(seen.contexts, (std::vector<void*>{&marker, &marker}));
  for (auto c : {tell, length, seek, tell2, length2}) qvo_freeOperationCall(c);
  qvo_freeOptions(o);
  EXPECT_TRUE(qvo_close(s, nullptr));
  qvo_freeHandleCtx(s);
}

// qvo_destroyStore does nothing for the unified store: calls built before it, and exports made
// after it, still work; the store closes when it is released.
TEST_F(AsyncLocalTest, DestroyStoreLeavesTheStoreWorking) {
  writeFile("f", "abc");
  qvo_handle_ctx_t s = openStream("f", QVO_OPEN_READ_ONLY);
  ASSERT_NE(s, nullptr);
  Probe mkdir;
  Probe status;
  Probe read;
  qvo_options_t o1 = probeOptions(&mkdir);
  qvo_options_t o2 = probeOptions(&status);
  qvo_options_t o3 = probeOptions(&read);
  char buf[3] = {};
  // All three calls are built before qvo_destroyStore and performed after it, so both a store call
  // and a stream call cross that point.
  qvo_operation_call_t c1 = qvo_mkdirAsync(ctx, uri("late").c_str(), false, 0755, o1);
  qvo_operation_call_t c2 = qvo_getFileStatusAsync(ctx, uri("f").c_str(), o2);
  qvo_operation_call_t c3 = qvo_readAsync(s, buf, 3, o3);
  qvo_destroyStore(store);
  for (auto [on, c] : {std::pair{ctx, c1}, std::pair{ctx, c2}, std::pair{s, c3}}) {
    ASSERT_NE(c, nullptr);
    qvo_perform(on, c);
    qvo_wait(on, c);
  }
  for (Probe* p : {&mkdir, &status, &read}) {
    EXPECT_EQ(p->calls, 1);
    EXPECT_EQ(p->code, 0) << p->message;
  }
  EXPECT_TRUE(mkdir.boolValue);
  EXPECT_TRUE(std::filesystem::is_directory(file("late")));
  EXPECT_NE(status.handle, nullptr);
  qvo_freeFileStatus(status.handle);
  EXPECT_EQ(read.intValue, 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_TRUE(qvo_mkdir(ctx, uri("after").c_str(), false, 0755, nullptr)) << capiStatusOf(ctx).message;
  for (auto c : {c1, c2, c3}) qvo_freeOperationCall(c);
  for (auto o : {o1, o2, o3}) qvo_freeOptions(o);
  EXPECT_TRUE(qvo_close(s, nullptr));
  qvo_freeHandleCtx(s);
}

// ---- load ------------------------------------------------------------------------------------------

TEST_F(AsyncLocalTest, HundredsOfCallsInFlightOnTwoCpusAllCallBackOnce) {
  // Declared first, so it is destroyed last and the restriction holds until the other locals are
  // gone. Threads started below inherit it from this thread.
  TwoCpus pinned;
  constexpr int kStreams = 6;
  constexpr int kWritesPerStream = 50;
  constexpr int kMetaCalls = 300;
  const std::string block(512, 'z');

  // Per stream: its writes must call back in order.
  struct StreamLog {
    std::mutex mutex;
    std::vector<int> order;
  };
  // Sized once and not grown: a log contains a mutex, which cannot be moved, and the callbacks
  // keep references into the vector.
  std::vector<StreamLog> logs(kStreams);
  std::vector<qvo_handle_ctx_t> streams;
  for (int i = 0; i < kStreams; ++i) {
    streams.push_back(openStream("s" + std::to_string(i), kWrite));
    ASSERT_NE(streams.back(), nullptr);
  }
  std::atomic<int> metaCallbacks{0};
  std::atomic<int> metaSuccesses{0};
  std::vector<std::unique_ptr<Probe>> probes;
  std::vector<std::pair<qvo_handle_ctx_t, qvo_operation_call_t>> calls;
  for (int i = 0; i < kStreams; ++i) {
    for (int k = 0; k < kWritesPerStream; ++k) {
      probes.push_back(std::make_unique<Probe>());
      // `i` and `k` are captured by value, since both loop variables have moved on by the time the
      // callback runs.
      probes.back()->during = [&logs, i, k](Probe&) {
        std::lock_guard<std::mutex> lock(logs[static_cast<size_t>(i)].mutex);
        logs[static_cast<size_t>(i)].order.push_back(k);
      };
      qvo_options_t o = probeOptions(probes.back().get());
      // Stream calls fill the front of `calls` in blocks of 50, stream i taking entries 50*i to
      // 50*i+49. The performing threads work out the stream from the index, so this layout has to
      // stay as it is.
      calls.emplace_back(streams[static_cast<size_t>(i)],
                         qvo_writeAsync(streams[static_cast<size_t>(i)], block.data(), 512, o));
      qvo_freeOptions(o);
    }
  }
  for (int m = 0; m < kMetaCalls; ++m) {
    probes.push_back(std::make_unique<Probe>());
    const std::string made = uri("m" + std::to_string(m));
    // Every metadata callback makes a synchronous call of its own from the run's thread (on a
    // handle context of its own: one handle context serves one thread at a time).
    probes.back()->during = [this, made, &metaCallbacks, &metaSuccesses](Probe& p) {
      qvo_handle_ctx_t mine = qvo_createHandleCtx1(store);
      if (p.slot == "Bool" && p.boolValue && qvo_exists(mine, made.c_str(), nullptr)) ++metaSuccesses;
      qvo_freeHandleCtx(mine);
      ++metaCallbacks;
    };
    qvo_options_t o = probeOptions(probes.back().get());
    calls.emplace_back(ctx, qvo_mkdirAsync(ctx, made.c_str(), false, 0755, o));
    qvo_freeOptions(o);
  }
  for (auto& [on, c] : calls) ASSERT_NE(c, nullptr);

  // Four host threads perform; each stream's writes are performed by one of them, in order.
  std::vector<std::thread> performers;
  for (int t = 0; t < 4; ++t) {
    performers.emplace_back([&, t] {
      qvo_handle_ctx_t own = qvo_createHandleCtx1(store);
      for (size_t n = 0; n < calls.size(); ++n) {
        const bool streamCall = n < static_cast<size_t>(kStreams * kWritesPerStream);
        // A lane is a stream for the first 300 entries and a single call after that; thread t
        // takes the lanes that leave t when divided by 4. Entry 120 is lane 2 and goes to thread
        // 2, all of stream 4 goes to thread 0, and metadata entry 301 goes to thread 1. Splitting
        // a stream between threads would lose the order its log is checked for.
        const size_t lane = streamCall ? n / kWritesPerStream : n;
        if (lane % 4 != static_cast<size_t>(t)) continue;
        // The metadata calls were built on the shared `ctx`, which four threads must not use
        // together, so each thread performs them on its own context. A stream's context is safe to
        // reuse because one thread owns the whole lane.
        qvo_perform(streamCall ? calls[n].first : own, calls[n].second);
      }
      qvo_freeHandleCtx(own);
    });
  }
  // All threads are joined before the waits, so each call has been performed by then and `ctx` and
  // the stream contexts are back in the hands of one thread.
  for (auto& p : performers) p.join();
  for (auto& [on, c] : calls) qvo_wait(on, c);

  int callbacks = 0;
  for (auto& p : probes) callbacks += p->calls;
  EXPECT_EQ(callbacks, static_cast<int>(calls.size())) << "every call called back exactly once";
  EXPECT_EQ(metaCallbacks.load(), kMetaCalls);
  EXPECT_EQ(metaSuccesses.load(), kMetaCalls);
  std::vector<int> inOrder(kWritesPerStream);
  for (int k = 0; k < kWritesPerStream; ++k) inOrder[static_cast<size_t>(k)] = k;
  for (int i = 0; i < kStreams; ++i) {
    EXPECT_EQ(logs[static_cast<size_t>(i)].order, inOrder) << "stream " << i;
    EXPECT_TRUE(qvo_close(streams[static_cast<size_t>(i)], nullptr));
    // 50 writes of 512 bytes, 25600 in all, measured after the close.
    EXPECT_EQ(sizeOf("s" + std::to_string(i)), kWritesPerStream * 512);
    qvo_freeHandleCtx(streams[static_cast<size_t>(i)]);
  }
  for (auto& [on, c] : calls) qvo_freeOperationCall(c);
}

}  // namespace
