// The cache client's writer on the vendor object file store over the fake object store, behind
// the store's writer facade: the close that completes the object, the close that leaves the
// multipart upload open and registers its id with the namespace service (3047), a registration
// the service refuses (no blocklet reported), a cache-only file that starts no upload, and a failed part that aborts
// the upload of a write-through file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cachewrite_upload_journal.h"
#include "cachewrite_writer_fixture.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/qvo_finalize_reply_result.h"
#include "testing/fake_cache_namespace.h"
#include "testing/fake_object_store.h"

namespace cachewrite_writer_object_test {

using namespace cachewrite_writer;
using qvo::testing::FakeObjectStore;
using qvtest::CacheUploadIdAnswer;

class CacheWriteWriterObjectTest : public CacheWriteWriterTest {
 protected:
  void SetUp() override {
    fake = std::make_unique<FakeObjectStore>(FakeObjectStore::Options{
        .dialect = qvo::testing::ObjectDialect::kVos, .credentials = {{"AK", "SK", "", false}}});
    fake->createBucket("wob");
    port = std::to_string(fake->server().port());
    ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo({"wob.localhost:" + port + ":127.0.0.1:"}));
    char dir[] = "/tmp/qvfsx-cachewrite-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    tmp = dir;
    store = fs.store({{"vozedevo.tmp.data.dirs", tmp + "/data/"},
                      {"vozedevo.vos.bucket.wob.endpoint", "localhost:" + port},
                      {"vozedevo.vos.bucket.wob.accessKeyId", "AK"},
                      {"vozedevo.vos.bucket.wob.accessKeySecret", "SK"},
                      {"vozedevo.qvo.https.enable", "false"},
                      {"vozedevo.qvo.retry.count", "0"},
                      {"vozedevo.qvo.tmp.data.cleaner.enable", "false"}});
    ASSERT_TRUE(store);
    runtime = store->getInternalSystem();
    ctx = cachefs::CacheFsCluster::handle(store);
  }
  void TearDown() override {
    CacheWriteWriterTest::TearDown();
    QvoHttpTransportSettings::setConnectTo({});
  }

  // The upload requests the store saw: "initiate", "part", "complete", "abort", "put".
  std::vector<std::string> journal() const {
    return cachewrite_upload_journal::uploadSteps(fake->server().journal(), cachewrite_upload_journal::Parts::kRunOnce);
  }

  std::unique_ptr<FakeObjectStore> fake;
  std::string port;
};

// The path as the path check converts it, "vos://wob.localhost:<port>/<key>": an endpoint outside
// the object-store services' domains, which the backend still reads as bucket wob on that endpoint.
TEST_F(CacheWriteWriterObjectTest, ConvertedPathOnALocalhostEndpointWritesTheBucketsObject) {
  const int64_t B = blocklet();
  int n = 0;
  for (P policy : {P::WRITE_THROUGH, P::WRITE_AROUND}) {
    SCOPED_TRACE(policy == P::WRITE_THROUGH ? "write-through" : "write-around");
    const std::string key = "plain/o" + std::to_string(n);
    const std::string url = "vos://wob.localhost:" + port + "/" + key;
    const std::string id = "plain-" + std::to_string(n++);
    const std::string data = bytesOf(3 * B / 2, static_cast<uint32_t>(n));
    auto w = facadeOf(writerOf(url, policy, 1, id));
    w->write(ctx, data.data(), static_cast<int64_t>(data.size()));
    ASSERT_EQ(statusOf(ctx), Status{});
    w->close(ctx, true);
    ASSERT_EQ(statusOf(ctx), Status{});
    const auto stored = fake->objectData("wob", key);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, data);
    EXPECT_EQ(cached(url, 0, id).has_value(), policy == P::WRITE_THROUGH);
    w->cleanUp();
  }
}

