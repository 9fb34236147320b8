// HeadObject, GetObjectMeta, CopyObject and DeleteObject end to end against the fake store, in
// both dialects: what goes on the wire, what the reply gives, and how failures are remapped (the
// handle context and the response share the remapped status).
#include <gtest/gtest.h>

#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/call/qvdc_vos_append_object_call.h"
#include "core/qvo_file_metadata.h"
#include "helpers/rest_test_support.h"
#include "core/vev2_glog.h"
#include "testing/log_capture.h"

using namespace rest_test;
using qvo::testing::FakeFault;
using qvo::testing::FakeObjectStore;
using qvo::testing::LogCapture;

namespace {

// Runs head, copy and delete calls and compares the response, the handle context and the requests
// that the fake store recorded. A test puts objects straight into the fake, queues a fault or
// rewrites a reply where it needs one, and then executes the call. Several tests pass one context
// to call after call; it then holds the latest result, so each result has to be checked before the
// next execute. Request counts are absolute numbers, which works because the fixture builds a new
// RestStore for every test.
class RestStatusTest : public ::testing::TestWithParam<QvdcObjectType> {
 protected:
  void SetUp() override {
    enableMetrics();
    store_ = std::make_unique<RestStore>(GetParam());
  }
  RestStore& rs() { return *store_; }
  std::unique_ptr<RestStore> store_;
};

// A missing message becomes the text "<null>", so the assertions can search and print the result
// without a null check.
std::string statusMsg(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  auto m = ctx->getErrMsg();
  return m ? *m : std::string("<null>");
}

TEST_P(RestStatusTest, HeadObjectReadsTheReplyAndCounts) {
  // The slash and the space in the key make the call fail to find the object if the path is
  // encoded wrongly.
  rs().fake().putObject("bkt", "dir/a b", "0123456789");
  // The counter can carry counts from other tests, so the check below is for one more than this.
  double before = metricValue("tarvosdk_headObject_count");
  QvdcHeadObjectInnerCall call(rs().options());
  call.setBucket(s("bkt"));
  call.setObject(s("dir/a b"));
  auto ctx = newCtx();
  call.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << statusMsg(ctx);
  auto r = call.getResponse();
  EXPECT_EQ(r->getSize(), 10);
  EXPECT_EQ(*r->getEtag(), "781e5e245d69b566979b86e28d23f2c7");  // MD5 of the body, unquoted
  EXPECT_GT(r->getLastModifyTime(), 0);
  // The dialects spell the storage class differently, and the CRC64 and object type are checked
  // for the vendor only.
  if (rs().vos()) {
    EXPECT_EQ(*r->getStorageClass(), "Standard");
    EXPECT_FALSE(QvoStrUtil::isEmpty(r->getChecksumCrc64()));
    EXPECT_EQ(r->getObjectType(), 0);
  } else {
    EXPECT_EQ(*r->getStorageClass(), "STANDARD");
  }
  EXPECT_EQ(rs().fake().server().countRequests("HEAD"), 1u);
  EXPECT_EQ(metricValue("tarvosdk_headObject_count"), before + 1);
}

// A 404 from HeadObject becomes 3001, or 4134 for a link that points to another link. Other
// statuses stay as 6000 plus the HTTP status, so 403 gives 6403.
TEST_P(RestStatusTest, HeadObjectRemapsNotFoundInContextAndResponse) {
  // All cases share one store. Each arrange step runs just before its call, and what it leaves
  // behind is still there for the cases after it.
  struct Case {
    const char* name;
    std::function<void(RestStore&)> arrange;
    int32_t code;
    const char* messageStart;
  };
  const char* fixed = "NoSuchKey. The specified key does not exist.";
  std::vector<Case> cases = {
      {"missing key", [](RestStore&) {}, 3001, fixed},
      // A bare 404 (no request id, no error headers) still reads as not found.
      {"bare 404", [](RestStore& f) { f.fake().server().addFaults("HEAD", "/", {FakeFault::withStatus(404)}); }, 3001, fixed},
      {"403 kept", [](RestStore& f) { f.fake().server().addFaults("HEAD", "/", {FakeFault::withStatus(403)}); }, 6403, ""},
  };
  if (rs().vos()) {
    // Builds the chain k to l1 to t, so a head of k meets a second link. The case has to stay
    // last: once k exists, "missing key" would no longer miss.
    cases.push_back({"link to a link", [](RestStore& f) {
                       f.fake().putObject("bkt", "t", "x");
                       for (auto [link, target] : {std::pair<const char*, const char*>{"l1", "t"}, {"k", "l1"}}) {
                         QvdcVosPutSymlinkCall put(f.options());
                         put.setBucket(s("bkt"));
                         put.setObject(s(link));
                         put.setTarget(s(target));
                         auto ctx = newCtx();
                         put.execute(ctx);
                         // Inside a lambda a failed ASSERT leaves only the lambda; the case itself
                         // would still run on.
                         ASSERT_TRUE(ctx->isOk());
                       }
                     }, 4134, fixed});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(rs());
    // One capture per case: the cases log nearly the same line for the same key, so an older line
    // could otherwise satisfy the check.
    LogCapture log;
    QvdcHeadObjectInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setObject(s("k"));
    auto ctx = newCtx();
    call.execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), c.code) << statusMsg(ctx);
    EXPECT_EQ(call.getResponse()->getStatus()->getErrCode(), c.code);
    // This compares the pointers: context and response must hold one status object, not two with
    // equal codes.
    EXPECT_EQ(ctx->getStatus(), call.getResponse()->getStatus());
    // rfind() with position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(statusMsg(ctx).rfind(c.messageStart, 0), 0u) << statusMsg(ctx);
    // The failure line shows the code the reply gave, before the remapping.
    std::string replyCode = c.code == 6403 ? "6403" : "6404";
    // The link case, for example, ends as 4134 while its log line says 6404.
    EXPECT_TRUE(log.contains("Failed to HeadObject k from bucket bkt, errorCode: " + replyCode)) << log.text();
  }
}

