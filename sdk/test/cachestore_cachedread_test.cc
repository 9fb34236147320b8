// Reads through the C interface on a tarvo:// mount of the fake object store under a DISTRIBUTED,
// WRITE_THROUGH cache set: a file written through the cache lands in the object store and is read
// back from the storage node alone; a file the back end alone holds is read from the back end.
// Writes on a CACHE_ONLY set that no storage node takes fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cachestore_capi_io.h"
#include "qvo_api.h"
#include "testing/cache_mount_world.h"
#include "testing/fake_object_store.h"

namespace cachestore_cachedread_test {

using cachestore_capi_io::pattern;
using cachestore_capi_io::statusText;

// A store on "tarvo://ns/" of a world made with the given options (and store settings besides
// the world's), initialised and ready.
class CacheWorldStoreTest : public ::testing::Test {
 protected:
  explicit CacheWorldStoreTest(qvtest::CacheMountWorldOptions options, std::map<std::string, std::string> settings = {})
      : world_(std::move(options)), settings_(std::move(settings)) {}

  void SetUp() override {
    options_ = qvo_createOptions();
    auto settings = world_.storeOptions();
    for (const auto& [k, v] : settings_) settings[k] = v;
    for (const auto& [k, v] : settings) qvo_setOption(options_, k.c_str(), v.c_str());
    store_ = qvo_createStore(options_, world_.storeUri().c_str());
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store_);
    qvo_init(ctx, "reader");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << statusText(ctx);
    qvo_freeHandleCtx(ctx);
    ASSERT_TRUE(world_.ready(store_));
  }

  void TearDown() override {
    qvo_freeStore(store_);
    qvo_freeOptions(options_);
  }

  qvtest::CacheMountWorld world_;
  std::map<std::string, std::string> settings_;
  qvo_options_t options_ = nullptr;
  qvo_store_t store_ = nullptr;
};

class CachedReadTest : public CacheWorldStoreTest {
 protected:
  explicit CachedReadTest(std::map<std::string, std::string> settings = {})
      : CacheWorldStoreTest({.backend = qvtest::CacheMountBackend::kObjectStore,
                             .write_policy = qvtest::kCacheWriteThrough,
                             .meta_policy = qvtest::kCacheMetaOnce},
                            std::move(settings)) {}

  void write(const std::string& leaf, const std::string& data) {
    cachestore_capi_io::writeFile(store_, world_.product(leaf), data);
  }

  std::string read(const std::string& leaf) { return cachestore_capi_io::readFile(store_, world_.product(leaf)); }

  // A stream opened to replace `leaf`, with the handle context it was opened on; both freed with
  // it. `stream` is null when the open failed (a failure is added).
  struct Replacing {
    Replacing(qvo_store_t store, const std::string& path) : ctx(qvo_createHandleCtx1(store)) {
      qvo_io_context_t io =
          qvo_open(ctx, path.c_str(), QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY, 0644, nullptr);
      if (io == nullptr) {
        ADD_FAILURE() << "open " << path << ": " << statusText(ctx);
        return;
      }
      stream = qvo_createHandleCtx2(store, io);
      qvo_freeIOContext(io);
    }
    ~Replacing() {
      if (stream != nullptr) qvo_freeHandleCtx(stream);
      qvo_freeHandleCtx(ctx);
    }
    Replacing(const Replacing&) = delete;
    Replacing& operator=(const Replacing&) = delete;
    qvo_handle_ctx_t ctx;
    qvo_handle_ctx_t stream = nullptr;
  };
  std::unique_ptr<Replacing> replace(const std::string& leaf) {
    return std::make_unique<Replacing>(store_, world_.product(leaf));
  }
};

TEST_F(CachedReadTest, FileWrittenThroughTheCacheIsReadFromTheStorageNodeAlone) {
  const std::string data = pattern(3 * 1024 * 1024 + 17);
  ASSERT_NO_FATAL_FAILURE(write("through", data));
  const auto stored = world_.objectStore()->objectData(world_.options().bucket, world_.options().prefix + "/through");
  ASSERT_TRUE(stored) << "write-through reaches the back end";
  EXPECT_EQ(*stored, data);
  ASSERT_FALSE(world_.cluster().addBlocklets().empty()) << "the written blocklets were reported";

  world_.resetCounters();
  EXPECT_EQ(read("through"), data);
  EXPECT_GE(world_.storageBytesServed(), data.size());
  ASSERT_TRUE(world_.backendBytesRead());
  EXPECT_EQ(*world_.backendBytesRead(), 0u) << "a cached read reads nothing from the back end";
}

