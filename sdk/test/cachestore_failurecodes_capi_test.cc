// Failures of product-scheme stores and streams reach the host as failures through the C
// interface: a failure value (false, -1, null) with the code and message, on the product path and on
// the mounted back end alike; and a cache store that cannot start makes qvo_init fail with its
// reason (a namespace address list naming no server, a namespace that does not answer), or,
// started for a later call, fails that call and every one after it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qvo_api.h"
#include "testing/cache_mount_world.h"
#include "testing/fake_http_server.h"
#include "testing/fake_object_store.h"

namespace cachestore_failurecodes_capi_test {

struct Status {
  int32_t code;
  std::string message;
};

Status statusOf(qvo_handle_ctx_t ctx) {
  const char* m = qvo_getHandleCtxErrorMsg(ctx);
  return {qvo_getHandleCtxErrorCode(ctx), m ? m : ""};
}

std::string shown(qvo_handle_ctx_t ctx) {
  const Status s = statusOf(ctx);
  return "code " + std::to_string(s.code) + " message " + s.message;
}

constexpr const char* kBytes = "0123456789abcdefghij";

// A store made and started through the C interface on `uri` with `options`.
class CapiStore {
 public:
  CapiStore(const std::map<std::string, std::string>& options, const std::string& uri) {
    _options = qvo_createOptions();
    for (const auto& [k, v] : options) qvo_setOption(_options, k.c_str(), v.c_str());
    store = qvo_createStore(_options, uri.c_str());
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
    qvo_init(ctx, "failurecodes");
    init = statusOf(ctx);
    qvo_freeHandleCtx(ctx);
  }
  ~CapiStore() {
    qvo_destroyStore(store);
    qvo_freeStore(store);
    qvo_freeOptions(_options);
  }
  CapiStore(const CapiStore&) = delete;
  CapiStore& operator=(const CapiStore&) = delete;

  qvo_store_t store = nullptr;
  Status init{};

 private:
  qvo_options_t _options = nullptr;
};

// An open stream and its handle context.
struct CapiStream {
  CapiStream(qvo_store_t store, const std::string& path, int flags) {
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
    qvo_io_context_t io = qvo_open(ctx, path.c_str(), flags, 0644, nullptr);
    opened = shown(ctx);
    qvo_freeHandleCtx(ctx);
    if (io != nullptr) {
      h = qvo_createHandleCtx2(store, io);
      qvo_freeIOContext(io);
    }
  }
  ~CapiStream() {
    if (h != nullptr) qvo_freeHandleCtx(h);
  }
  CapiStream(const CapiStream&) = delete;
  CapiStream& operator=(const CapiStream&) = delete;

  qvo_handle_ctx_t h = nullptr;
  std::string opened;
};

// A mount world with its cache set, the tarvo:// store on it and a plain store of its back end,
// the file "f" holding kBytes on the back end.
struct Sides {
  explicit Sides(qvtest::CacheMountBackend backend)
      : world({.backend = backend}),
        product(world.storeOptions(), world.storeUri()),
        plain(backendOptions(world), world.objectStore() ? "vos://" + world.options().bucket + "/" : "local:///") {
    if (world.objectStore() != nullptr) {
      world.objectStore()->putObject(world.options().bucket, world.options().prefix + "/f", kBytes);
    } else {
      std::ofstream(std::filesystem::path(world.directory()) / "f", std::ios::binary) << kBytes;
    }
  }

  static std::map<std::string, std::string> backendOptions(const qvtest::CacheMountWorld& w) {
    auto o = w.storeOptions();
    o.erase("fs.xengine");
    return o;
  }

  // (store, path of "f") of each side.
  std::vector<std::pair<std::string, std::pair<qvo_store_t, std::string>>> files() const {
    return {{"product", {product.store, world.product("f")}}, {"back end", {plain.store, world.backend("f")}}};
  }

