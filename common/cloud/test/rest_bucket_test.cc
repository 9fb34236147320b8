// Tagging, restore, the archive-direct-read switch and bucket info end to end against the fake
// store (restore in both dialects): wire form, reply fields, remapping, and replies that cannot be
// read.
#include <gtest/gtest.h>

#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/call/qvdc_vos_object_tagging_call.h"
#include "helpers/rest_test_support.h"
#include "testing/log_capture.h"

using namespace rest_test;
using qvo::testing::FakeObjectStore;
using qvo::testing::LogCapture;

namespace {

// A missing error message becomes "<null>", so the text can be streamed or searched without
// dereferencing a null pointer.
std::string msg(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  auto m = ctx->getErrMsg();
  return m ? *m : std::string("<null>");
}

// gtest builds a new fixture object for each TEST_F, so every test here starts with a RestStore of
// its own. The store speaks the Vos dialect because the tagging, archive and bucket-info calls
// used with it are Vos calls; the restore test below builds its stores itself, once per dialect.
class RestBucketTest : public ::testing::Test {
 protected:
  RestStore rs{QvdcObjectType::Vos};
};

TEST_F(RestBucketTest, TaggingRoundTripsAndReportsMissingObjects) {
  rs.fake().putObject("bkt", "k", "x");
  auto tags = std::make_shared<QvoStringPairMap>();
  // Of these three pairs the read below expects just the first back, with its space, slash and
  // ampersand intact. The pair with an empty value and the pair with an empty key must both be
  // absent, hence a size of 1.
  tags->emplace(s("a b/c"), s("v&1"));
  tags->emplace(s("empty"), s(""));
  tags->emplace(s(""), s("no key"));
  auto ctx = newCtx();
  QvdcVosPutObjectTaggingCall put(rs.options());
  put.setBucket(s("bkt"));
  put.setObject(s("k"));
  put.setTagPair(tags);
  put.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << msg(ctx);

  QvdcVosGetObjectTaggingCall get(rs.options());
  get.setBucket(s("bkt"));
  get.setObject(s("k"));
  get.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << msg(ctx);
  const auto& got = get.getResponse()->getTagPair();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(*got->begin()->first, "a b/c");
  EXPECT_EQ(*got->begin()->second, "v&1");

  QvdcVosDeleteObjectTaggingCall del(rs.options());
  del.setBucket(s("bkt"));
  del.setObject(s("k"));
  del.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << msg(ctx);

  // 404 is not found for all three, in the context and the response.
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    auto c = newCtx();
    // The call objects live inside their branches, so the status is kept through this shared
    // pointer and can be compared after the call has gone.
    std::shared_ptr<QvoStatus> responseStatus;
    if (which == 0) {
      QvdcVosPutObjectTaggingCall call(rs.options());
      call.setBucket(s("bkt"));
      call.setObject(s("none"));
      call.setTagPair(tags);
      call.execute(c);
      responseStatus = call.getResponse()->getStatus();
    } else if (which == 1) {
      QvdcVosGetObjectTaggingCall call(rs.options());
      call.setBucket(s("bkt"));
      call.setObject(s("none"));
      call.execute(c);
      responseStatus = call.getResponse()->getStatus();
    } else {
      QvdcVosDeleteObjectTaggingCall call(rs.options());
      call.setBucket(s("bkt"));
      call.setObject(s("none"));
      call.execute(c);
      responseStatus = call.getResponse()->getStatus();
    }
    // The code is the remapped one, 3001, while the message still carries the store's own
    // NoSuchKey; the restore test below expects 6404 for a missing object instead.
    EXPECT_EQ(c->getErrCode(), 3001) << msg(c);
    EXPECT_EQ(responseStatus->getErrCode(), 3001);
    EXPECT_NE(msg(c).find("NoSuchKey"), std::string::npos);
  }

  // A tagging reply that is not XML fails instead of looking like an object without tags.
  rs.fake().rewriteResponses("GET", "/", FakeObjectStore::replaceBody("<Tagging><TagSet>"));
  // The replaced body opens two elements and closes neither. Were it taken as an empty tag set, a
  // caller could not tell a damaged reply from an object without tags, so the read must end in
  // 3005.
  QvdcVosGetObjectTaggingCall broken(rs.options());
  broken.setBucket(s("bkt"));
  broken.setObject(s("k"));
  broken.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 3005) << msg(ctx);
}