TEST_P(RestStatusTest, CopyAndDelete) {
  rs().fake().putObject("bkt", "src/a b", "payload");
  QvdcCopyObjectInnerCall copy(rs().options());
  copy.setSrcBucket(s("bkt"));
  copy.setSrcObject(s("src/a b"));
  copy.setDstBucket(s("bkt"));
  copy.setDstObject(s("dst/c"));
  // The checksum is new metadata for the target, which is what makes the vendor request carry the
  // directive checked below.
  copy.setChecksum(s("12345"));
  auto ctx = newCtx();
  copy.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << statusMsg(ctx);
  EXPECT_EQ(rs().fake().objectData("bkt", "dst/c"), "payload");
  EXPECT_FALSE(QvoStrUtil::isEmpty(copy.getResponse()->getEtag()));
  // The vendor's slash encoded, S3's kept as botocore sends it; the signed request verified.
  EXPECT_EQ(rs().lastHeader("PUT", rs().prefix() + "copy-source"), rs().vos() ? "/bkt/src%2Fa%20b" : "/bkt/src/a%20b");
  // Only the vendor request says that the checksum replaces the metadata.
  EXPECT_EQ(rs().lastHeader("PUT", "x-vos-metadata-directive"), rs().vos() ? "Replace" : "");

  // A missing source: the reply's status unchanged.
  QvdcCopyObjectInnerCall missing(rs().options());
  missing.setSrcBucket(s("bkt"));
  missing.setSrcObject(s("none"));
  missing.setDstBucket(s("bkt"));
  missing.setDstObject(s("x"));
  missing.execute(ctx);
  // 6000 + 404: unlike HeadObject, a plain copy does not turn a missing source into 3001.
  EXPECT_EQ(ctx->getErrCode(), 6404);
  EXPECT_EQ(missing.getResponse()->getEtag(), nullptr);

  // Delete, after one 503 that the client retries.
  rs().fake().server().addFaults("DELETE", "/", {rs().fake().errorFault(503, "SlowDown", "Reduce your request rate.")});
  QvdcDeleteObjectInnerCall del(rs().options());
  del.setBucket(s("bkt"));
  del.setObject(s("dst/c"));
  del.setVersionId(s(""));
  del.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << statusMsg(ctx);
  // objectData() converts to false when nothing is stored under the key.
  EXPECT_FALSE(rs().fake().objectData("bkt", "dst/c"));
  EXPECT_EQ(rs().lastTarget("DELETE").find("versionId"), std::string::npos);
  // The attempt that met the 503 and the retry that deleted the object.
  EXPECT_EQ(rs().fake().server().countRequests("DELETE"), 2u);
}