  qvtest::CacheMountWorld world;
  CapiStore product;
  CapiStore plain;
};

class MendCacheStreamFailures : public ::testing::TestWithParam<qvtest::CacheMountBackend> {};

INSTANTIATE_TEST_SUITE_P(MendBackends, MendCacheStreamFailures,
                         ::testing::Values(qvtest::CacheMountBackend::kLocalDirectory,
                                           qvtest::CacheMountBackend::kObjectStore),
                         [](const auto& info) {
                           return info.param == qvtest::CacheMountBackend::kObjectStore ? "objects" : "local";
                         });

// A read fully that the file's end cuts short after a seek, and a vectored read the cache's
// streams refuse, are failures: -1 with the code.
TEST_P(MendCacheStreamFailures, ShortReadFullyAndRefusedVectoredReadReturnMinusOne) {
  Sides sides(GetParam());
  ASSERT_EQ(sides.product.init.code, 0) << sides.product.init.message;
  ASSERT_EQ(sides.plain.init.code, 0) << sides.plain.init.message;
  ASSERT_TRUE(sides.world.ready(sides.product.store)) << "the store never reached the mount's root";
  for (const auto& [side, file] : sides.files()) {
    SCOPED_TRACE(side);
    CapiStream st(file.first, file.second, QVO_OPEN_READ_ONLY);
    ASSERT_NE(st.h, nullptr) << st.opened;
    EXPECT_EQ(qvo_seek(st.h, 15, nullptr), 15) << shown(st.h);
    char buf[16] = {};
    EXPECT_EQ(qvo_readFully(st.h, buf, 10, nullptr), -1);
    EXPECT_EQ(statusOf(st.h).code, 4126) << shown(st.h);
    EXPECT_TRUE(qvo_close(st.h, nullptr)) << shown(st.h);
  }
  CapiStream st(sides.product.store, sides.world.product("f"), QVO_OPEN_READ_ONLY);
  ASSERT_NE(st.h, nullptr) << st.opened;
  char a[3] = {};
  qvo_file_buffers_t bufs = qvo_createFileBuffers();
  qvo_appendFileBuffer(bufs, a);
  qvo_longs_t lengths = qvo_createLongs();
  qvo_longs_t offsets = qvo_createLongs();
  qvo_appendLong(lengths, 3);
  qvo_appendLong(offsets, 0);
  EXPECT_EQ(qvo_preadv(st.h, bufs, lengths, offsets, nullptr), -1);
  EXPECT_EQ(statusOf(st.h).code, 4001) << shown(st.h);
  qvo_freeFileBuffers(bufs);
  qvo_freeLongs(lengths);
  qvo_freeLongs(offsets);
  EXPECT_TRUE(qvo_close(st.h, nullptr)) << shown(st.h);
}

// After close a stream refuses writes and flushes with 1000, whether or not its writer flushes
// (the object store's writer does not).
TEST_P(MendCacheStreamFailures, ClosedWriteStreamRefusesWriteAndFlush) {
  Sides sides(GetParam());
  ASSERT_EQ(sides.product.init.code, 0) << sides.product.init.message;
  ASSERT_TRUE(sides.world.ready(sides.product.store)) << "the store never reached the mount's root";
  CapiStream st(sides.product.store, sides.world.product("w"),
                QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY);
  ASSERT_NE(st.h, nullptr) << st.opened;
  EXPECT_EQ(qvo_write(st.h, "abc", 3, nullptr), 3) << shown(st.h);
  ASSERT_TRUE(qvo_close(st.h, nullptr)) << shown(st.h);
  EXPECT_FALSE(qvo_flush(st.h, nullptr));
  EXPECT_EQ(statusOf(st.h).code, 1000) << shown(st.h);
  EXPECT_EQ(statusOf(st.h).message, "Stream is closed.");
  EXPECT_EQ(qvo_write(st.h, "d", 1, nullptr), -1);
  EXPECT_EQ(statusOf(st.h).code, 1000) << shown(st.h);
}

// What the completion of one asynchronous call received: the run's status and the value of the
// slot that fired (a bool as 0 or 1, a stream as 1 or 0).
struct Completed {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  Status status{};
  int64_t value = 0;
  qvo_io_context_t io = nullptr;
  void* record = nullptr;

