// The blocklet-mode reader against the fake cluster, with backends through the local file store
// and the fake object store: what init decides from the cache set, sequential reads in rounds
// through the read-ahead controller, positional reads over cached and uncached blocklets, the
// pread threshold's write-backs, and the length check.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cacheread_prefetch_fixture.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "engine/qvfsx_dummy_blocklet_location_fetcher.h"
#include "readwrite/qvfsx_legacy_reader.h"
#include "testing/log_capture.h"

namespace cacheread_prefetch_test {
namespace prefetch_legacy_test {

using cacheread_test::RecordingOnReadWriter;

class PrefetchLegacyReaderTest : public PrefetchReadTest {
 protected:
  // An initialised reader of `file` on `main`; null when init failed (its status in `code`).
  std::shared_ptr<QvfsxLegacyReader> reader(const std::shared_ptr<QvfsxClientMain>& main,
                                            const std::shared_ptr<QvfsxInodeInfo>& file, bool localCache = false,
                                            std::shared_ptr<QvfsxOnReadCacheWriter> writer = nullptr,
                                            int32_t* code = nullptr, std::string* message = nullptr) {
    auto r = std::make_shared<QvfsxLegacyReader>(main, localCache);
    if (writer) r->setOnReadCacheWriterForTests(std::move(writer));
    auto ctx = std::make_shared<QvoHandleCtx>();
    const int rc = r->init(contextOn(main, file), ctx);
    if (code) *code = ctx->getErrCode();
    if (message) *message = QvoStrUtil::toPrint(ctx->getErrMsg());
    if (rc != 0) return nullptr;
    _readers.push_back(r);
    return r;
  }

  PrefetchCallOutcome pread(const std::shared_ptr<QvfsxLegacyReader>& r, int64_t offset, int64_t length,
                            char* buffer) {
    return runReadCall(nullptr, offset, length, buffer, true, false, [&](const auto& call) { r->pread(call); });
  }
  PrefetchCallOutcome read(const std::shared_ptr<QvfsxLegacyReader>& r, int64_t offset, int64_t length,
                           char* buffer) {
    return runReadCall(nullptr, offset, length, buffer, false, false, [&](const auto& call) { r->read(call); });
  }

  void TearDown() override {
    for (auto& r : _readers) r->close();
    _readers.clear();
    PrefetchReadTest::TearDown();
  }

