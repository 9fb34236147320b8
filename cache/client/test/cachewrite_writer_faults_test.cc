// Faults on the write path: a cache that loses a blocklet (no storage node, a failed
// transmission, a failed last transmission at close) fails a cache-only file from then on and
// never fails a write-through one; a backend that fails a write ends a write-through file: later
// writes fail, tell leaves the failed bytes out, nothing more is cached, and the close closes the
// backend stream, reports no blocklet and fails with the first error.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cachewrite_writer_fixture.h"
#include "client/qvfsx_client_backend_service.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_store_core.h"
#include "filestore/qvfsx_file_store.h"
#include "replica/qvfsx_remote_replica_writer.h"

namespace cachewrite_writer_faults_test {

using namespace cachewrite_writer;

const Status kCacheFailed{13005, "write cache failed"};

// A backend file store whose output streams keep what they are given and fail the write with
// the given number (1 for the first; 0: none).
class RecordingFileStore : public QvfsxFileStoreBase {
 public:
  struct Record {
    std::string bytes;
    int writes = 0;
    int closes = 0;
  };

  class Stream : public QvfsxFileStoreOutputStream {
   public:
    Stream(RecordingFileStore& store) : _store(store) {}
    void init(QvfsxCtxRef) override {}
    bool isFlushEnabled(QvfsxCtxRef) override { return false; }
    void flush(QvfsxCtxRef) override {}
    int64_t tell(QvfsxCtxRef) override {
      std::lock_guard<std::mutex> lock(_store._mu);
      return static_cast<int64_t>(_store._record.bytes.size());
    }
    void write(QvfsxCtxRef ctx, const char* data, int64_t length) override {
      if (_store._onWrite) _store._onWrite();
      std::lock_guard<std::mutex> lock(_store._mu);
      if (++_store._record.writes == _store._failWrite) return ctx->setError(14115, "No space left on device");
      _store._record.bytes.append(data, static_cast<std::size_t>(length));
    }
    void seek(QvfsxCtxRef ctx, int64_t) override { ctx->setError(14001, "no seek"); }
    void write(QvfsxCtxRef ctx, int64_t, const char*, int64_t) override { ctx->setError(14001, "no positional write"); }
    void close(QvfsxCtxRef) override {
      std::lock_guard<std::mutex> lock(_store._mu);
      ++_store._record.closes;
    }

   private:
    RecordingFileStore& _store;
  };

  explicit RecordingFileStore(int failWrite, std::function<void()> onWrite = nullptr)
      : _failWrite(failWrite), _onWrite(std::move(onWrite)) {}

  void create(QvfsxCtxRef, const QvfsxPathPtr&, OutputStreamPtr& out, std::shared_ptr<CreateFSOptions>) override {
    out = std::make_shared<Stream>(*this);
  }
  Record record() const {
    std::lock_guard<std::mutex> lock(_mu);
    return _record;
  }

 private:
  mutable std::mutex _mu;
  Record _record;
  int _failWrite;
  std::function<void()> _onWrite;  // runs first in every write
};

class CacheWriteWriterFaultsTest : public CacheWriteWriterTest {
 protected:
  void TearDown() override {
    runtime->getBackendService()->setFileStoreForTests(nullptr);
    CacheWriteWriterTest::TearDown();
  }