  static Completed& of(void* c) { return *static_cast<Completed*>(c); }
  void finish(qvo_handle_ctx_t ctx, int64_t v) {
    const Status st = statusOf(ctx);
    qvo_freeHandleCtx(ctx);
    std::lock_guard<std::mutex> lock(mutex);
    status = st;
    value = v;
    done = true;
    cv.notify_all();
  }
  static void onInt64(qvo_handle_ctx_t ctx, int64_t v, void* c) { of(c).finish(ctx, v); }
  static void onBool(qvo_handle_ctx_t ctx, bool v, void* c) { of(c).finish(ctx, v ? 1 : 0); }
  static void onIo(qvo_handle_ctx_t ctx, qvo_io_context_t v, void* c) {
    of(c).io = v;
    of(c).finish(ctx, v != nullptr ? 1 : 0);
  }
  // Any record or list slot.
  static void onRecord(qvo_handle_ctx_t ctx, void* v, void* c) {
    of(c).record = v;
    of(c).finish(ctx, v != nullptr ? 1 : 0);
  }
};

// An outcome as the host sees it: the value (a bool as 0 or 1, a stream as 1 or 0) and the status.
struct Answer {
  int64_t value;
  Status status;
};

using AsyncBuild = std::function<qvo_operation_call_t(qvo_handle_ctx_t, qvo_options_t)>;

// Performs one asynchronous call on ctx and waits (bounded) for its completion; a record that
// came (value 1) is released with `release`.
Answer completionOf(qvo_handle_ctx_t ctx, const AsyncBuild& build, void (*release)(void*) = nullptr) {
  Completed c;
  qvo_options_t o = qvo_createOptions();
  qvo_setCallbackContext(o, &c);
  qvo_setInt64Callback(o, &Completed::onInt64);
  qvo_setBoolCallback(o, &Completed::onBool);
  qvo_setIOContextCallback(o, &Completed::onIo);
  qvo_setListDirResultCallback(o, &Completed::onRecord);
  qvo_setFileStatusCallback(o, &Completed::onRecord);
  qvo_setContentSummaryCallback(o, &Completed::onRecord);
  qvo_setFileChecksumCallback(o, &Completed::onRecord);
  qvo_setXAttrListCallback(o, &Completed::onRecord);
  qvo_setAclStatusCallback(o, &Completed::onRecord);
  qvo_operation_call_t call = build(ctx, o);
  qvo_freeOptions(o);
  if (call == nullptr) {
    ADD_FAILURE() << "no call: " << shown(ctx);
    return {-2, statusOf(ctx)};
  }
  qvo_perform(ctx, call);
  std::unique_lock<std::mutex> lock(c.mutex);
  if (!c.cv.wait_for(lock, std::chrono::seconds(20), [&] { return c.done; })) {
    ADD_FAILURE() << "no completion within 20 s";
    std::_Exit(1);  // the run still holds the completion's state
  }
  lock.unlock();
  qvo_wait(ctx, call);
  qvo_freeOperationCall(call);
  if (c.io != nullptr) qvo_freeIOContext(c.io);
  if (c.record != nullptr && release != nullptr) release(c.record);
  return {c.value, c.status};
}

constexpr int kReadFlags = QVO_OPEN_READ_ONLY;
constexpr int kWriteFlags = QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY;

// The three lists of a vectored read of bytes 0 to 2 into `into`.
struct Ranges {
  explicit Ranges(char* into) {
    qvo_appendFileBuffer(buffers, into);
    qvo_appendLong(lengths, 3);
    qvo_appendLong(offsets, 0);
  }
  ~Ranges() {
    qvo_freeFileBuffers(buffers);
    qvo_freeLongs(lengths);
    qvo_freeLongs(offsets);
  }
  Ranges(const Ranges&) = delete;
  Ranges& operator=(const Ranges&) = delete;
  qvo_file_buffers_t buffers = qvo_createFileBuffers();
  qvo_longs_t lengths = qvo_createLongs();
  qvo_longs_t offsets = qvo_createLongs();
};

// Every asynchronous stream export hands its completion what its synchronous twin returns in the
// same state: a failed count or position is -1, a failed flush or close false, a failed open no
// stream; each with the failure's code and message. On tarvo:// and on the back end's own URI
// (local:///, vos://), each call on a fresh stream of its own, and on a handle context without
// a stream, where every call fails.
TEST_P(MendCacheStreamFailures, AsyncCompletionsGetWhatTheSyncExportReturns) {
  Sides sides(GetParam());
  ASSERT_EQ(sides.product.init.code, 0) << sides.product.init.message;
  ASSERT_EQ(sides.plain.init.code, 0) << sides.plain.init.message;
  ASSERT_TRUE(sides.world.ready(sides.product.store)) << "the store never reached the mount's root";
  const bool objects = GetParam() == qvtest::CacheMountBackend::kObjectStore;
  const auto closeIt = [](qvo_handle_ctx_t h) { qvo_close(h, nullptr); };
  char buf[16] = {};
  // What a row's call does on an open stream of one side; kEither where the back ends differ and
  // the row shows only that both forms agree.
  enum Expect { kFails, kAnswers, kEither };
  struct Row {
    const char* name;
    int flags;
    std::function<void(qvo_handle_ctx_t)> setUp;
    std::function<int64_t(qvo_handle_ctx_t)> sync;
    AsyncBuild async;
    int64_t failed;    // the failure value: -1 for a count or position, 0 (false) for a bool
    Expect expect[2];  // product side, back end's side
  };
  // A closed object-store stream (vos://) tells 0 and closes again with success; lengths after
  // close differ between the back ends.
  const std::vector<Row> rows = {
      {"read after close", kReadFlags, closeIt, [&](auto h) { return qvo_read(h, buf, 8, nullptr); },
       [&](auto h, auto o) { return qvo_readAsync(h, buf, 8, o); }, -1, {kFails, kFails}},
      {"read fully cut short after a seek", kReadFlags, [](auto h) { qvo_seek(h, 15, nullptr); },
       [&](auto h) { return qvo_readFully(h, buf, 10, nullptr); },
       [&](auto h, auto o) { return qvo_readFullyAsync(h, buf, 10, o); }, -1, {kFails, kFails}},
      {"pread after close", kReadFlags, closeIt, [&](auto h) { return qvo_pread(h, buf, 4, 2, nullptr); },
       [&](auto h, auto o) { return qvo_preadAsync(h, buf, 4, 2, o); }, -1, {kFails, kFails}},
      // Refused by the cache's streams and the local store's (4001).
      {"preadv", kReadFlags, [](auto) {},
       [&](auto h) {
         Ranges r(buf);
         return qvo_preadv(h, r.buffers, r.lengths, r.offsets, nullptr);
       },
       [&](auto h, auto o) {
         Ranges r(buf);
         return qvo_preadvAsync(h, r.buffers, r.lengths, r.offsets, o);
       },
       -1, {kFails, objects ? kEither : kFails}},
      {"seek after close", kReadFlags, closeIt, [](auto h) { return qvo_seek(h, 3, nullptr); },
       [](auto h, auto o) { return qvo_seekAsync(h, 3, o); }, -1, {kFails, kFails}},
      {"tell after close", kReadFlags, closeIt, [](auto h) { return qvo_tell(h, nullptr); },
       [](auto h, auto o) { return qvo_tellAsync(h, o); }, -1, {kFails, objects ? kAnswers : kFails}},
      {"length after close", kReadFlags, closeIt, [](auto h) { return qvo_getFileLength(h, nullptr); },
       [](auto h, auto o) { return qvo_getFileLengthAsync(h, o); }, -1, {kEither, kEither}},
      {"close after close", kReadFlags, closeIt, [](auto h) { return int64_t{qvo_close(h, nullptr)}; },
       [](auto h, auto o) { return qvo_closeAsync(h, o); }, 0, {kFails, objects ? kAnswers : kFails}},
      {"write after close", kWriteFlags, closeIt, [](auto h) { return qvo_write(h, "abc", 3, nullptr); },
       [](auto h, auto o) { return qvo_writeAsync(h, "abc", 3, o); }, -1, {kFails, kFails}},
      {"flush after close", kWriteFlags, closeIt, [](auto h) { return int64_t{qvo_flush(h, nullptr)}; },
       [](auto h, auto o) { return qvo_flushAsync(h, o); }, 0, {kFails, kFails}},
  };
  int side = 0;
  for (const auto& [sideName, file] : sides.files()) {
    SCOPED_TRACE(sideName);
    const auto& [store, path] = file;
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      Answer on[2];  // sync, async
      for (int async = 0; async < 2; ++async) {
        CapiStream st(store, path, row.flags);
        ASSERT_NE(st.h, nullptr) << st.opened;
        row.setUp(st.h);
        on[async] = async ? completionOf(st.h, row.async) : Answer{row.sync(st.h), statusOf(st.h)};
        qvo_close(st.h, nullptr);
      }
      EXPECT_EQ(on[1].value, on[0].value) << "sync: " << on[0].status.code << " " << on[0].status.message;
      EXPECT_EQ(on[1].status.code, on[0].status.code) << on[1].status.message;
      EXPECT_EQ(on[1].status.message, on[0].status.message);
      if (row.expect[side] != kEither) {
        EXPECT_EQ(on[1].status.code != 0, row.expect[side] == kFails) << on[1].status.message;
      }
      if (on[1].status.code != 0) {
        EXPECT_EQ(on[1].value, row.failed) << on[1].status.message;
      }
      // Without a stream both forms fail (with texts of their own) and give the failure value.
      Answer none[2];
      for (int async = 0; async < 2; ++async) {
        qvo_handle_ctx_t h = qvo_createHandleCtx1(store);
        none[async] = async ? completionOf(h, row.async) : Answer{row.sync(h), statusOf(h)};
        qvo_freeHandleCtx(h);
        EXPECT_NE(none[async].status.code, 0) << (async ? "async" : "sync") << " without a stream";
        EXPECT_EQ(none[async].value, row.failed)
            << (async ? "async" : "sync") << " without a stream: " << none[async].status.message;
      }
    }
    // A failed open: no stream, in either form.
    const std::string missing = path + "-missing";
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
    EXPECT_EQ(qvo_open(ctx, missing.c_str(), kReadFlags, 0, nullptr), nullptr);
    const Status syncOpen = statusOf(ctx);
    const Answer a = completionOf(ctx, [&](auto c, auto o) { return qvo_openAsync(c, missing.c_str(), kReadFlags, 0, o); });
    EXPECT_EQ(a.value, 0);
    EXPECT_NE(a.status.code, 0);
    EXPECT_EQ(a.status.code, syncOpen.code) << a.status.message << " / " << syncOpen.message;
    qvo_freeHandleCtx(ctx);
    ++side;
  }
}

