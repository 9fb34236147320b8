// The vendor-only calls of append, links and batch copy end to end against the fake store: wire
// form, reply fields, status remapping (context and response alike), the QoS report and faults.
#include <gtest/gtest.h>

#include "core/object/call/qvdc_vos_append_object_call.h"
#include "core/qvcom_crc.h"
#include "helpers/rest_test_support.h"
#include "testing/log_capture.h"

using namespace rest_test;
using qvo::testing::FakeFault;
using qvo::testing::FakeObjectStore;
using qvo::testing::LogCapture;

namespace {

std::string vendorMsg(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  auto m = ctx->getErrMsg();
  return m ? *m : std::string("<null>");
}

class RestVendorTest : public ::testing::Test {
 protected:
  void SetUp() override { enableMetrics(); }
  RestStore rs{QvdcObjectType::Vos};
};

TEST_F(RestVendorTest, AppendGrowsFromThePositionTheReplyGives) {
  auto ctx = newCtx();
  int64_t position = 0;
  std::string all;
  for (const std::string part : {"hello ", "appendable ", "world"}) {
    QvdcVosAppendObjectCall call(rs.options());
    call.setBucket(s("bkt"));
    call.setObject(s("log"));
    call.setBody(part.data(), part.size());
    call.setPosition(s(std::to_string(position)));
    call.execute(ctx);
    ASSERT_TRUE(ctx->isOk()) << vendorMsg(ctx);
    all += part;
    EXPECT_EQ(call.getResponse()->getNextPosition(), static_cast<int64_t>(all.size()));
    position = call.getResponse()->getNextPosition();
    // The store's CRC-64 of the whole object so far.
    EXPECT_EQ(*call.getResponse()->getChecksumCrc64(), std::to_string(QvcomCrc64::CalcCrc(0, all.data(), all.size())));
  }
  EXPECT_EQ(rs.fake().objectData("bkt", "log"), all);
  EXPECT_NE(rs.lastTarget("POST").find("position=" + std::to_string(all.size() - 5)), std::string::npos);

  // A stale position: the store's 409 as it came.
  QvdcVosAppendObjectCall stale(rs.options());
  stale.setBucket(s("bkt"));
  stale.setObject(s("log"));
  stale.setBody(s("x"));
  stale.setPosition(s("3"));
  stale.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 6409);
  EXPECT_NE(vendorMsg(ctx).find("PositionNotEqualToLength"), std::string::npos) << vendorMsg(ctx);
  EXPECT_EQ(stale.getResponse()->getNextPosition(), 0);  // a failed reply is not read
}

TEST_F(RestVendorTest, AppendReportsTheQosDelay) {
  LogCapture log;
  double delayed = metricValue("tarvosdk_qos_delay_latency");
  double bucketCount = metricValue("tarvosdk_bucket_qos_delay_count", "bkt");
  rs.fake().rewriteResponses("POST", "/", FakeObjectStore::setHeader("x-vos-qos-delay-time", "3000000000"));
  QvdcVosAppendObjectCall call(rs.options());
  call.setBucket(s("bkt"));
  call.setObject(s("q"));
  call.setBody(s("abc"));
  auto ctx = newCtx();
  call.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << vendorMsg(ctx);
  EXPECT_TRUE(log.contains("Qos to AppendObject q to bucket bkt with 3, qosDelayTime: 3000000000")) << log.text();
  // The delay adds up in 64 bits.
  EXPECT_EQ(metricValue("tarvosdk_qos_delay_latency"), delayed + 3000000000.0);
  EXPECT_EQ(metricValue("tarvosdk_bucket_qos_delay_count", "bkt"), bucketCount + 1);
  // Without the header: no line, no metric.
  QvdcVosAppendObjectCall next(rs.options());
  next.setBucket(s("bkt"));
  next.setObject(s("q"));
  next.setBody(s("d"));
  next.setPosition(s("3"));
  next.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << vendorMsg(ctx);
  EXPECT_EQ(metricValue("tarvosdk_bucket_qos_delay_count", "bkt"), bucketCount + 1);
}