  // Closes a file whose cache lost a blocklet (it held "old" before): a cache-only file fails and
  // keeps the old bytes, a write-through one closes with `data` on the backend.
  void closeAfterALostBlocklet(QvfsxWriter& w, P policy, const std::string& name, const std::string& data) {
    w.close(ctx, true);
    if (policy == P::CACHE_ONLY) {
      EXPECT_EQ(statusOf(ctx), (Status{3005, "write cache failed"})) << "never success with a blocklet lost";
      EXPECT_EQ(fileBytes(name), "old");
    } else {
      EXPECT_EQ(statusOf(ctx), Status{});
      EXPECT_EQ(fileBytes(name), data);
    }
  }
};

// The cache loses blocklet 0 in three ways; a cache-only file fails from the write (or close)
// that learns of it on, a write-through one goes on with the backend holding every byte.
TEST_F(CacheWriteWriterFaultsTest, ALostBlockletFailsACacheOnlyFileAndNotAWriteThroughOne) {
  const int64_t B = blocklet();
  enum class Fault { kNoNode, kTransmit, kLastTransmit };
  struct Case {
    const char* name;
    Fault fault;
    std::vector<int64_t> writes;
    // Cache-only: the first write that fails (its index; writes.size(): the close).
    std::size_t firstFailure;
  };
  const std::vector<Case> cases = {
      {"no storage node", Fault::kNoNode, {B, B}, 0},
      {"blocklet 0 not stored", Fault::kTransmit, {B, B, B}, 1},
      {"the last blocklet not stored", Fault::kLastTransmit, {B / 2}, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (const P policy : {P::CACHE_ONLY, P::WRITE_THROUGH}) {
      SCOPED_TRACE(std::string(c.name) + ", " + policyName(policy));
      const std::string name = "f" + std::to_string(n);
      const std::string id = "lost-" + std::to_string(n++);
      const std::string url = localUrl(name);
      fs.cluster.setProxyNodes(c.fault == Fault::kNoNode ? std::string()
                                                         : fs.cluster.address(qvtest::CacheService::kTransfer, 0));
      if (c.fault != Fault::kNoNode) fs.cluster.failTransmitPart(id + "-0", 0, 13005, "disk failed");
      putFile(name, "old");
      auto impl = writerOf(url, policy, kCreateReplace, id);
      auto w = facadeOf(impl);

      int64_t all = 0;
      for (const auto len : c.writes) all += len;
      const std::string data = bytesOf(all, static_cast<uint32_t>(n));
      int64_t accepted = 0;
      int64_t off = 0;
      for (std::size_t i = 0; i < c.writes.size(); ++i) {
        const std::string part = data.substr(static_cast<std::size_t>(off), static_cast<std::size_t>(c.writes[i]));
        off += c.writes[i];
        const bool fails = policy == P::CACHE_ONLY && i >= c.firstFailure;
        EXPECT_EQ(write(*impl, part), fails ? kCacheFailed : Status{}) << "write " << i;
        if (!fails) accepted += c.writes[i];
      }
      EXPECT_EQ(w->tell(ctx), accepted) << "failed bytes are not counted";
      closeAfterALostBlocklet(*w, policy, name, data);
      EXPECT_FALSE(cached(url, 0, id).has_value());
    }
  }
}

// Blocklets handed over go out behind the writes: transmits that fail, one on every lane, while
// the blocklets after them are still queued. Every write had returned; the close waits for the
// cache and fails a cache-only file, the queued blocklets are never sent, and tell and the
// backend's bytes are those of the writes.
TEST_F(CacheWriteWriterFaultsTest, ALostBlockletBehindTheWritesFailsTheCloseOfACacheOnlyFile) {
  const int64_t B = blocklet();
  const int lanes = static_cast<int>(QvfsxRemoteReplicaWriter::kMaxLanes);
  const int blocklets = lanes + 2;
  int n = 0;
  for (const P policy : {P::CACHE_ONLY, P::WRITE_THROUGH}) {
    SCOPED_TRACE(policyName(policy));
    const std::string name = "q" + std::to_string(n);
    const std::string id = "queued-" + std::to_string(n++);
    const std::string url = localUrl(name);
    fs.cluster.setProxyNodes(fs.cluster.address(qvtest::CacheService::kTransfer, 0));
    GatedTransmits gate(blockletIds(id, 0, lanes));
    gate.install(fs.cluster);
    putFile(name, "old");
    auto impl = writerOf(url, policy, kCreateReplace, id);
    auto w = facadeOf(impl);
    const std::string data = bytesOf(blocklets * B, static_cast<uint32_t>(n));
    for (int i = 0; i < blocklets; ++i) {
      EXPECT_EQ(write(*impl, data.substr(static_cast<std::size_t>(i * B), static_cast<std::size_t>(B)), false), Status{})
          << "write " << i << " hands its blocklet over and returns";
    }
    ASSERT_TRUE(gate.held());
    gate.open();
    EXPECT_EQ(w->tell(ctx), blocklets * B);
    closeAfterALostBlocklet(*w, policy, name, data);
    EXPECT_EQ(gate.sortedIds(), blockletIds(id, 0, lanes)) << "the blocklets queued behind the lost ones are not sent";
  }
}

// A write-through file whose second backend write fails: the third write fails with the same
// error and reaches neither the backend nor the cache, tell counts the first write only, and the
// close closes the backend stream and drops the cache writer unclosed (the backend misses bytes,
// so none of what the cache holds is reported) before it fails with the first error.
TEST_F(CacheWriteWriterFaultsTest, AFailedBackendWriteEndsAWriteThroughFile) {
  const int64_t B = blocklet();
  auto backend = std::make_shared<RecordingFileStore>(2);
  runtime->getBackendService()->setFileStoreForTests(backend);
  const std::string url = localUrl("through");
  auto impl = writerOf(url, P::WRITE_THROUGH, kCreateReplace, "wt");
  auto w = facadeOf(impl);

  const std::string first = bytesOf(3 * B / 2, 1);
  w->write(ctx, first.data(), static_cast<int64_t>(first.size()));
  ASSERT_EQ(statusOf(ctx), Status{});
  const Status kBackend{4115, "No space left on device"};
  const std::string second = bytesOf(B, 2);
  w->write(ctx, second.data(), B);
  EXPECT_EQ(statusOf(ctx), kBackend);
  w->write(ctx, second.data(), B);
  EXPECT_EQ(statusOf(ctx), kBackend) << "the writer stays failed";
  w->flush(ctx);
  EXPECT_EQ(statusOf(ctx), kBackend) << "a flush cannot make the lost bytes durable";
  EXPECT_EQ(w->tell(ctx), 3 * B / 2);
  EXPECT_EQ(backend->record().writes, 2) << "the third write did not reach the backend";

  const std::size_t reports = fs.cluster.addBlocklets().size();
  w->close(ctx, true);
  EXPECT_EQ(statusOf(ctx), kBackend);
  const auto record = backend->record();
  EXPECT_EQ(record.closes, 1) << "the backend stream is closed";
  EXPECT_EQ(record.bytes, first);
  EXPECT_EQ(fs.cluster.addBlocklets().size(), reports) << "no blocklet of a file the backend lacks is reported";
  // Blocklet 0 may have reached the node before the close dropped the writer; nothing after it did.
  EXPECT_FALSE(cached(url, 1, "wt").has_value()) << "nothing after the failure is cached";
  const auto sent = transmitsSince(0);
  EXPECT_LE(sent.size(), 1u);
  if (!sent.empty()) {
    EXPECT_EQ(sent[0], "wt-0:" + std::to_string(B));
    EXPECT_EQ(cached(url, 0, "wt"), first.substr(0, static_cast<std::size_t>(B)));
  }
}

// A large write-through write is copied into its blocklet's buffer while the backend takes the
// same bytes: the backend's first write sees the cache's first blocklet buffer taken before it
// returns. The cut and the cached bytes are those of writes made one after the other.
TEST_F(CacheWriteWriterFaultsTest, ALargeWriteIsCopiedForTheCacheWhileTheBackendWrites) {
  const int64_t B = blocklet();
  auto buffers = QvoStoreCore::getInstance().getIOBufferService();
  const int64_t before = buffers->getTotalConsumedBytes();
  bool copiedMeanwhile = false;
  int writes = 0;
  auto backend = std::make_shared<RecordingFileStore>(0, [&] {
    if (writes++ > 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!copiedMeanwhile && std::chrono::steady_clock::now() < deadline) {
      copiedMeanwhile = buffers->getTotalConsumedBytes() >= before + B;
      if (!copiedMeanwhile) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  runtime->getBackendService()->setFileStoreForTests(backend);
  const std::string url = localUrl("aside");
  auto impl = writerOf(url, P::WRITE_THROUGH, kCreateReplace, "as");
  auto w = facadeOf(impl);
  const std::string data = bytesOf(11 * B / 4, 3);
  for (const int64_t at : {int64_t{0}, 3 * B / 4, 7 * B / 4}) {
    const int64_t n = at == 0 ? 3 * B / 4 : B;
    w->write(ctx, data.data() + at, n);
    ASSERT_EQ(statusOf(ctx), Status{});
  }
  EXPECT_TRUE(copiedMeanwhile) << "the blocklet buffer was taken while the backend wrote";
  EXPECT_EQ(impl->getBufferedBytes(), B * 3 / 4);
  w->close(ctx, true);
  EXPECT_EQ(statusOf(ctx), Status{});
  EXPECT_EQ(backend->record().bytes, data);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cached(url, i, "as"), data.substr(static_cast<std::size_t>(i * B), static_cast<std::size_t>(B)))
        << "blocklet " << i;
  }
}

// A local file whose parent is a regular file cannot be created: the store's own code and
// message reach the writer's caller, whichever policy writes the backend.
TEST_F(CacheWriteWriterTest, ABackendThatCannotCreateTheFileGivesItsOwnCode) {
  putFile("plain", "not a directory");
  for (P policy : {P::WRITE_THROUGH, P::WRITE_AROUND}) {
    SCOPED_TRACE(policy == P::WRITE_THROUGH ? "write-through" : "write-around");
    auto impl = std::make_shared<QvfsxWriterImpl>(runtime);
    auto status = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(impl->init(contextOf(localUrl("plain/child"), policy), status), -1);
    EXPECT_EQ(statusOf(status), (Status{13005, "Failed to Create Local file with " + localPath("plain/child")}));
    EXPECT_EQ(fileBytes("plain"), "not a directory");
  }
}

}  // namespace cachewrite_writer_faults_test