// A copy can fail after its 200 status went out: the error then comes as the reply's body.
TEST_P(RestStatusTest, CopyFailsOnAnErrorDocumentInA200Reply) {
  rs().fake().putObject("bkt", "src/a", "payload");
  // Only the body is replaced, so a call that went by the HTTP status alone would report success.
  rs().fake().rewriteResponses("PUT", "/", FakeObjectStore::replaceBody(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>InternalError</Code>"
      "<Message>We encountered an internal error. Please try again.</Message></Error>"));
  QvdcCopyObjectInnerCall copy(rs().options());
  copy.setSrcBucket(s("bkt"));
  copy.setSrcObject(s("src/a"));
  copy.setDstBucket(s("bkt"));
  copy.setDstObject(s("dst/a"));
  auto ctx = newCtx();
  copy.execute(ctx);
  EXPECT_FALSE(ctx->isOk());
  // The code from the error document has to reach the caller through the message.
  EXPECT_NE(statusMsg(ctx).find("InternalError"), std::string::npos) << statusMsg(ctx);
  EXPECT_NE(copy.getResponse()->getStatus()->getErrCode(), 0);
}

TEST_P(RestStatusTest, AContextReusedAfterAFailureReportsTheNextSuccess) {
  rs().fake().putObject("bkt", "k", "v");
  auto ctx = newCtx();
  QvdcHeadObjectInnerCall miss(rs().options());
  miss.setBucket(s("bkt"));
  miss.setObject(s("none"));
  miss.execute(ctx);
  // Stops the test here if the first call did not fail, since the success below would then prove
  // nothing about clearing an old status.
  ASSERT_EQ(ctx->getErrCode(), 3001);
  QvdcHeadObjectInnerCall hit(rs().options());
  hit.setBucket(s("bkt"));
  hit.setObject(s("k"));
  hit.execute(ctx);
  EXPECT_TRUE(ctx->isOk()) << statusMsg(ctx);
}

TEST_P(RestStatusTest, WithoutClientServiceNothingIsSent) {
  QvdcDeleteObjectInnerCall call(rs().options());
  // Takes away the client service after construction, so execute() has to notice the null before
  // it builds a request.
  call.setClientService(nullptr);
  call.setBucket(s("bkt"));
  call.setObject(s("k"));
  auto ctx = newCtx();
  call.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 1001);
  EXPECT_EQ(statusMsg(ctx), "Failed to get QvdcObjectClientService, please check your configuration.");
  EXPECT_EQ(rs().fake().server().journal().size(), 0u);
}

TEST_P(RestStatusTest, LinesFollowTheVerbosity) {
  LogCapture log;
  // The verbosity flag is global to the process, so the old value is put back after the calls. No
  // ASSERT may stand in between: its early return would leave level 2 set for later tests.
  int previous = ::fLI::FLAGS_v.load();
  ::fLI::FLAGS_v.store(2);
  auto ctx = newCtx();
  QvdcHeadObjectInnerCall head(rs().options());
  head.setBucket(s("bkt"));
  head.setObject(s("none"));
  head.execute(ctx);
  QvdcCopyObjectInnerCall copy(rs().options());
  copy.setSrcBucket(s("bkt"));
  copy.setSrcObject(s("none"));
  copy.setDstBucket(s("bkt"));
  copy.setDstObject(s("x"));
  copy.execute(ctx);
  ::fLI::FLAGS_v.store(previous);
  // At level 2 a failed HeadObject writes nothing, a failed CopyObject its failure line only.
  EXPECT_FALSE(log.contains("HeadObject none")) << log.text();
  // The bracket closes the glog line prefix. With it the search finds only lines that begin with
  // "CopyObject object" and not the "Failed to CopyObject object" line expected next.
  EXPECT_FALSE(log.contains("] CopyObject object")) << log.text();
  EXPECT_TRUE(log.contains("Failed to CopyObject object bkt#none to bkt#x, errorCode: 6404")) << log.text();
}