TEST(RestRestore, TheRestoreStateMachineInBothDialects) {
  for (auto dialect : {QvdcObjectType::Vos, QvdcObjectType::S3}) {
    SCOPED_TRACE(dialectName(dialect));
    RestStore rs(dialect);
    rs.fake().putObject("bkt", "cold", "ice");
    rs.fake().setStorageClass("bkt", "cold", dialect == QvdcObjectType::Vos ? "ColdArchive" : "GLACIER");
    // Every restore goes through a new call and a new context, so the code checked belongs to that
    // request alone. The tier is set in both dialects, though just the Vos body is expected to
    // carry it.
    auto restore = [&](int days) {
      QvdcRestoreObjectInnerCall call(rs.options());
      call.setBucket(s("bkt"));
      call.setObject(s("cold"));
      call.setDays(days);
      call.setTier(s("Expedited"));
      auto ctx = newCtx();
      call.execute(ctx);
      return ctx;
    };
    // The response is a shared pointer, so it outlives the call that produced it.
    auto head = [&] {
      QvdcHeadObjectInnerCall call(rs.options());
      call.setBucket(s("bkt"));
      call.setObject(s("cold"));
      auto ctx = newCtx();
      call.execute(ctx);
      EXPECT_TRUE(ctx->isOk()) << msg(ctx);
      return call.getResponse();
    };
    EXPECT_FALSE(head()->isRestoreStarted());
    auto first = restore(3);
    ASSERT_TRUE(first->isOk()) << msg(first);
    // The check compares the recorded body's size with the length of the expected XML: 100 bytes
    // for Vos with the tier, 47 for S3 without it. It has to come before the next head(), since
    // back() is the latest request in the journal.
    if (dialect == QvdcObjectType::Vos) {
      EXPECT_EQ(rs.fake().server().journal().back().bodySize,
                std::string("<RestoreRequest><Days>3</Days><JobParameters><Tier>Expedited</Tier></JobParameters></RestoreRequest>").size());
    } else {
      EXPECT_EQ(rs.fake().server().journal().back().bodySize, std::string("<RestoreRequest><Days>3</Days></RestoreRequest>").size());
    }
    EXPECT_TRUE(head()->isRestoring());
    // A restore in progress is a failure like any other: the store's 409 as it came.
    auto again = restore(3);
    // The code is 6000 plus the HTTP status: 409 gives 6409 here, and 404 gives 6404 for the
    // missing object below.
    EXPECT_EQ(again->getErrCode(), 6409);
    EXPECT_NE(msg(again).find("RestoreAlreadyInProgress"), std::string::npos);
    // The restore is ended by hand, so the test moves from restoring to completed without waiting.
    ASSERT_TRUE(rs.fake().finishRestore("bkt", "cold"));
    auto done = head();
    EXPECT_TRUE(done->isRestoreCompleted());
    if (dialect == QvdcObjectType::Vos) {
      EXPECT_FALSE(QvoStrUtil::isEmpty(done->getExpires()));
    }
    // A missing object keeps 6404.
    QvdcRestoreObjectInnerCall missing(rs.options());
    missing.setBucket(s("bkt"));
    missing.setObject(s("none"));
    auto ctx = newCtx();
    missing.execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), 6404);
  }
}

TEST_F(RestBucketTest, ArchiveDirectReadAndBucketInfo) {
  auto ctx = newCtx();
  // Captures ctx by reference, so its reads share one context with the put and the bucket-info
  // call. It is used once before the put and once after, to show the flag change from false to
  // true.
  auto getFlag = [&] {
    QvdcVosGetArchiveDirectReadCall call(rs.options());
    call.setBucket(s("bkt"));
    call.execute(ctx);
    EXPECT_TRUE(ctx->isOk()) << msg(ctx);
    return call.getResponse()->getArchiveDirectRead();
  };
  EXPECT_FALSE(getFlag());
  QvdcVosPutArchiveDirectReadCall put(rs.options());
  put.setBucket(s("bkt"));
  put.setArchiveDirectRead(true);
  // The capture begins after the first read, which returned false, and is still open during the
  // read that returns true, so the log line looked for below may come from either the put or that
  // read.
  LogCapture log;
  put.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << msg(ctx);
  EXPECT_TRUE(getFlag());
  // The success line shows the body as received, not as the reader left it.
  EXPECT_TRUE(log.contains("RespBody <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ArchiveDirectReadConfiguration><Enabled>true</Enabled>"))
      << log.text();

  QvdcVosGetBucketInfoCall info(rs.options());
  info.setBucket(s("bkt"));
  info.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << msg(ctx);
  auto r = info.getResponse();
  // A positive multiple of 1000 fits a time in milliseconds that was given in whole seconds. The
  // failed reads below leave -1 in this field.
  EXPECT_GT(r->getCreateTime(), 0);
  EXPECT_EQ(r->getCreateTime() % 1000, 0);
  EXPECT_EQ(*r->getStorageClass(), "Standard");
  EXPECT_EQ(*r->getSSEAlgorithm(), "None");
  EXPECT_FALSE(r->getExEndpoint()->empty());

  struct Case {
    const char* name;
    std::string body;
  };
  // The three bodies fail in different ways: the first has an unclosed root, the second is
  // well-formed XML with the wrong root, and the third has no content. Parsing without an error is
  // therefore not enough for a reply to count as read.
  for (const Case& c : {Case{"not XML", "<BucketInfo>"}, Case{"Error document", "<Error><Code>InternalError</Code></Error>"},
                        Case{"empty", ""}}) {
    SCOPED_TRACE(c.name);
    rs.fake().rewriteResponses("GET", "/", FakeObjectStore::replaceBody(c.body));
    QvdcVosGetArchiveDirectReadCall call(rs.options());
    call.setBucket(s("bkt"));
    call.execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), 3005) << msg(ctx);
    // After a failed read the flag is false, the same value as for a bucket with the switch off,
    // so a caller has to look at the status before trusting the flag.
    EXPECT_FALSE(call.getResponse()->getArchiveDirectRead());
    // The rewrite is installed again so that the second call gets the same body whether or not the
    // first one used it up.
    rs.fake().rewriteResponses("GET", "/", FakeObjectStore::replaceBody(c.body));
    QvdcVosGetBucketInfoCall bucketInfo(rs.options());
    bucketInfo.setBucket(s("bkt"));
    bucketInfo.execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), 3005) << msg(ctx);
    EXPECT_EQ(bucketInfo.getResponse()->getCreateTime(), -1);
  }
}

}  // namespace