 private:
  std::vector<std::shared_ptr<QvfsxLegacyReader>> _readers;
};

TEST_F(PrefetchLegacyReaderTest, InitDecidesCacheAndWriteBackFromTheCacheSet) {
  const auto main = connectedRuntime();
  ASSERT_TRUE(main);
  const std::string bytes = fileBytes(1000);
  struct Case {
    const char* name;
    std::string dir;
    std::string id;
    bool connected;
    int rc;
    bool cacheEnable, flushLocal;
  };
  const std::vector<Case> cases = {
      {"distributed, cache-aside", "dist", "i1", true, 0, true, true},
      {"distributed, read policy NONE", "none", "i2", true, 0, false, false},
      {"distributed, hit-only", "hit", "i3", true, 0, true, false},
      {"hash ring", "ring", "i4", true, 0, false, false},
      {"strategy 2", "local", "i5", true, 0, false, false},
      {"no cache set", "elsewhere", "i6", true, -1, false, false},
      {"no file id: no cache set asked", "elsewhere", "", true, 0, false, false},
      {"no storage service", "dist", "i7", false, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = backendInode(c.dir, "f-" + c.id, c.id, bytes);
    int32_t code = 0;
    std::string message;
    const auto r = reader(c.connected ? main : objectRuntime(), file, false, nullptr, &code, &message);
    if (c.rc != 0) {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(code, 11007);
      EXPECT_EQ(message, "No cache set matched");
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(r->isCacheEnable(), c.cacheEnable);
    EXPECT_EQ(r->isFlushLocal(), c.flushLocal);
    EXPECT_EQ(r->getBlockletCacheReader() != nullptr, c.cacheEnable);
    EXPECT_EQ(r->getOnReadCacheWriter() != nullptr, c.flushLocal);
    EXPECT_EQ(r->shouldFlip(), false);
    EXPECT_EQ(r->getBufferSize(), blockletSize() / 8);
    EXPECT_TRUE(r->getPrereadController());
    const bool dummy = std::dynamic_pointer_cast<QvfsxDummyBlockletLocationFetcher>(r->getLocationFetcher()) != nullptr;
    EXPECT_EQ(dummy, !c.connected) << "without an engine every location says: read the backend";
    // With the cache off, locations are asked for the backend alone: the namespace hears nothing.
    const auto asks = [&] {
      std::size_t n = 0;
      for (const auto& e : cluster.log()) n += e.service == CacheService::kNamespace && e.method_id == 1005;
      return n;
    };
    const std::size_t before = asks();
    std::string out(1000, '\0');
    EXPECT_EQ(pread(r, 0, 1000, out.data()).code, 0);
    EXPECT_TRUE(out == bytes);
    EXPECT_EQ(asks() > before, c.cacheEnable);
  }
}

// Rounds never cross a multiple of the buffer size (an eighth of a blocklet): 3/8 of a blocklet
// from 1/16 runs 1/16, 1/8, 1/8 and 1/16.
TEST_F(PrefetchLegacyReaderTest, SequentialReadsRunInRoundsCutAtTheBufferSize) {
  const auto main = connectedRuntime();
  ASSERT_TRUE(main);
  const int64_t B = blockletSize(), S = B / 8;
  const std::string bytes = fileBytes(2 * B + 1000);
  cache("seq", 0, bytes.substr(0, static_cast<std::size_t>(B)), {{1, 1}});
  const auto r = reader(main, backendInode("dist", "seq", "seq", bytes));
  ASSERT_TRUE(r);
  qvo::testing::LogCapture log;
  std::string out(static_cast<std::size_t>(3 * S), '\0');
  ASSERT_EQ(read(r, S / 2, 3 * S, out.data()).code, 0);
  EXPECT_TRUE(out == bytes.substr(static_cast<std::size_t>(S / 2), out.size()));
  std::vector<std::string> rounds;
  const std::string text = log.text();
  const std::string mark = "Cache mode reader read one round, ";
  for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
    rounds.push_back(text.substr(at + mark.size(), text.find('\n', at) - at - mark.size()));
  }
  const auto round = [](int64_t o, int64_t n) {
    return "offset " + std::to_string(o) + ", length " + std::to_string(n);
  };
  EXPECT_EQ(rounds, (std::vector<std::string>{round(S / 2, S / 2), round(S, S), round(2 * S, S),
                                              round(3 * S, S / 2)}));

  // Across the cached blocklet into the backend one, up to the last byte of the file.
  out.assign(static_cast<std::size_t>(B + 1000 + S), '\0');
  ASSERT_EQ(read(r, B - S, B + 1000 + S, out.data()).code, 0);
  EXPECT_TRUE(out == bytes.substr(static_cast<std::size_t>(B - S)));
  bool servedByNode1 = false;
  for (const auto& d : cluster.downloads()) servedByNode1 |= d.node == 1 && d.blocklet_id == "seq-0";
  EXPECT_TRUE(servedByNode1) << "the cached blocklet comes from its node";
  EXPECT_EQ(r->seek(12345), 0);
}

// A sequential read of an object whose blocklets are all cached asks the object store nothing.
TEST_F(PrefetchLegacyReaderTest, ASequentialReadOfACachedObjectNeverAsksTheObjectStore) {
  const auto main = connectedRuntime();
  ASSERT_TRUE(main);
  const int64_t B = blockletSize();
  const std::string bytes = fileBytes(3 * B);
  objects->putObject(kBucket, "cached/all", bytes);
  for (int i = 0; i < 3; ++i) {
    cache("obj", i, bytes.substr(static_cast<std::size_t>(i * B), static_cast<std::size_t>(B)), {{1 + i % 2, 1}});
  }
  const auto r = reader(main, inode("obj", 3 * B, std::string("vos://") + kBucket + "/cached/all"));
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->isCacheEnable());
  std::string out(static_cast<std::size_t>(3 * B), '\0');
  for (int64_t at = 0; at < 3 * B; at += B / 2) {
    ASSERT_EQ(read(r, at, B / 2, out.data() + at).code, 0) << at;
  }
  EXPECT_TRUE(out == bytes);
  EXPECT_TRUE(objectGets("cached/all").empty());
}

// Sequential reads of a buffer or more over blocklets in this machine's containers (short
// circuit) read each asked byte from the containers once, straight into the caller's memory: the
// reader holds no I/O buffer read ahead into, to copy from.
class PerfShortCircuitReadTest : public PrefetchLegacyReaderTest {
 protected:
  // The bytes of a file of `count` blocklets, each cached on node 0 under blob `name`.
  std::string cachedOnNode0(const std::string& name, int count) {
    const int64_t B = blockletSize();
    const std::string bytes = fileBytes(count * B);
    for (int i = 0; i < count; ++i) {
      cache(name, i, bytes.substr(static_cast<std::size_t>(i * B), static_cast<std::size_t>(B)), {{0, 1}});
    }
    return bytes;
  }
  // The read counters from zero (the runtime's store turned them off).
  void countFromZero() {
    metrics->initMetrics(true);
    metrics->reset();
  }
};

TEST_F(PerfShortCircuitReadTest, ReadsOfABufferOrMoreReadTheContainersOnceForTheBytesAsked) {
  const auto main = connectedRuntime();
  ASSERT_TRUE(main);
  const int64_t B = blockletSize();
  const std::string bytes = cachedOnNode0("short", 3);
  const auto r = reader(main, backendInode("dist", "short", "short", bytes));
  ASSERT_TRUE(r);
  countFromZero();
  const auto buffers = QvoStoreCore::getInstance().getIOBufferService();
  const int64_t held = buffers->getTotalConsumedBytes();
  std::string out(static_cast<std::size_t>(2 * B), '\0');
  for (int64_t at = 0; at < 2 * B; at += B / 2) {
    ASSERT_EQ(read(r, at, B / 2, out.data() + at).code, 0) << at;
  }
  EXPECT_EQ(buffers->getTotalConsumedBytes(), held) << "I/O buffer bytes the reads hold";
  EXPECT_TRUE(out == bytes.substr(0, out.size()));
  EXPECT_EQ(counter(QvfsxClientMetricsSystem::kLocalRead), 2 * B) << "container bytes read";
  EXPECT_EQ(counter(QvfsxClientMetricsSystem::kRemoteRead), 0);
  EXPECT_EQ(counter(QvfsxClientMetricsSystem::kBackendRead), 0);
}

// A reader opened while the runtime's first storage connect, which names this host's transfer
// address, is still under way (a fresh process opens its first file at once) reads the blocklets
// this host holds from their containers, as a reader opened later does, not through the node.
TEST_F(PerfShortCircuitReadTest, AReaderOpenedDuringTheFirstStorageConnectReadsTheContainers) {
  cluster.addFault(CacheService::kStorage, 1001, qvtest::CacheFault::delayed(std::chrono::milliseconds(300)));
  const auto main = connectedRuntime({}, {}, false);
  ASSERT_TRUE(main);
  const int64_t B = blockletSize();
  const std::string bytes = cachedOnNode0("early", 2);
  const auto r = reader(main, backendInode("dist", "early", "early", bytes));
  ASSERT_TRUE(r);
  countFromZero();
  std::string out(static_cast<std::size_t>(2 * B), '\0');
  ASSERT_EQ(read(r, 0, 2 * B, out.data()).code, 0);
  EXPECT_TRUE(out == bytes);
  EXPECT_EQ(counter(QvfsxClientMetricsSystem::kLocalRead), 2 * B) << "container bytes read";
  EXPECT_EQ(counter(QvfsxClientMetricsSystem::kRemoteRead), 0);
  EXPECT_TRUE(cluster.downloads().empty()) << "blocklets sent by the node";
}

TEST_F(PrefetchLegacyReaderTest, ARangePastTheEndFailsWith11002AndReadsNothing) {
  const auto main = objectRuntime();
  ASSERT_TRUE(main);
  const std::string bytes = fileBytes(300000);
  objects->putObject(kBucket, "len", bytes);
  const auto r = reader(main, inode("len", 300000, std::string("vos://") + kBucket + "/len"));
  ASSERT_TRUE(r);
  struct Case {
    int64_t offset, length;
    bool ok;
  };
  const std::vector<Case> cases = {{299999, 2, false}, {300001, 0, false}, {0, 300001, false},
                                   {299000, 1000, true}, {300000, 0, true}};
  for (bool positional : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(positional ? "pread " : "read ") + std::to_string(c.offset) + "+" +
                   std::to_string(c.length));
      objects->server().clearJournal();
      std::string out(static_cast<std::size_t>(c.length) + 1, '#');
      const auto got = positional ? pread(r, c.offset, c.length, out.data()) : read(r, c.offset, c.length, out.data());
      if (c.ok) {
        EXPECT_EQ(got.code, 0) << got.message;
        EXPECT_TRUE(out.substr(0, static_cast<std::size_t>(c.length)) ==
                    bytes.substr(static_cast<std::size_t>(c.offset), static_cast<std::size_t>(c.length)));
        continue;
      }
      EXPECT_EQ(got.code, 11002);
      EXPECT_EQ(got.message, "Request length exceeds file length");
      EXPECT_EQ(out, std::string(out.size(), '#'));
      EXPECT_TRUE(objectGets("len").empty());
    }
  }
}