// 9.5 blocklets (and more than one part of the store) written in pieces of one blocklet, then
// closed one way or the other.
TEST_F(CacheWriteWriterObjectTest, ClosingCompletesTheObjectOrRegistersTheOpenUpload) {
  const int64_t B = blocklet();
  ASSERT_GE(19 * B / 2, 9 << 20) << "two parts of the object store";
  struct Case {
    const char* name;
    P policy;
    bool complete;
    CacheUploadIdAnswer answer;
    Status status;            // of the close; a refused registration names the upload id
    std::vector<std::string> journal;
    bool registered;          // the namespace knows the upload
    int cachedBlocklets;      // of 10, on the storage node (at most, when not reported)
    bool reported;            // the cache writer reported its blocklets (1006)
  };
  // A refused registration leaves an upload nobody can complete: the file is not stored, so the
  // blocklets sent while writing are not reported (those not sent yet are dropped).
  const std::vector<Case> cases = {
      {"write-through, left open", P::WRITE_THROUGH, false, CacheUploadIdAnswer::kRegistered, {},
       {"initiate", "part"}, true, 10, true},
      {"write-through, registration refused", P::WRITE_THROUGH, false, CacheUploadIdAnswer::kRefused,
       {3005, "Failed to register uploadId "}, {"initiate", "part"}, false, 9, false},
      {"write-through, registration unanswered", P::WRITE_THROUGH, false, CacheUploadIdAnswer::kNoRetCode,
       {3005, "Failed to register uploadId "}, {"initiate", "part"}, false, 9, false},
      {"write-around, left open", P::WRITE_AROUND, false, CacheUploadIdAnswer::kRegistered, {},
       {"initiate", "part"}, true, 0, false},
      {"write-through, completed", P::WRITE_THROUGH, true, CacheUploadIdAnswer::kRegistered, {},
       {"initiate", "part", "complete"}, false, 10, true},
      {"cache-only, left open", P::CACHE_ONLY, false, CacheUploadIdAnswer::kRegistered, {}, {}, false, 10, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = "o" + std::to_string(n);
    const std::string url = "vos://wob/" + key;
    const std::string id = "obj-" + std::to_string(n++);
    fs.ns.setUploadIdAnswer(c.answer);
    fake->server().clearJournal();
    const std::size_t open = fake->uploadsInProgress("wob");
    const std::size_t registrations = fs.ns.requests(3047).size();
    const std::size_t reports = fs.cluster.addBlocklets().size();
    const std::string data = bytesOf(19 * B / 2, static_cast<uint32_t>(n));

    auto w = facadeOf(writerOf(url, c.policy, 1, id));
    for (int64_t off = 0; off < static_cast<int64_t>(data.size()); off += B) {
      w->write(ctx, data.data() + off, std::min<int64_t>(B, static_cast<int64_t>(data.size()) - off));
      ASSERT_EQ(statusOf(ctx), Status{});
    }
    EXPECT_EQ(w->tell(ctx), static_cast<int64_t>(data.size()));
    w->close(ctx, c.complete);
    const Status got = statusOf(ctx);
    EXPECT_EQ(got.code, c.status.code) << got;
    EXPECT_EQ(got.message.rfind(c.status.message, 0), 0u) << got;

    EXPECT_EQ(journal(), c.journal);
    EXPECT_EQ(fake->objectData("wob", key).has_value(), c.complete);
    const bool leftOpen = !c.complete && c.policy != P::CACHE_ONLY;
    EXPECT_EQ(fake->uploadsInProgress("wob"), open + (leftOpen ? 1 : 0));
    const auto sent = fs.ns.requests(3047);
    EXPECT_EQ(sent.size(), registrations + (leftOpen ? 1 : 0)) << "one registration per upload left open";
    if (leftOpen) {
      auto reply = std::make_shared<QvoGetFinalizeReplyResult>();
      w->getFinalizeReply(ctx, reply);
      ASSERT_EQ(statusOf(ctx), Status{});
      ASSERT_TRUE(reply->getUploadId());
      const auto uploads = fs.ns.registeredUploads();
      EXPECT_EQ(uploads.count(id) == 1 && uploads.at(id) == *reply->getUploadId(), c.registered);
      if (!c.registered) {
        EXPECT_NE(got.message.find(*reply->getUploadId()), std::string::npos) << got;
      }
    }
    int cachedCount = 0;
    for (int i = 0; i < 10; ++i) {
      const auto bytes = cached(url, i, id);
      if (!bytes) continue;
      ++cachedCount;
      EXPECT_EQ(*bytes, data.substr(static_cast<std::size_t>(i * B), static_cast<std::size_t>(B))) << i;
    }
    if (c.reported) {
      EXPECT_EQ(cachedCount, c.cachedBlocklets);
    } else {
      EXPECT_LE(cachedCount, c.cachedBlocklets);
    }
    EXPECT_EQ(fs.cluster.addBlocklets().size(), reports + (c.reported ? 1 : 0));
    w->cleanUp();
  }
}

// A part the object store refuses ends a write-through file: the upload is aborted, nothing is
// registered, and the close fails.
TEST_F(CacheWriteWriterObjectTest, ARefusedPartAbortsTheUploadOfAWriteThroughFile) {
  const int64_t B = blocklet();
  fake->server().addFaults("PUT", "/faulty", {fake->errorFault(403, "AccessDenied", "Access Denied")});
  const std::string url = "vos://wob/faulty";
  auto w = facadeOf(writerOf(url, P::WRITE_THROUGH, 1, "bad"));
  const std::string data = bytesOf(10 * B, 3);
  int failures = 0;
  for (int64_t off = 0; off < 10 * B; off += B) {
    w->write(ctx, data.data() + off, B);
    if (!ctx->isOk()) ++failures;
  }
  // The part is uploaded in the background: a later write or the close meets its failure.
  const int64_t told = w->tell(ctx);
  EXPECT_EQ(told, (10 - failures) * B) << "the failed bytes are not counted";
  w->close(ctx, true);
  EXPECT_NE(statusOf(ctx).code, 0);
  EXPECT_NE(statusOf(ctx).message.find("Access Denied"), std::string::npos) << statusOf(ctx);
  const auto j = journal();
  EXPECT_NE(std::find(j.begin(), j.end(), "abort"), j.end());
  EXPECT_EQ(std::find(j.begin(), j.end(), "complete"), j.end());
  EXPECT_EQ(fake->uploadsInProgress("wob"), 0u);
  EXPECT_TRUE(fs.ns.requests(3047).empty());
  if (failures > 0) {
    EXPECT_FALSE(cached(url, static_cast<int>(told / B), "bad").has_value()) << "nothing after the failure";
  }
}

// A write-through file left open whose last part the object store refuses at the close: the
// close fails with the store's error, and the cache writer is not closed, so none of the
// blocklets it transmitted is reported (1006).
using MendCacheWriteObjectTest = CacheWriteWriterObjectTest;

TEST_F(MendCacheWriteObjectTest, AFailedObjectCloseReportsNoBlockletOfAWriteThroughFile) {
  const int64_t B = blocklet();
  ASSERT_GE(19 * B / 2, 9 << 20) << "two parts of the object store";
  fake->server().addFaults(
      [](const qvo::testing::FakeHttpRequest& r) {
        return r.method == "PUT" && r.path == "/lastfails" && r.query.find("partNumber=") != std::string::npos;
      },
      {qvo::testing::FakeFault::pass(), fake->errorFault(403, "AccessDenied", "Access Denied")});
  const std::string url = "vos://wob/lastfails";
  const std::size_t reports = fs.cluster.addBlocklets().size();
  auto impl = writerOf(url, P::WRITE_THROUGH, 1, "lf");
  const std::string data = bytesOf(19 * B / 2, 7);
  for (int64_t off = 0; off < static_cast<int64_t>(data.size()); off += B) {
    ASSERT_EQ(write(*impl, data.substr(static_cast<std::size_t>(off), static_cast<std::size_t>(B))), Status{});
  }
  ASSERT_TRUE(cached(url, 8, "lf").has_value()) << "the whole blocklets went to the storage node while writing";
  auto w = facadeOf(impl);
  w->close(ctx, false);
  EXPECT_NE(statusOf(ctx).message.find("Access Denied"), std::string::npos) << statusOf(ctx);
  EXPECT_TRUE(fs.ns.requests(3047).empty()) << "no upload is registered";
  EXPECT_EQ(fs.cluster.addBlocklets().size(), reports) << "no blocklet of a file the backend did not take is reported";
  w->cleanUp();
}

}  // namespace cachewrite_writer_object_test