// This call exists for the vendor dialect only, so the test builds its own store instead of using
// the parameterized fixture.
TEST(RestStatusVendor, GetObjectMetaRemaps) {
  RestStore rs(QvdcObjectType::Vos);
  rs.fake().putObject("bkt", "k", "abc");
  auto ctx = newCtx();
  QvdcVosGetObjectMetaCall ok(rs.options());
  ok.setBucket(s("bkt"));
  ok.setObject(s("k"));
  ok.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << statusMsg(ctx);
  EXPECT_EQ(ok.getResponse()->getSize(), 3);
  // The request is a HEAD like HeadObject's; objectMeta in its target tells the two apart.
  EXPECT_NE(rs.lastTarget("HEAD").find("objectMeta"), std::string::npos);

  QvdcVosGetObjectMetaCall missing(rs.options());
  missing.setBucket(s("bkt"));
  missing.setObject(s("none"));
  missing.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 3001);
  EXPECT_EQ(statusMsg(ctx).rfind("NoSuchKey. The specified key does not exist.", 0), 0u);

  // The object k exists, so the failure can only come from this fault. A 400 is not remapped like
  // the 404 above: it gives 6000 + 400 = 6400, with the original status named at the start of the
  // message.
  rs.fake().server().addFaults("HEAD", "/", {FakeFault::withStatus(400)});
  QvdcVosGetObjectMetaCall bad(rs.options());
  bad.setBucket(s("bkt"));
  bad.setObject(s("k"));
  bad.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 6400);
  EXPECT_EQ(bad.getResponse()->getStatus()->getErrCode(), 6400);
  EXPECT_EQ(statusMsg(ctx).rfind("Original ErrorCode is 400.", 0), 0u) << statusMsg(ctx);
}

INSTANTIATE_TEST_SUITE_P(Dialects, RestStatusTest, ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                         [](const auto& info) { return std::string(dialectName(info.param)); });

// Reuses the fixture under a separate suite name; its tests run through the instantiation at the
// end.
class MendRestCopy : public RestStatusTest {};

// A copy that sets a checksum or a record replaces the metadata. S3 keeps only what the copy
// carries: every entry of the source and its Content-Type must survive beside the new values.
TEST_P(MendRestCopy, NewMetadataKeepsTheRestOfTheSourcesSet) {
  const std::string pre = rs().prefix();
  // One entry that the copy does not touch and an old checksum that it has to replace.
  rs().fake().putObject("bkt", "src/a", "payload", {{pre + "meta-owner", "me"}, {pre + "meta-hash-crc32ecma", "111"}});
  rs().fake().setContentType("bkt", "src/a", "text/plain");
  // The copy onto itself comes second because it rewrites the source's own metadata; run first, it
  // would leave no "111" for the other copy to replace.
  for (const bool selfCopy : {false, true}) {
    SCOPED_TRACE(selfCopy ? "onto itself" : "to another key");
    const std::string dst = selfCopy ? "src/a" : "dst/a";
    QvdcCopyObjectInnerCall copy(rs().options());
    copy.setSrcBucket(s("bkt"));
    copy.setSrcObject(s("src/a"));
    copy.setDstBucket(s("bkt"));
    copy.setDstObject(s(dst));
    copy.setMetaInfo(std::make_shared<QvoFileMetaInfo>());
    copy.setChecksum(s("222"));
    auto ctx = newCtx();
    copy.execute(ctx);
    ASSERT_TRUE(ctx->isOk()) << statusMsg(ctx);
    EXPECT_EQ(rs().fake().objectData("bkt", dst), "payload");
    auto meta = rs().fake().objectMetadata("bkt", dst);
    EXPECT_EQ(meta[pre + "meta-hash-crc32ecma"], "222");  // the new value wins
    EXPECT_EQ(meta[pre + "meta-tarvo"], "e30=");
    // Checked for S3 only, where the client has to read the source's entries and send them again
    // with the new ones.
    if (!rs().vos()) {
      EXPECT_EQ(meta[pre + "meta-owner"], "me");
      EXPECT_EQ(rs().fake().objectContentType("bkt", dst), "text/plain");
    }
  }
  // On S3 each of the two copies first reads the source with one HEAD; the vendor copy sends none.
  EXPECT_EQ(rs().fake().server().countRequests("HEAD"), rs().vos() ? 0u : 2u);
}