// Without an engine (no connection, or the local cache engine that does not exist) every location
// says "backend", and a positional read over several blocklets is one ranged request.
TEST_F(PrefetchLegacyReaderTest, PositionalReadsWithoutAnEngineGoToTheBackendInOneRequest) {
  const int64_t B = blockletSize();
  const std::string bytes = fileBytes(3 * B + 500);
  objects->putObject(kBucket, "cached/one", bytes);
  const auto connected = connectedRuntime();
  ASSERT_TRUE(connected);
  struct Case {
    const char* name;
    std::shared_ptr<QvfsxClientMain> main;
    bool localCache;
  };
  const std::vector<Case> cases = {{"no connection", objectRuntime(), false}, {"local cache engine", connected, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = reader(c.main, inode("one", 3 * B + 500, std::string("vos://") + kBucket + "/cached/one"),
                          c.localCache);
    ASSERT_TRUE(r);
    ASSERT_TRUE(std::dynamic_pointer_cast<QvfsxDummyBlockletLocationFetcher>(r->getLocationFetcher()));
    const std::vector<std::pair<int64_t, int64_t>> ranges = {{B / 2, 2 * B + 400}, {B, B}, {10, 20}};
    for (const auto& [offset, length] : ranges) {
      objects->server().clearJournal();
      std::string out(static_cast<std::size_t>(length), '\0');
      ASSERT_EQ(pread(r, offset, length, out.data()).code, 0);
      EXPECT_TRUE(out == bytes.substr(static_cast<std::size_t>(offset), out.size()));
      const auto gets = objectGets("cached/one");
      ASSERT_EQ(gets.size(), 1u) << offset;
      EXPECT_EQ(gets[0].headers.value("Range"),
                "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1));
    }
  }
}

TEST_F(PrefetchLegacyReaderTest, PositionalReadsTakeCachedBlockletsFromTheCacheAndTheRestFromTheBackend) {
  const auto main = connectedRuntime();
  ASSERT_TRUE(main);
  const int64_t B = blockletSize();
  const std::string bytes = fileBytes(3 * B);
  objects->putObject(kBucket, "cached/mixed", bytes);
  cache("mixed", 1, bytes.substr(static_cast<std::size_t>(B), static_cast<std::size_t>(B)), {{2, 1}});
  const auto r = reader(main, inode("mixed", 3 * B, std::string("vos://") + kBucket + "/cached/mixed"));
  ASSERT_TRUE(r);
  const auto served = [&](const std::string& id) {
    std::size_t n = 0;
    for (const auto& d : cluster.downloads()) n += d.blocklet_id == id && !d.failed;
    return n;
  };

  objects->server().clearJournal();
  std::string out(static_cast<std::size_t>(2 * B), '\0');
  ASSERT_EQ(pread(r, B / 2, 2 * B, out.data()).code, 0);
  EXPECT_TRUE(out == bytes.substr(static_cast<std::size_t>(B / 2), out.size()));
  EXPECT_GE(served("mixed-1"), 1u);
  std::vector<std::string> ranges;
  for (const auto& g : objectGets("cached/mixed")) ranges.push_back(g.headers.value("Range"));
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=" + std::to_string(B / 2) + "-" + std::to_string(B - 1),
                                              "bytes=" + std::to_string(2 * B) + "-" + std::to_string(5 * B / 2 - 1)}))
      << "the uncached pieces alone";

  // The node fails: the cached piece is read from the backend instead.
  qvtest::CacheDownloadAnswer failing;
  failing.failing_nodes = {2};
  cluster.setDownloadAnswer(failing);
  objects->server().clearJournal();
  out.assign(static_cast<std::size_t>(B / 2), '\0');
  ASSERT_EQ(pread(r, B + 100, B / 2, out.data()).code, 0);
  EXPECT_TRUE(out == bytes.substr(static_cast<std::size_t>(B + 100), out.size()));
  EXPECT_EQ(objectGets("cached/mixed").size(), 1u);

  // A backend failure fails the read with the backend's status.
  objects->server().addFaults("GET", "/", {qvo::testing::FakeFault::withStatus(403)});
  out.assign(100, '\0');
  const auto failed = pread(r, 2 * B + 10, 100, out.data());
  EXPECT_NE(failed.code, 0);
}