// Exports that return a record or a list give null when their call failed, whatever the store
// left in the call, and their completions receive null: on a tarvo:// mount whose object store
// refuses or has stopped (the mount alone, so the back end serves every path), on a vos:// store
// that refuses, and on a missing local path.
struct RecordRow {
  const char* name;
  std::function<void*(qvo_handle_ctx_t, const char*)> sync;
  std::function<qvo_operation_call_t(qvo_handle_ctx_t, const char*, qvo_options_t)> async;
  void (*release)(void*);
  bool directory;  // called on the directory rather than the file
};

// Every row, sync and async, fails on `store` with a code and no record.
void expectNoRecords(qvo_store_t store, const std::string& file, const std::string& dir) {
  const std::vector<RecordRow> rows = {
      {"listDir", [](auto c, auto p) { return qvo_listDir(c, p, false, nullptr); },
       [](auto c, auto p, auto o) { return qvo_listDirAsync(c, p, false, o); }, &qvo_freeListDirResult, true},
      {"listDir recursive", [](auto c, auto p) { return qvo_listDir(c, p, true, nullptr); },
       [](auto c, auto p, auto o) { return qvo_listDirAsync(c, p, true, o); }, &qvo_freeListDirResult, true},
      {"getFileStatus", [](auto c, auto p) { return qvo_getFileStatus(c, p, nullptr); },
       [](auto c, auto p, auto o) { return qvo_getFileStatusAsync(c, p, o); }, &qvo_freeFileStatus, false},
      {"getContentSummary", [](auto c, auto p) { return qvo_getContentSummary(c, p, true, nullptr); },
       [](auto c, auto p, auto o) { return qvo_getContentSummaryAsync(c, p, true, o); }, &qvo_freeContentSummary,
       true},
      {"getFileChecksum", [](auto c, auto p) { return qvo_getFileChecksum(c, p, 0, nullptr); },
       [](auto c, auto p, auto o) { return qvo_getFileChecksumAsync(c, p, 0, o); }, &qvo_freeFileChecksum, false},
      {"getXAttrs", [](auto c, auto p) { return qvo_getXAttrs(c, p, nullptr); },
       [](auto c, auto p, auto o) { return qvo_getXAttrsAsync(c, p, o); }, &qvo_freeXAttrList, false},
      {"listXAttrs", [](auto c, auto p) { return qvo_listXAttrs(c, p, nullptr); },
       [](auto c, auto p, auto o) { return qvo_listXAttrsAsync(c, p, o); }, &qvo_freeXAttrList, false},
      {"getAclStatus", [](auto c, auto p) { return qvo_getAclStatus(c, p, nullptr); },
       [](auto c, auto p, auto o) { return qvo_getAclStatusAsync(c, p, o); }, &qvo_freeAclStatus, false},
  };
  for (const RecordRow& row : rows) {
    SCOPED_TRACE(row.name);
    const char* path = row.directory ? dir.c_str() : file.c_str();
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
    void* record = row.sync(ctx, path);
    const Status sync = statusOf(ctx);
    EXPECT_NE(sync.code, 0) << path;
    EXPECT_EQ(record, nullptr) << "sync returned a record with " << shown(ctx);
    if (record != nullptr) row.release(record);
    const Answer async = completionOf(ctx, [&](auto c, auto o) { return row.async(c, path, o); }, row.release);
    EXPECT_EQ(async.status.code, sync.code) << async.status.message << " / " << sync.message;
    EXPECT_EQ(async.value, 0) << "completion got a record with code " << async.status.code << " "
                              << async.status.message;
    qvo_freeHandleCtx(ctx);
  }
}