// Without new metadata the copy takes the source's set as it is: no directive, no HEAD.
TEST_P(MendRestCopy, APlainCopyCopiesTheMetadata) {
  const std::string pre = rs().prefix();
  rs().fake().putObject("bkt", "src/a", "payload", {{pre + "meta-owner", "me"}});
  rs().fake().setContentType("bkt", "src/a", "text/plain");
  QvdcCopyObjectInnerCall copy(rs().options());
  copy.setSrcBucket(s("bkt"));
  copy.setSrcObject(s("src/a"));
  copy.setDstBucket(s("bkt"));
  copy.setDstObject(s("dst/a"));
  auto ctx = newCtx();
  copy.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << statusMsg(ctx);
  // No metadata setter was called, so the request must not carry a directive in either dialect.
  EXPECT_EQ(rs().lastHeader("PUT", pre + "metadata-directive"), "");
  EXPECT_EQ(rs().fake().objectMetadata("bkt", "dst/a")[pre + "meta-owner"], "me");
  EXPECT_EQ(rs().fake().objectContentType("bkt", "dst/a"), "text/plain");
  EXPECT_EQ(rs().fake().server().countRequests("HEAD"), 0u);
  // The copy's ETag: from the header (vendor) or from the reply body (S3 sends no header).
  ASSERT_NE(copy.getResponse()->getEtag(), nullptr);
  EXPECT_EQ(*copy.getResponse()->getEtag(), "321c3cf486ed509164edec1e1981fec8");  // MD5 of "payload"
}

// On S3 a source whose metadata cannot be read is not copied with an incomplete set.
TEST_P(MendRestCopy, ASourceThatCannotBeReadIsNotCopiedWithNewMetadata) {
  QvdcCopyObjectInnerCall copy(rs().options());
  copy.setSrcBucket(s("bkt"));
  copy.setSrcObject(s("none"));
  copy.setDstBucket(s("bkt"));
  copy.setDstObject(s("dst/a"));
  // The new checksum is what makes the S3 copy read the source's metadata first; without it a
  // missing source would be found by the PUT.
  copy.setChecksum(s("222"));
  auto ctx = newCtx();
  copy.execute(ctx);
  EXPECT_FALSE(ctx->isOk());
  // The vendor's PUT itself meets the 404 and gives 6404. On S3 the HEAD meets it first, and its
  // 404 is remapped to 3001 as in HeadObject.
  EXPECT_EQ(ctx->getErrCode(), rs().vos() ? 6404 : 3001) << statusMsg(ctx);
  EXPECT_FALSE(rs().fake().objectData("bkt", "dst/a"));
  // On S3 the failed HEAD ends the call before any PUT; the vendor's single PUT is the one that
  // was refused.
  EXPECT_EQ(rs().fake().server().countRequests("PUT"), rs().vos() ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(MendDialects, MendRestCopy, ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                         [](const auto& info) { return std::string(dialectName(info.param)); });

}  // namespace