// The pread threshold on the per-blocklet road: blocklet 0 cached, blocklet 1 read from the
// backend in pieces of 3/8, 2/8 and 3/8 of a blocklet.
TEST_F(PrefetchLegacyReaderTest, ThePreadThresholdDecidesWhenABlockletIsWrittenBack) {
  const auto main = connectedRuntime();
  ASSERT_TRUE(main);
  const int64_t B = blockletSize();
  const std::string bytes = fileBytes(3 * B);
  cache("thr", 0, bytes.substr(0, static_cast<std::size_t>(B)), {{1, 1}});
  struct Case {
    const char* name;
    bool set;
    float ratio;
    int64_t threshold;
    std::vector<int32_t> written;  // asyncWrite calls after the three reads
  };
  const std::vector<Case> cases = {
      {"as read (no call)", false, 0.0f, 0, {1, 1, 1}},
      {"all dynamic", true, 0.0f, 0, {1, 1, 1}},
      {"threshold 0.5: 3/8 no, +2/8 yes, then 3/8 no", true, 0.5f, B / 2, {1}},
      {"none", true, -1.0f, -B, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto writer = std::make_shared<RecordingOnReadWriter>();
    std::filesystem::create_directories(backendDir + "/dist");
    const auto r = reader(main, inode("thr", 3 * B, backendFile("dist/thr-" + std::to_string(n++), &bytes)), false,
                          writer);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->isFlushLocal());
    if (c.set) r->setPreadThreshold(c.ratio);
    EXPECT_EQ(r->getPreadThreshold(), c.threshold);
    for (int64_t piece : {3 * B / 8, 2 * B / 8, 3 * B / 8}) {
      std::string out(static_cast<std::size_t>(4096 + piece), '\0');
      ASSERT_EQ(pread(r, B - 4096, 4096 + piece, out.data()).code, 0);
      EXPECT_TRUE(out == bytes.substr(static_cast<std::size_t>(B - 4096), out.size()));
    }
    EXPECT_EQ(writer->async(), c.written);
  }

  // Nothing of the range cached: one backend read, and every blocklet of it is handed over after
  // the threshold test.
  const auto writer = std::make_shared<RecordingOnReadWriter>();
  std::filesystem::create_directories(backendDir + "/dist");
  const auto r = reader(main, inode("thr", 3 * B, backendFile("dist/thr-all", &bytes)), false, writer);
  ASSERT_TRUE(r);
  r->setPreadThreshold(0.5f);
  std::string out(static_cast<std::size_t>(B + B / 4), '\0');
  ASSERT_EQ(pread(r, B + B / 2, B + B / 4, out.data()).code, 0);
  EXPECT_TRUE(out == bytes.substr(static_cast<std::size_t>(B + B / 2), out.size()));
  EXPECT_EQ(writer->async(), (std::vector<int32_t>{1, 2, 2}))
      << "half of blocklet 1 is not above the threshold, three quarters of blocklet 2 are; each is handed over once more";
}