// Every later request to the object store is refused as the service refuses a request it may
// not serve (not retried).
void refuseEverything(qvo::testing::FakeObjectStore& objects) {
  objects.server().addFaults([](const qvo::testing::FakeHttpRequest&) { return true; },
                             std::vector<qvo::testing::FakeFault>(
                                 1000, objects.errorFault(403, "AccessDenied", "every request is refused")));
}

using StoreBody = std::function<void(qvo_store_t, const std::string& file, const std::string& dir)>;

// The tarvo:// store on the mount, started while the object store answers, then `breakIt` done
// to the object store.
void onTarvoMount(const std::function<void(qvo::testing::FakeObjectStore&)>& breakIt, const StoreBody& body) {
  qvtest::CacheMountWorld world({.backend = qvtest::CacheMountBackend::kObjectStore, .cache_set = false});
  world.objectStore()->putObject(world.options().bucket, world.options().prefix + "/d/f", kBytes);
  CapiStore product(world.storeOptions(), world.storeUri());
  ASSERT_EQ(product.init.code, 0) << product.init.message;
  ASSERT_TRUE(world.ready(product.store)) << "the store never reached the mount's root";
  breakIt(*world.objectStore());
  body(product.store, world.product("d/f"), world.product("d"));
}

TEST(MendFailedRecords, FailedCallGivesNoRecordOnEveryBackEnd) {
  const std::vector<std::pair<const char*, std::function<void(const StoreBody&)>>> backEnds = {
      {"tarvo:// mount whose object store refuses", [](const auto& body) { onTarvoMount(refuseEverything, body); }},
      {"tarvo:// mount whose object store stopped",
       [](const auto& body) { onTarvoMount([](auto& objects) { objects.server().stop(); }, body); }},
      {"vos:// refusing",
       [](const auto& body) {
         qvtest::CacheMountWorld world({.backend = qvtest::CacheMountBackend::kObjectStore, .cache_set = false});
         world.objectStore()->putObject(world.options().bucket, world.options().prefix + "/d/f", kBytes);
         CapiStore plain(Sides::backendOptions(world), "vos://" + world.options().bucket + "/");
         ASSERT_EQ(plain.init.code, 0) << plain.init.message;
         refuseEverything(*world.objectStore());
         body(plain.store, world.backend("d/f"), world.backend("d"));
       }},
      {"local:/// missing path",
       [](const auto& body) {
         const std::filesystem::path dir = std::filesystem::temp_directory_path() / "failedrecords-missing";
         std::filesystem::remove_all(dir);
         CapiStore local({}, "local:///");
         ASSERT_EQ(local.init.code, 0) << local.init.message;
         body(local.store, "local://" + (dir / "f").string(), "local://" + dir.string());
       }},
  };
  for (const auto& [name, run] : backEnds) {
    SCOPED_TRACE(name);
    run(expectNoRecords);
  }
}

