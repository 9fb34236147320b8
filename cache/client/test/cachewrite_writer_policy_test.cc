// The cache client's writer behind the store's writer facade, policy by policy, on a local file:
// the statuses the SDK sees for every stream operation, tell against the bytes written, the
// bytes the backend file holds and the blocklets the storage node keeps; the cutting of written
// bytes into blocklets; the refused initialisations; the export of internal codes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cachewrite_writer_fixture.h"
#include "core/qvo_finalize_reply_result.h"
#include "testing/log_capture.h"

namespace cachewrite_writer_policy_test {

using namespace cachewrite_writer;

class CacheWriteWriterPolicyTest : public CacheWriteWriterTest {};

const Status kOk{};
const Status kAsync{4001, "WRITE_ASYNC not supported"};
const Status kRandomRefused{4001, "Write cache does not support random writer"};
const Status kSeekRefused{4001, "Current WritePolicy not support seek"};
const Status kFlushRefused{4001, "Current WritePolicy not support flush"};
const Status kDirect{4001, "Write cache does not support direct uploading to VOS."};
const Status kCloseCast{3005, "Cannot cast to object writer, close with complete file not supported"};
const Status kReplyCast{3005, "Cannot cast to object writer, getFinalizeReply not supported"};

// Every stream operation of the facade on a local file that held other bytes, opened to be
// replaced: two writes of 5/4 blocklet each, tell, flush, a positional write and a seek (both at
// offset 0 with bytes already written, so that a backend that takes them changes nothing),
// directUpload, and the close that completes the file. Then a second file closed without
// completing, and the finalize reply.
TEST_F(CacheWriteWriterPolicyTest, EachPolicyServesOrRefusesEveryOperation) {
  const int64_t B = blocklet();
  struct Case {
    P policy;
    Status write, positional, seek, flush, close, closeOpen;
    int64_t tell;       // after both writes
    bool backend;       // the file holds the written bytes (else its old ones)
    int32_t cachedAs;   // local replica policy of the transmits; 0: nothing cached
  };
  const Status kLocalRandom{4001, "Local not support randomWrite currently."};
  const Status kLocalSeek{4001, "Local not support seek currently."};
  const std::vector<Case> cases = {
      {P::WRITE_AROUND, kOk, kLocalRandom, kLocalSeek, kOk, kOk, kCloseCast, 5 * B / 2, true, 0},
      {P::WRITE_THROUGH, kOk, kRandomRefused, kSeekRefused, kOk, kOk, kCloseCast, 5 * B / 2, true, 1},
      {P::WRITE_ASYNC, kAsync, kAsync, kAsync, kAsync, kAsync, kAsync, 0, false, 0},
      {P::CACHE_ONLY, kOk, kRandomRefused, kSeekRefused, kFlushRefused, kOk, kOk, 5 * B / 2, false, 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(policyName(c.policy));
    const std::string name = "f" + std::to_string(n);
    const std::string url = localUrl(name);
    const std::string id = "inode-" + std::to_string(n++);
    putFile(name, "old bytes");
    const std::string data = bytesOf(5 * B / 2, n);
    const std::size_t before = fs.cluster.transmits().size();

    auto impl = writerOf(url, c.policy, kCreateReplace, id);
    auto w = facadeOf(impl);
    EXPECT_EQ(fileBytes(name), c.backend ? "" : "old bytes") << "only a backend stream replaces the file";
    w->write(ctx, data.data(), 5 * B / 4);
    EXPECT_EQ(statusOf(ctx), c.write);
    w->write(ctx, data.data() + 5 * B / 4, 5 * B / 4);
    EXPECT_EQ(statusOf(ctx), c.write);
    EXPECT_EQ(w->tell(ctx), c.tell);
    EXPECT_EQ(statusOf(ctx), kOk);
    w->flush(ctx);
    EXPECT_EQ(statusOf(ctx), c.flush);
    w->write(ctx, 0, data.data(), 16);
    EXPECT_EQ(statusOf(ctx), c.positional);
    w->seek(ctx, 0);
    EXPECT_EQ(statusOf(ctx), c.seek);
    w->directUpload(ctx, data.data(), 16);
    EXPECT_EQ(statusOf(ctx), kDirect);
    EXPECT_EQ(w->tell(ctx), c.tell) << "refused operations move nothing";
    w->close(ctx, true);
    EXPECT_EQ(statusOf(ctx), c.close);
    w->cleanUp();

    EXPECT_EQ(fileBytes(name), c.backend ? data : "old bytes");
    const auto sent = transmitsSince(before);
    if (c.cachedAs == 0) {
      EXPECT_TRUE(sent.empty());
    } else {
      const std::string b = std::to_string(B);
      EXPECT_EQ(sent, (std::vector<std::string>{id + "-0:" + b, id + "-1:" + b, id + "-2:" + std::to_string(B / 2)}));
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cached(url, i, id), data.substr(static_cast<std::size_t>(i * B), static_cast<std::size_t>(B)))
            << "blocklet " << i;
      }
      EXPECT_EQ(fs.cluster.transmits().back().local_replica_policy, c.cachedAs);
    }

    // The close that leaves an upload open needs an object backend.
    const std::string other = "g" + std::to_string(n);
    auto second = facadeOf(writerOf(localUrl(other), c.policy, kCreateReplace, id + "g"));
    second->write(ctx, data.data(), B / 2);
    second->close(ctx, false);
    EXPECT_EQ(statusOf(ctx), c.closeOpen);
    auto reply = std::make_shared<QvoGetFinalizeReplyResult>();
    second->getFinalizeReply(ctx, reply);
    EXPECT_EQ(statusOf(ctx), kReplyCast);
    EXPECT_EQ(cached(localUrl(other), 0, id + "g").has_value(), c.policy == P::CACHE_ONLY);
  }
}