// The counters tell the two roads apart: what only the back end holds is read from it.
TEST_F(CachedReadTest, FileOnlyTheBackEndHoldsIsReadFromTheBackEnd) {
  const std::string data = pattern(200 * 1024);
  world_.objectStore()->putObject(world_.options().bucket, world_.options().prefix + "/cold", data);
  world_.resetCounters();
  EXPECT_EQ(read("cold"), data);
  ASSERT_TRUE(world_.backendBytesRead());
  EXPECT_GE(*world_.backendBytesRead(), data.size());
  EXPECT_EQ(world_.storageBytesServed(), 0u);
}

// A first read of a file the back end alone holds caches every blocklet it reads, the last short
// one among them, while the storage node is slow to take them: those written back from what was
// read but still waiting when the stream closes, and those handed to the node to cache from the
// back end (all but the first, when no blocklet may wait to be written back). The second read is
// served by the storage node alone.
using PerfColdReadCachesTest = CachedReadTest;

TEST_F(PerfColdReadCachesTest, SecondReadOfAFileReadOnceIsServedByTheStorageNodeAlone) {
  const std::size_t blocklet = 8u << 20;
  const std::string data = pattern(7 * blocklet + blocklet / 2 + 5);
  struct Case {
    const char* name;
    const char* maxPending;  // the store's limit of blocklets waiting to be written back; null: its default
  };
  const std::vector<Case> cases = {{"blocklets wait to be written back", nullptr},
                                   {"no blocklet may wait", "0"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvo_options_t options = qvo_createOptions();
    for (const auto& [k, v] : world_.storeOptions()) qvo_setOption(options, k.c_str(), v.c_str());
    if (c.maxPending != nullptr) qvo_setOption(options, "fs.vozedevo.stream.maxPendingBlocks", c.maxPending);
    qvo_store_t store = qvo_createStore(options, world_.storeUri().c_str());
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
    qvo_init(ctx, "reader");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << statusText(ctx);
    qvo_freeHandleCtx(ctx);
    ASSERT_TRUE(world_.ready(store));

    const std::string leaf = "once-" + std::to_string(n++);
    world_.objectStore()->putObject(world_.options().bucket, world_.options().prefix + "/" + leaf, data);
    // The node answers the first parts it is sent late: the read is over before it takes them.
    world_.cluster().addFault(qvtest::CacheService::kTransfer, 3,
                              qvtest::CacheFault::delayed(std::chrono::milliseconds(300)), 4);
    world_.resetCounters();
    ASSERT_EQ(cachestore_capi_io::readFile(store, world_.product(leaf)), data);
    ASSERT_TRUE(world_.backendBytesRead());
    EXPECT_GE(*world_.backendBytesRead(), data.size()) << "the first read is the back end's";

    // The node answers a dynamic cache first and loads its blocklets after.
    ASSERT_TRUE(world_.cluster().waitDynamicCaches(std::chrono::seconds(20)));
    world_.resetCounters();
    EXPECT_EQ(read(leaf), data);
    EXPECT_EQ(*world_.backendBytesRead(), 0u) << "every blocklet of the first read was cached";
    EXPECT_GE(world_.storageBytesServed(), data.size());
    qvo_freeStore(store);
    qvo_freeOptions(options);
  }
}

// A write-through file the back end never took: a part refused while writing, the object's close
// refused, or an upload left open whose id the namespace refuses to register. The close fails, no
// blocklet of the file is reported to the namespace, and a later read returns what the back end
// holds (the file's former bytes), never the bytes only the storage node got.
class MendWriteThroughBackEndFailureTest : public CachedReadTest {
 protected:
  enum class Fault { kPartWhileWriting, kObjectClose, kRegistration };
  static constexpr std::size_t kBlocklet = 8u << 20;
  static constexpr std::size_t kPiece = 1u << 20;

  explicit MendWriteThroughBackEndFailureTest(std::map<std::string, std::string> settings = {})
      : CachedReadTest(std::move(settings)) {}

  // Waits (30 s at most) until the object store has refused a part of the object at `path`.
  bool partRefused(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& j : world_.objectStore()->server().journal()) {
        if (j.method == "PUT" && j.target.rfind(path + "?partNumber=", 0) == 0 && j.status == 403) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Writes `blocklets` whole blocklets and 3 pieces of 1 MiB over `leaf`, which held other bytes,
  // with `fault` injected (a part refused while writing: the last part of the whole blocklets),
  // and checks that the close fails, nothing is reported and a read serves the former bytes.
  void writeWhatTheBackEndRefuses(Fault fault, const std::string& leaf, std::size_t blocklets) {
    auto* objects = world_.objectStore();
    const std::string& bucket = world_.options().bucket;
    const std::string key = world_.options().prefix + "/" + leaf;
    const std::string former = pattern(300 * 1024).substr(7);
    objects->putObject(bucket, key, former);
    // The whole blocklets reach the storage node while writing; the rest waits for the close. A
    // refused part is learnt by a write after it: there are a blocklet's writes more to learn it.
    const std::size_t more = fault == Fault::kPartWhileWriting ? kBlocklet : 0;
    const std::string data = pattern(blocklets * kBlocklet + 3 * kPiece + more);
    // The store names the object "/<prefix>%2F<leaf>".
    const std::string path = "/" + world_.options().prefix + "%2F" + leaf;
    const std::string refusedPart = "partNumber=" + std::to_string(blocklets);
    switch (fault) {
      case Fault::kPartWhileWriting:
        objects->server().addFaults(
            [path, refusedPart](const qvo::testing::FakeHttpRequest& r) {
              return r.method == "PUT" && r.path == path && r.query.find(refusedPart) != std::string::npos;
            },
            std::vector<qvo::testing::FakeFault>(64, objects->errorFault(403, "AccessDenied", "Access Denied")));
        break;
      case Fault::kObjectClose:
        objects->server().addFaults(
            [path](const qvo::testing::FakeHttpRequest& r) {
              const bool put = r.method == "PUT" && r.query.find("partNumber=") == std::string::npos;
              const bool complete = r.method == "POST" && r.query.find("uploadId=") != std::string::npos;
              return r.path == path && (put || complete);
            },
            std::vector<qvo::testing::FakeFault>(8, objects->errorFault(403, "AccessDenied", "Access Denied")));
        break;
      case Fault::kRegistration:
        world_.ns().setUploadIdAnswer(qvtest::CacheUploadIdAnswer::kRefused);
        break;
    }
    const std::size_t reports = world_.cluster().addBlocklets().size();

    auto w = replace(leaf);
    qvo_handle_ctx_t s = w->stream;
    ASSERT_NE(s, nullptr);
    bool writeFailed = false;
    for (std::size_t off = 0; off < data.size() && !writeFailed; off += kPiece) {
      const auto len = static_cast<int64_t>(std::min(kPiece, data.size() - off));
      writeFailed = qvo_write(s, data.data() + off, len, nullptr) != len;
      // A part goes up once a blocklet past it is written: the writes after its refusal learn of it.
      if (fault == Fault::kPartWhileWriting && off + len == blocklets * kBlocklet + kPiece) {
        ASSERT_TRUE(partRefused(path)) << "the part went up while writing";
      }
    }
    qvo_options_t closeOptions = qvo_createOptions();
    if (fault == Fault::kRegistration) qvo_setOption(closeOptions, "QVO_CLOSE_OPTS_IS_COMPLETE_FILE", "FALSE");
    EXPECT_FALSE(qvo_close(s, closeOptions)) << "the back end holds no such file";
    EXPECT_NE(qvo_getHandleCtxErrorCode(s), 0);
    qvo_freeOptions(closeOptions);
    w.reset();
    objects->server().clearFaults();
    world_.ns().setUploadIdAnswer(qvtest::CacheUploadIdAnswer::kRegistered);
    if (fault == Fault::kPartWhileWriting) {
      EXPECT_TRUE(writeFailed) << "the refused part fails a write";
    }

    EXPECT_EQ(world_.cluster().addBlocklets().size(), reports) << "no blocklet of the file is reported";
    EXPECT_TRUE(objects->objectData(bucket, key) == former) << "the back end kept the former bytes";
    EXPECT_TRUE(read(leaf) == former) << "a read serves what the back end holds";
  }

  static constexpr struct {
    const char* name;
    Fault fault;
  } kFaults[] = {
      {"a part refused while writing", Fault::kPartWhileWriting},
      {"the object's close refused", Fault::kObjectClose},
      {"the upload's registration refused", Fault::kRegistration},
  };
};

TEST_F(MendWriteThroughBackEndFailureTest, NoBlockletIsReportedAndAReadServesTheBackEndsBytes) {
  int n = 0;
  for (const auto& c : kFaults) {
    SCOPED_TRACE(c.name);
    writeWhatTheBackEndRefuses(c.fault, "unstored-" + std::to_string(n++), 1);
  }
}

// With a random node per blocklet every blocklet goes through writers of its own, which end their
// streams when the next blocklet comes: what they stored is reported at the file's close once the
// back end took the file, never while writing, so a file the back end refuses has nothing reported.
class MendRandomNodeWriteThroughTest : public MendWriteThroughBackEndFailureTest {
 protected:
  MendRandomNodeWriteThroughTest()
      : MendWriteThroughBackEndFailureTest({{"fs.vozedevo.data.cache.stream.random.node", "true"}}) {}
};

TEST_F(MendRandomNodeWriteThroughTest, AFileTheBackEndRefusesHasNoBlockletReported) {
  int n = 0;
  for (const auto& c : kFaults) {
    SCOPED_TRACE(c.name);
    // Blocklet 1 is handed over while writing: the writers of blocklet 0 end their streams then.
    writeWhatTheBackEndRefuses(c.fault, "random-unstored-" + std::to_string(n++), 2);
  }
}

TEST_F(MendRandomNodeWriteThroughTest, AStoredFileIsReportedAtItsCloseAndReadFromTheNodes) {
  const std::string data = pattern(2 * kBlocklet + 3 * kPiece);
  const std::size_t reports = world_.cluster().addBlocklets().size();
  auto w = replace("random-stored");
  ASSERT_NE(w->stream, nullptr);
  for (std::size_t off = 0; off < data.size(); off += kPiece) {
    const auto len = static_cast<int64_t>(std::min(kPiece, data.size() - off));
    ASSERT_EQ(qvo_write(w->stream, data.data() + off, len, nullptr), len) << statusText(w->stream);
  }
  EXPECT_EQ(world_.cluster().addBlocklets().size(), reports) << "nothing is reported before the close";
  ASSERT_TRUE(qvo_close(w->stream, nullptr)) << statusText(w->stream);
  w.reset();
  std::set<std::string> reported;
  const auto added = world_.cluster().addBlocklets();
  for (std::size_t i = reports; i < added.size(); ++i) {
    for (const auto& info : added[i].infos) reported.insert(info.blocklet_id);
  }
  EXPECT_EQ(reported.size(), 3u) << "every blocklet, the short last one among them";

  world_.resetCounters();
  EXPECT_EQ(read("random-stored"), data);
  ASSERT_TRUE(world_.backendBytesRead());
  EXPECT_EQ(*world_.backendBytesRead(), 0u) << "every blocklet is served by the storage nodes";
}

// After a failed close tell answers -1 with the close's status, whether the cache writer's close
// failed (the object store refused the object) or the namespace refused to complete the file
// afterwards.
using MendTellAfterAFailedCloseTest = CachedReadTest;

TEST_F(MendTellAfterAFailedCloseTest, NoPositionIsAnswered) {
  enum class Fault { kObjectClose, kComplete };
  const struct {
    const char* name;
    Fault fault;
  } cases[] = {
      {"the object's close refused", Fault::kObjectClose},
      {"the namespace's complete refused", Fault::kComplete},
  };
  auto* objects = world_.objectStore();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string leaf = "told-" + std::to_string(n++);
    const std::string data = pattern(6);
    auto w = replace(leaf);
    qvo_handle_ctx_t s = w->stream;
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(qvo_write(s, data.data(), 6, nullptr), 6) << statusText(s);
    EXPECT_EQ(qvo_tell(s, nullptr), 6) << statusText(s);
    if (c.fault == Fault::kObjectClose) {
      objects->server().addFaults(
          "PUT", "/", std::vector<qvo::testing::FakeFault>(8, objects->errorFault(500, "InternalError", "down")));
    } else {
      world_.cluster().addFault(qvtest::CacheService::kNamespace, 3038,
                                qvtest::CacheFault::rpcError(2001, "namespace gone"), 16);
    }
    EXPECT_FALSE(qvo_close(s, nullptr));
    const int32_t closed = qvo_getHandleCtxErrorCode(s);
    EXPECT_NE(closed, 0);
    EXPECT_EQ(qvo_tell(s, nullptr), -1);
    EXPECT_EQ(qvo_getHandleCtxErrorCode(s), closed) << statusText(s);
    objects->server().clearFaults();
    world_.cluster().clearFaults();
  }
}

// Writes on a CACHE_ONLY cache set whose namespace names no storage node for them: the bytes can
// go nowhere, so the write that hands over a whole blocklet, or the close that hands over the
// last one, fails with a status that says the cache write failed.
class MendCacheOnlyWithoutNodesTest : public CacheWorldStoreTest {
 protected:
  static constexpr int kCacheOnly = 3;  // the cache set's value of the CACHE_ONLY write policy
  MendCacheOnlyWithoutNodesTest() : CacheWorldStoreTest({.write_policy = kCacheOnly}) {}
};

TEST_F(MendCacheOnlyWithoutNodesTest, AWriteOrCloseWhoseBlockletsGoNowhereFails) {
  struct Case {
    const char* name;
    std::string nodes;  // the proxy-nodes reply's node text
    int64_t size;       // bytes written in one call
    bool writeFails;    // a whole blocklet is handed over by the write itself
  };
  const int64_t blocklet = 8LL << 20;
  const std::vector<Case> cases = {
      {"a separator, less than a blocklet", ";", 1000, false},
      {"separators, less than a blocklet", ";;", 1000, false},
      {"separators, more than a blocklet", ";;", blocklet + 10, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world_.cluster().setProxyNodes(c.nodes);
    const std::string leaf = "nowhere-" + std::to_string(n++);
    const std::string data(static_cast<std::size_t>(c.size), 'z');
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store_);
    qvo_io_context_t io = qvo_open(ctx, world_.product(leaf).c_str(),
                                   QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY, 0644, nullptr);
    ASSERT_NE(io, nullptr) << statusText(ctx);
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << statusText(ctx);
    qvo_handle_ctx_t s = qvo_createHandleCtx2(store_, io);
    qvo_freeIOContext(io);
    const int64_t written = qvo_write(s, data.data(), c.size, nullptr);
    if (c.writeFails) {
      EXPECT_LE(written, 0) << "no byte is reported written";
      EXPECT_NE(qvo_getHandleCtxErrorCode(s), 0);
    } else {
      EXPECT_EQ(written, c.size) << statusText(s);
    }
    EXPECT_FALSE(qvo_close(s, nullptr)) << "the bytes are nowhere";
    EXPECT_NE(qvo_getHandleCtxErrorCode(s), 0);
    const char* m = qvo_getHandleCtxErrorMsg(s);
    EXPECT_NE(std::string(m ? m : "").find("write cache failed"), std::string::npos) << statusText(s);
    // The failure sticks: no later call answers as if the bytes were written.
    EXPECT_EQ(qvo_tell(s, nullptr), -1);
    EXPECT_NE(qvo_getHandleCtxErrorCode(s), 0);
    EXPECT_FALSE(qvo_close(s, nullptr));
    qvo_freeHandleCtx(s);
    qvo_freeHandleCtx(ctx);
  }
  EXPECT_TRUE(world_.cluster().transmits().empty());
  EXPECT_TRUE(world_.cluster().addBlocklets().empty());
}

// A CACHE_ONLY file (the cache its only storage) whose cache lost a blocklet: a later write or
// the close fails, the failure sticks, and no blocklet of the file is reported to the namespace,
// so no read is served the part that was stored as if it were the file. Every blocklet goes to a
// random node: the writers of each end when the next blocklet comes.
class MendCacheOnlyLossTest : public CacheWorldStoreTest {
 protected:
  static constexpr int kCacheOnly = 3;  // the cache set's value of the CACHE_ONLY write policy
  MendCacheOnlyLossTest()
      : CacheWorldStoreTest({.write_policy = kCacheOnly}, {{"fs.vozedevo.data.cache.stream.random.node", "true"}}) {}

  // Waits (30 s at most) until the storage nodes took `n` transmits; the last one's blocklet id.
  std::string transmitted(std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto t = world_.cluster().transmits();
      if (t.size() >= n) return t[n - 1].blocklet_id;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
  }
};

TEST_F(MendCacheOnlyLossTest, NoBlockletIsReportedAndTheFailureSticks) {
  const int64_t blocklet = 8LL << 20;
  const struct {
    const char* name;
    std::vector<int64_t> writes;  // the first hands blocklet 0 over; blocklet 1 is lost
    std::size_t failingWrite;     // its index; writes.size(): the close alone fails
  } cases[] = {
      {"blocklet 1 lost, the write after it fails", {blocklet, blocklet, blocklet}, 2},
      {"the last, short blocklet lost at the close", {blocklet, 1000}, 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string leaf = "lost-" + std::to_string(n++);
    const std::size_t transmits = world_.cluster().transmits().size();
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store_);
    qvo_io_context_t io = qvo_open(ctx, world_.product(leaf).c_str(),
                                   QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY, 0644, nullptr);
    ASSERT_NE(io, nullptr) << statusText(ctx);
    qvo_handle_ctx_t s = qvo_createHandleCtx2(store_, io);
    qvo_freeIOContext(io);
    for (std::size_t i = 0; i < c.writes.size(); ++i) {
      const std::string data(static_cast<std::size_t>(c.writes[i]), static_cast<char>('a' + i));
      const int64_t written = qvo_write(s, data.data(), c.writes[i], nullptr);
      if (i < c.failingWrite) {
        EXPECT_EQ(written, c.writes[i]) << "write " << i << ": " << statusText(s);
      } else {
        EXPECT_LE(written, 0) << "write " << i;
      }
      if (i == 0) {
        // Blocklet 0 is stored; the node refuses blocklet 1.
        const std::string first = transmitted(transmits + 1);
        ASSERT_EQ(first.substr(first.size() - 2), "-0") << first;
        world_.cluster().failTransmitPart(first.substr(0, first.size() - 1) + "1", 0, 13005, "disk failed");
      }
    }
    EXPECT_FALSE(qvo_close(s, nullptr)) << "the cache misses blocklet 1";
    EXPECT_NE(qvo_getHandleCtxErrorCode(s), 0);
    const char* m = qvo_getHandleCtxErrorMsg(s);
    EXPECT_NE(std::string(m ? m : "").find("write cache failed"), std::string::npos) << statusText(s);
    EXPECT_FALSE(qvo_close(s, nullptr)) << "the failure sticks";
    qvo_freeHandleCtx(s);
    qvo_freeHandleCtx(ctx);
    EXPECT_TRUE(world_.cluster().addBlocklets().empty()) << "no blocklet of the file is reported";
    // The store never serves what the cache holds of it as the file.
    qvo_handle_ctx_t r = qvo_createHandleCtx1(store_);
    qvo_io_context_t rio = qvo_open(r, world_.product(leaf).c_str(), QVO_OPEN_READ_ONLY, 0, nullptr);
    if (rio != nullptr) {
      qvo_handle_ctx_t rs = qvo_createHandleCtx2(store_, rio);
      qvo_freeIOContext(rio);
      std::string buf(static_cast<std::size_t>(blocklet), '\0');
      EXPECT_LE(qvo_read(rs, buf.data(), blocklet, nullptr), 0) << "a read is served no byte of blocklet 0";
      qvo_close(rs, nullptr);
      qvo_freeHandleCtx(rs);
    }
    qvo_freeHandleCtx(r);
  }
}

}  // namespace cachestore_cachedread_test