// A cache store whose settings do not parse, or that lacks its namespace's address, makes the
// start of a tarvo:// store fail with its code and reason; nothing later runs on it.
TEST(MendCacheStoreStart, SettingsTheCacheStoreCannotUseFailTheStart) {
  qvtest::CacheMountWorld world;
  struct Case {
    const char* key;
    const char* value;  // null: the key left out
    int32_t code;
    std::vector<std::string> named;  // texts the message holds
  };
  const Case cases[] = {
      {"fs.vozedevo.storage.port", "6x1", 1008, {"6x1 for fs.vozedevo.storage.port"}},
      {"fs.vozedevo.rpc.timeout", "abc", 1008, {"abc for fs.vozedevo.rpc.timeout"}},
      {"fs.vozedevo.namespace.rpc.address", nullptr, 1008, {"fs.vozedevo.namespace.rpc.address"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto options = world.storeOptions();
    if (c.value != nullptr) {
      options[c.key] = c.value;
    } else {
      options.erase(c.key);
    }
    CapiStore store(options, world.storeUri());
    EXPECT_EQ(store.init.code, c.code) << store.init.message;
    for (const auto& text : c.named) {
      EXPECT_NE(store.init.message.find(text), std::string::npos) << store.init.message;
    }
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store.store);
    EXPECT_EQ(qvo_getFileStatus(ctx, world.product("").c_str(), nullptr), nullptr);
    EXPECT_NE(qvo_getHandleCtxErrorCode(ctx), 0);
    qvo_freeHandleCtx(ctx);
  }
}

constexpr const char* kAddressKey = "fs.vozedevo.namespace.rpc.address";

// The status of a status call on `path`; code 0 only when it answered a status.
Status statusCall(qvo_store_t store, const std::string& path) {
  qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
  qvo_file_status_t st = qvo_getFileStatus(ctx, path.c_str(), nullptr);
  Status s = statusOf(ctx);
  if (st != nullptr) {
    qvo_freeFileStatus(st);
  } else if (s.code == 0) {
    s = {-1, "null status with code 0"};
  }
  qvo_freeHandleCtx(ctx);
  return s;
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A loopback port that nothing listens on (bound, then released).
int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof(a);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), n) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    if (fd >= 0) ::close(fd);
    return 0;
  }
  const int port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// A namespace address list that names no host:port is refused at the start with 1008 naming the