// Blocklets are cut where the file crosses a blocklet boundary, whatever the write sizes.
TEST_F(CacheWriteWriterPolicyTest, WrittenBytesAreCutIntoBlockletsAtTheirBoundaries) {
  const int64_t B = blocklet();
  ASSERT_EQ(B % 8, 0);
  const std::string b = std::to_string(B);
  struct Step {
    int64_t length;
    std::vector<std::string> sent;  // by this write
    int64_t buffered;
  };
  struct Case {
    const char* name;
    std::vector<Step> writes;
    std::vector<std::string> sentByClose;
  };
  const std::vector<Case> cases = {
      {"three writes of 5/8",
       {{5 * B / 8, {}, 5 * B / 8}, {5 * B / 8, {"-0:" + b}, 2 * B / 8}, {5 * B / 8, {}, 7 * B / 8}},
       {"-1:" + std::to_string(7 * B / 8)}},
      {"one write of 20/8", {{20 * B / 8, {"-0:" + b, "-1:" + b}, 4 * B / 8}}, {"-2:" + std::to_string(4 * B / 8)}},
      {"a write ending on a boundary", {{B / 2, {}, B / 2}, {3 * B / 2, {"-0:" + b, "-1:" + b}, 0}}, {}},
      {"no write", {}, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "cut-" + std::to_string(n);
    const std::string url = localUrl("cut" + std::to_string(n++));
    auto w = writerOf(url, P::WRITE_THROUGH, kCreateReplace, id);
    auto withId = [&id](std::vector<std::string> v) {
      for (auto& s : v) s = id + s;
      return v;
    };
    int64_t all = 0;
    for (const auto& s : c.writes) all += s.length;
    const std::string data = bytesOf(all, static_cast<uint32_t>(n));
    int64_t total = 0;
    for (const auto& s : c.writes) {
      const std::size_t before = fs.cluster.transmits().size();
      ASSERT_EQ(write(*w, data.substr(static_cast<std::size_t>(total), static_cast<std::size_t>(s.length))), Status{});
      total += s.length;
      EXPECT_EQ(transmitsSince(before), withId(s.sent));
      EXPECT_EQ(w->getBufferedBytes(), s.buffered);
      EXPECT_EQ(w->getCachedPosition(), total - s.buffered);
      EXPECT_EQ(w->getWritePosition(), total);
    }
    const std::size_t before = fs.cluster.transmits().size();
    const std::size_t reports = fs.cluster.addBlocklets().size();
    ASSERT_EQ(close(*w), Status{});
    EXPECT_EQ(transmitsSince(before), withId(c.sentByClose));
    EXPECT_EQ(w->getCachedPosition(), total);
    EXPECT_EQ(w->getBufferedBytes(), 0);
    if (total > 0) {
      EXPECT_EQ(fs.cluster.addBlocklets().size(), reports + 1) << "the cache writer was closed and reported";
      const auto t = fs.cluster.transmits();
      EXPECT_TRUE(t.back().end_of_blocklet);
      EXPECT_EQ(t.back().offset, 0);
    }
    for (int64_t i = 0; i * B < total; ++i) {
      EXPECT_EQ(cached(url, static_cast<int>(i), id),
                data.substr(static_cast<std::size_t>(i * B), static_cast<std::size_t>(B)))
          << "blocklet " << i;
    }
    EXPECT_EQ(fileBytes("cut" + std::to_string(n - 1)), data);
  }
}

TEST_F(CacheWriteWriterPolicyTest, AnInitThatFindsNoWriterSaysWhy) {
  struct Case {
    const char* name;
    bool context;
    std::string url;
    Status status;
  };
  const std::vector<Case> cases = {
      {"no context", false, "", {14112, "Client writer context is nullptr."}},
      {"a scheme no writer serves", true, "ftp://host/x", {14112, "Unsupported path for write ftp://host/x"}},
      {"not a URL", true, "no-scheme", {14112, "Unsupported path for write no-scheme"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvo::testing::LogCapture log;
    QvfsxWriterImpl w(runtime);
    auto status = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(w.init(c.context ? contextOf(c.url, P::WRITE_THROUGH) : nullptr, status), -1);
    EXPECT_EQ(statusOf(status), c.status);
    EXPECT_TRUE(log.contains(c.status.message));
    EXPECT_FALSE(w.getBackendWriter());
    EXPECT_FALSE(w.getCacheWriter()) << "nothing made";
    const Status refused{13008, "Writer is not initialized."};
    EXPECT_EQ(write(w, "abc"), refused) << "a writer whose init failed completes every call";
    EXPECT_EQ(close(w), refused);
  }
  EXPECT_TRUE(fs.cluster.transmits().empty());
}

TEST_F(CacheWriteWriterPolicyTest, TheFacadeExportsInternalCodesPerCall) {
  struct Case {
    int32_t code;
    const char* message;  // null: none reported
    Status exported;
  };
  const std::vector<Case> cases = {
      {0, nullptr, {}},
      {112, "connection reset", {2000, "ErrorCode=112, ErrorMsg: connection reset"}},
      {112, nullptr, {2000, "ErrorCode=112, ErrorMsg: "}},
      {-1, "peer gone", {2000, "ErrorCode=-1, ErrorMsg: peer gone"}},
      {14001, "Current WritePolicy not support seek", {4001, "Current WritePolicy not support seek"}},
      {13005, "write cache failed", {3005, "write cache failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto handle = std::make_shared<QvoHandleCtx>();
    handle->setError(4115, "an earlier failure");
    QvfsxWriter::setStatus(handle, c.code, c.message ? std::make_shared<std::string>(c.message) : nullptr);
    EXPECT_EQ(statusOf(handle), c.exported);
  }

  QvfsxWriter bare(nullptr);
  EXPECT_FALSE(bare.isFlushEnabled()) << "no writer installed";
  bare.write(ctx, "x", 1);
  EXPECT_EQ(statusOf(ctx), (Status{4120, "Writer is not initialized."}));

  // A write that succeeds clears what an earlier call left in the handle context; the store's
  // other handle contexts never see this stream's statuses.
  auto w = facadeOf(writerOf(localUrl("e"), P::WRITE_THROUGH));
  auto other = cachefs::CacheFsCluster::handle(store);
  w->seek(ctx, 0);
  EXPECT_EQ(statusOf(ctx), kSeekRefused);
  w->write(ctx, "abc", 3);
  EXPECT_EQ(statusOf(ctx), kOk);
  w->write(ctx, 0, "abc", 3);
  EXPECT_EQ(statusOf(ctx), kRandomRefused);
  EXPECT_EQ(statusOf(other), kOk);
  EXPECT_EQ(w->tell(ctx), 3);
  w->close(ctx, true);
  EXPECT_EQ(statusOf(ctx), kOk);
  EXPECT_EQ(fileBytes("e"), "abc");
}

}  // namespace cachewrite_writer_policy_test