// Sequential reads of an uncached file gather whole blocklets read from the backend (by the
// reader's rounds and the read-ahead ahead of them) and hand each to the on-read cache writer once,
// with the file's bytes.
TEST_F(PrefetchLegacyReaderTest, SequentialBackendReadsWriteWholeBlockletsBack) {
  const auto main = connectedRuntime();
  ASSERT_TRUE(main);
  const int64_t B = blockletSize();
  const std::string bytes = fileBytes(3 * B);
  const auto writer = std::make_shared<RecordingOnReadWriter>();
  const auto r = reader(main, backendInode("dist", "wb", "wb", bytes), false, writer);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->isFlushLocal());
  std::string out(static_cast<std::size_t>(B / 8), '\0');
  for (int64_t at = 0; at < 3 * B; at += B / 8) {
    ASSERT_EQ(read(r, at, B / 8, out.data()).code, 0) << at;
    ASSERT_TRUE(out == bytes.substr(static_cast<std::size_t>(at), out.size())) << at;
  }
  ASSERT_TRUE(cachefs::waitFor([&] { return writer->written().size() >= 3; }));
  r->close();
  auto written = writer->written();
  std::sort(written.begin(), written.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  ASSERT_EQ(written.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(written[i].id, "wb-" + std::to_string(i));
    EXPECT_TRUE(written[i].data == bytes.substr(static_cast<std::size_t>(i * B), static_cast<std::size_t>(B)));
  }
}

TEST_F(PrefetchLegacyReaderTest, CloseIsIdempotentAndEndsTheReads) {
  const auto main = connectedRuntime();
  ASSERT_TRUE(main);
  const std::string bytes = fileBytes(5000);
  const auto writer = std::make_shared<RecordingOnReadWriter>();
  const auto r = reader(main, backendInode("dist", "closing", "closing", bytes), false, writer);
  ASSERT_TRUE(r);
  r->close();
  EXPECT_EQ(r->getOnReadCacheWriter(), nullptr);
  EXPECT_EQ(r->getBlockletCacheReader(), nullptr);
  r->close();
  std::string out(100, '\0');
  EXPECT_NE(read(r, 0, 100, out.data()).code, 0);
}

}  // namespace prefetch_legacy_test
}  // namespace cacheread_prefetch_test