// setting and its value; the store then answers nothing.
TEST(MendCacheStoreStart, NamespaceAddressNamingNoServerFailsTheStart) {
  qvtest::CacheMountWorld world;
  const std::string good = world.cluster().address(qvtest::CacheService::kNamespace);
  const std::vector<std::string> refused = {"127.0.0.1:6x1",   ";",     "not-an-address",  " ",
                                            " , ,",            "127.0.0.1:0", "127.0.0.1:65536", ":8000",
                                            good + ";" + good, good + ",not-an-address"};
  for (const std::string& value : refused) {
    SCOPED_TRACE("address '" + value + "'");
    auto options = world.storeOptions();
    options[kAddressKey] = value;
    CapiStore store(options, world.storeUri());
    EXPECT_EQ(store.init.code, 1008) << store.init.message;
    EXPECT_TRUE(holds(store.init.message, kAddressKey)) << store.init.message;
    EXPECT_TRUE(holds(store.init.message, "value: " + value + ",")) << store.init.message;
    const Status later = statusCall(store.store, world.product(""));
    EXPECT_NE(later.code, 0) << later.message;
  }
}

// Every form of the list reaches the namespace: spaces and empty pieces around the addresses, a
// host name, several addresses.
TEST(MendCacheStoreStart, NamespaceAddressListFormsReachTheNamespace) {
  qvtest::CacheMountWorld world;
  const std::string good = world.cluster().address(qvtest::CacheService::kNamespace);
  const std::string port = good.substr(good.rfind(':') + 1);
  const std::vector<std::string> accepted = {good, " " + good + " ,", "\t" + good + "\n", ",," + good,
                                             "localhost:" + port, good + ",localhost:" + port};
  for (const std::string& value : accepted) {
    SCOPED_TRACE("address '" + value + "'");
    auto options = world.storeOptions();
    options[kAddressKey] = value;
    CapiStore store(options, world.storeUri());
    ASSERT_EQ(store.init.code, 0) << store.init.message;
    EXPECT_TRUE(world.ready(store.store)) << "the store never reached the mount's root";
  }
}