TEST_F(RestVendorTest, SymlinksAndTheirRemapping) {
  rs.fake().putObject("bkt", "dir/a b", "target bytes");
  auto ctx = newCtx();
  QvdcVosPutSymlinkCall put(rs.options());
  put.setBucket(s("bkt"));
  put.setObject(s("link"));
  put.setTarget(s("dir/a b"));
  put.setStorageClass(s(""));
  put.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << vendorMsg(ctx);
  EXPECT_EQ(rs.lastHeader("PUT", "x-vos-symlink-target"), "dir%2Fa%20b");
  EXPECT_EQ(rs.lastHeader("PUT", "x-vos-storage-class"), "");
  EXPECT_FALSE(QvoStrUtil::isEmpty(put.getResponse()->getEtag()));

  QvdcVosGetSymlinkCall get(rs.options());
  get.setBucket(s("bkt"));
  get.setObject(s("link"));
  get.setVersionId(s(""));
  get.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << vendorMsg(ctx);
  EXPECT_EQ(*get.getResponse()->getTarget(), "dir/a b");
  EXPECT_GT(get.getResponse()->getModifyTime(), 0);
  EXPECT_EQ(rs.lastTarget("GET").find("versionId"), std::string::npos);

  struct Case {
    const char* name;
    std::function<void(std::shared_ptr<QvdcStoreHandleCtx>&)> run;
    int32_t code;
    const char* prefix;
  };
  auto putLink = [&](const char* key, bool forbid) {
    return [=, this](std::shared_ptr<QvdcStoreHandleCtx>& c) {
      QvdcVosPutSymlinkCall call(rs.options());
      call.setBucket(s("bkt"));
      call.setObject(s(key));
      call.setTarget(s("t"));
      call.setForbidOverwrite(forbid);
      call.execute(c);
      EXPECT_EQ(c->getStatus(), call.getResponse()->getStatus());
    };
  };
  auto getLink = [&](const char* key) {
    return [=, this](std::shared_ptr<QvdcStoreHandleCtx>& c) {
      QvdcVosGetSymlinkCall call(rs.options());
      call.setBucket(s("bkt"));
      call.setObject(s(key));
      call.execute(c);
      EXPECT_EQ(c->getStatus(), call.getResponse()->getStatus());
    };
  };
  std::vector<Case> cases = {
      {"put onto an existing object", putLink("link", true), 4111, "Original ErrorCode is 409. "},
      {"put over, allowed", putLink("link2", false), 0, ""},
      {"get of a missing link", getLink("none"), 3001, "NoSuchKey. The specified key does not exist."},
      {"get of a plain object", getLink("dir/a b"), 6400, "Original ErrorCode is 400, Not Symlink."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cctx = newCtx();
    c.run(cctx);
    EXPECT_EQ(cctx->getErrCode(), c.code) << vendorMsg(cctx);
    if (c.code != 0) {
      EXPECT_EQ(vendorMsg(cctx).rfind(c.prefix, 0), 0u) << vendorMsg(cctx);
    }
  }
  // A 409 that is not FileAlreadyExists keeps 6409, with the prefix.
  // (as often as the client tries: a 409 without a final word is retried)
  auto immutable = rs.fake().errorFault(409, "FileImmutable", "The object is immutable.");
  rs.fake().server().addFaults("PUT", "/", {immutable, immutable, immutable, immutable});
  auto cctx = newCtx();
  putLink("link3", false)(cctx);
  EXPECT_EQ(cctx->getErrCode(), 6409);
  EXPECT_EQ(vendorMsg(cctx).rfind("Original ErrorCode is 409. ", 0), 0u);
  EXPECT_NE(vendorMsg(cctx).find("FileImmutable"), std::string::npos);
}

TEST_F(RestVendorTest, PrefixLinkTargetsTheSourceKeyInTheLaterBucket) {
  rs.fake().createBucket("other");
  auto ctx = newCtx();
  QvdcVosPrefixLinkCall call(rs.options());
  call.setSrcBucket(s("other"));
  call.setDstBucket(s("bkt"));
  call.setSrcObject(s("src/dir/"));
  call.setDstObject(s("dst/dir"));
  LogCapture log;
  call.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << vendorMsg(ctx);
  EXPECT_EQ(rs.lastHeader("PUT", "x-vos-symlink-target"), "src%2Fdir%2F");
  EXPECT_TRUE(log.contains("Successfully PrefixLink object bkt#src/dir/ to bkt#dst/dir")) << log.text();
  QvdcVosGetSymlinkCall get(rs.options());
  get.setBucket(s("bkt"));
  get.setObject(s("dst/dir"));
  get.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << vendorMsg(ctx);
  EXPECT_EQ(*get.getResponse()->getTarget(), "src/dir/");
}

QvoStringPairMapPtr pairs(std::initializer_list<std::pair<const char*, const char*>> list) {
  auto map = std::make_shared<QvoStringPairMap>();
  for (auto [a, b] : list) map->emplace(s(a), s(b));
  return map;
}

TEST_F(RestVendorTest, BatchCopyHandsBackTheFailedPairs) {
  for (const char* k : {"s1", "s2", "s3"}) rs.fake().putObject("bkt", k, k);
  rs.fake().failBatchCopiesOf("bkt", "s2", "AccessDenied");
  LogCapture log;
  QvdcVosBatchCopyCall call(rs.options());
  call.setBucket(s("bkt"));
  call.setBatchCopyObjects(pairs({{"s1", "t1"}, {"s2", "t2"}, {"s3", "t3"}}));
  auto ctx = newCtx();
  call.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << vendorMsg(ctx);
  const auto& failed = call.getResponse()->getCopyFailedResult();
  ASSERT_TRUE(failed);
  ASSERT_EQ(failed->size(), 1u);
  EXPECT_EQ(*failed->front()->getSourceKey(), "s2");
  EXPECT_EQ(*failed->front()->getErrorStatus(), "AccessDenied");
  EXPECT_EQ(call.getResponse()->getCopySuccessResult()->size(), 2u);
  EXPECT_TRUE(log.contains("Failed to BatchCopy size 1, errorMessage: Error in s2 to t2, err: AccessDenied;"))
      << log.text();
  EXPECT_TRUE(log.contains("Successfully BatchCopy size 3 in bkt"));
  EXPECT_EQ(rs.fake().objectData("bkt", "t3"), "s3");
}

TEST_F(RestVendorTest, BatchCopyFailures) {
  rs.fake().putObject("bkt", "s1", "x");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    QvoStringPairMapPtr pairs;
    int32_t code;
    size_t posts;
  };
  std::vector<Case> cases = {
      {"no pairs: refused before sending", [] {}, pairs({}), 4120, 0},
      {"null pairs: refused before sending", [] {}, nullptr, 4120, 0},
      {"an Error document in a 200 reply",
       [&] { rs.fake().rewriteResponses("POST", "/", FakeObjectStore::replaceBody("<Error><Code>InternalError</Code></Error>")); },
       pairs({{"s1", "t1"}}), 3005, 1},
      {"a reply that is not XML",
       [&] { rs.fake().rewriteResponses("POST", "/", FakeObjectStore::replaceBody("<BatchCopyResult><Success>")); },
       pairs({{"s1", "t1"}}), 3005, 1},
      {"503 then success", [&] { rs.fake().server().addFaults("POST", "/", {rs.fake().errorFault(503, "SlowDown", "x")}); },
       pairs({{"s1", "t1"}}), 0, 2},
      // A POST that may have reached the store is not sent again: a clear network failure.
      {"a reset mid-body", [&] { rs.fake().server().addFaults("POST", "/", {FakeFault::resetMidBody(10)}); },
       pairs({{"s1", "t1"}}), 2001, 1},
      {"403 kept", [&] { rs.fake().server().addFaults("POST", "/", {FakeFault::withStatus(403)}); },
       pairs({{"s1", "t1"}}), 6403, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rs.fake().server().clearJournal();
    c.arrange();
    QvdcVosBatchCopyCall call(rs.options());
    call.setBucket(s("bkt"));
    call.setBatchCopyObjects(c.pairs);
    auto ctx = newCtx();
    call.execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), c.code) << vendorMsg(ctx);
    EXPECT_EQ(rs.fake().server().countRequests("POST"), c.posts);
  }
}

}  // namespace