// A namespace where nothing listens: the start fails with a status that names the address.
TEST(MendCacheStoreStart, NamespaceWhereNothingListensFailsTheStartNamingIt) {
  qvtest::CacheMountWorld world;
  const int port = closedPort();
  ASSERT_NE(port, 0);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  auto options = world.storeOptions();
  options[kAddressKey] = address;
  options["fs.vozedevo.rpc.timeout"] = "2000";
  CapiStore store(options, world.storeUri());
  EXPECT_NE(store.init.code, 0) << store.init.message;
  EXPECT_TRUE(holds(store.init.message, address)) << store.init.message;
  const Status later = statusCall(store.store, world.product(""));
  EXPECT_NE(later.code, 0) << later.message;
}

// A store on another back end starts; the cache store made for the first tarvo:// call cannot
// start, and that call and every later one fail with the start's reason.
TEST(MendCacheStoreStart, CacheStoreStartFailureReachesLaterCalls) {
  qvtest::CacheMountWorld world;
  const int port = closedPort();
  ASSERT_NE(port, 0);
  const std::string closed = "127.0.0.1:" + std::to_string(port);
  const struct {
    std::string address;
    int32_t code;
    std::vector<std::string> named;
  } cases[] = {
      {"not-an-address", 1008, {kAddressKey, "not-an-address"}},
      {closed, 11007, {closed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("address " + c.address);
    auto options = world.storeOptions();
    options[kAddressKey] = c.address;
    options["fs.vozedevo.rpc.timeout"] = "2000";
    CapiStore store(options, "local:///tmp/");
    ASSERT_EQ(store.init.code, 0) << store.init.message;
    for (int call = 0; call < 2; ++call) {
      SCOPED_TRACE("call " + std::to_string(call));
      const Status s = statusCall(store.store, world.product(""));
      EXPECT_EQ(s.code, c.code) << s.message;
      for (const auto& text : c.named) EXPECT_TRUE(holds(s.message, text)) << s.message;
    }
  }
}

}  // namespace cachestore_failurecodes_capi_test
