// The multipart lifecycle and part uploads end to end against the fake store in both dialects:
// initiate, parts from memory and from a file segment, a part copied from a range, listing parts
// and uploads, complete and abort; refusals before sending; faults.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/object/call/qvdc_get_object_inner_call.h"
#include "core/object/call/qvdc_initiate_multipart_upload_inner_call.h"
#include "core/qvo_object_records.h"
#include "helpers/rest_test_support.h"

using namespace rest_test;
using qvo::testing::FakeFault;
using qvo::testing::FakeObjectStore;

namespace {

// Takes multipart uploads through their whole life and checks both ends: the status each call
// leaves in its handle context, and the objects, open uploads and requests seen at the fake store.
// The fixture makes a new RestStore for every test; initiate() supplies the upload id and part()
// the records that a complete call needs. Bucket, object and upload id have to agree across the
// calls of one upload, and the complete or abort comes last. The failure tests replace reply
// bodies or queue faults just before the call that is to meet them.
std::string multipartMsg(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  auto m = ctx->getErrMsg();
  return m ? *m : std::string("<null>");
}

// The test parameter is the dialect. Tests that expect an empty journal or a single open upload
// rely on the store not being shared with other tests.
class RestMultipartTest : public ::testing::TestWithParam<QvdcObjectType> {
 protected:
  void SetUp() override {
    enableMetrics();
    store_ = std::make_unique<RestStore>(GetParam());
  }
  RestStore& rs() { return *store_; }

  // Starts an upload in "bkt" and returns its id. A value-returning function cannot use ASSERT_*,
  // so a failure here is recorded but the test goes on; a caller that depends on the id has to
  // check it.
  QvoSharedString initiate(const std::string& key) {
    QvdcInitiateMultipartUploadInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setObject(s(key));
    call.setStorageClass(s(""));
    auto ctx = newCtx();
    call.execute(ctx);
    EXPECT_TRUE(ctx->isOk()) << multipartMsg(ctx);
    return call.getResponse()->getUploadId();
  }
  // Pairs a part number with the ETag its upload returned, the form in which a complete call names
  // its parts.
  std::shared_ptr<QvoObjectPartInfo> part(int32_t number, QvoSharedString etag) {
    auto info = std::make_shared<QvoObjectPartInfo>();
    info->setPartNum(number);
    info->setPartEtag(etag);
    return info;
  }

  std::unique_ptr<RestStore> store_;
};

TEST_P(RestMultipartTest, AnUploadFromMemoryAFileSegmentAndACopiedRange) {
  rs().fake().putObject("bkt", "source", "0123456789");
  // mkstemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char path[] = "/tmp/rest_part_XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  // The dots are padding: if the wrong segment were read, they would show up in the finished
  // object.
  ASSERT_EQ(::write(fd, "....BBBB..", 10), 10);
  ::close(fd);
  // The counters may already hold counts from other tests, so only their growth from here is
  // compared.
  double parts = metricValue("tarvosdk_uploadPart_count"), up = metricValue("tarvosdk_upload_bytes");

  auto uploadId = initiate("big");
  ASSERT_FALSE(QvoStrUtil::isEmpty(uploadId));
  auto ctx = newCtx();
  QvdcUploadPartInnerCall first(rs().options());
  first.setBucket(s("bkt"));
  first.setObject(s("big"));
  first.setUploadId(uploadId);
  first.setPartNum(1);
  first.setBody(s("AAAA"));
  first.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << multipartMsg(ctx);
  QvdcUploadPartInnerCall second(rs().options());
  second.setBucket(s("bkt"));
  second.setObject(s("big"));
  second.setUploadId(uploadId);
  second.setPartNum(2);
  // Offset 4 and length 4 select bytes 4 to 7 of the file, "BBBB".
  second.setBodyWithLocalFile(s(path), 4, 4);
  // The file is unlinked straight after this call and before the assertion, so a failed upload
  // leaves nothing in /tmp.
  second.execute(ctx);
  ::unlink(path);
  ASSERT_TRUE(ctx->isOk()) << multipartMsg(ctx);
  QvdcUploadPartCopyInnerCall third(rs().options());
  third.setSrcBucket(s("bkt"));
  third.setSrcObject(s("source"));
  third.setDstBucket(s("bkt"));
  third.setDstObject(s("big"));
  third.setUploadId(uploadId);
  third.setPartNum(3);
  // Both ends of the range are included: 2 to 5 of "0123456789" is "2345", four bytes.
  third.setRange(2, 5);
  third.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << multipartMsg(ctx);
  EXPECT_FALSE(QvoStrUtil::isEmpty(third.getResponse()->getEtag()));
  EXPECT_GT(third.getResponse()->getLastModifyTime(), 0);
  EXPECT_EQ(rs().lastHeader("PUT", rs().prefix() + "copy-source-range"), "bytes=2-5");

  // The listings have to run before the complete call, while the upload is still open.
  QvdcListPartsInnerCall list(rs().options());
  list.setBucket(s("bkt"));
  list.setObject(s("big"));
  list.setUploadId(uploadId);
  list.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << multipartMsg(ctx);
  ASSERT_EQ(list.getResponse()->getPartList()->size(), 3u);
  QvdcListMultipartUploadsInnerCall uploads(rs().options());
  uploads.setBucket(s("bkt"));
  // The prefix "b" matches the key "big", so the one open upload must be listed.
  uploads.setPrefix(s("b"));
  uploads.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << multipartMsg(ctx);
  ASSERT_EQ(uploads.getResponse()->getUploadList()->size(), 1u);
  EXPECT_EQ(*uploads.getResponse()->getUploadList()->front()->getUploadId(), *uploadId);

  // Parts go in by ascending number, as the S3 protocol demands, each with the ETag from its own
  // response.
  auto partList = std::make_shared<QvoObjectPartInfoList>();
  partList->push_back(part(1, first.getResponse()->getEtag()));
  partList->push_back(part(2, second.getResponse()->getEtag()));
  partList->push_back(part(3, third.getResponse()->getEtag()));
  QvdcCompleteMultipartUploadInnerCall complete(rs().options());
  complete.setBucket(s("bkt"));
  complete.setObject(s("big"));
  complete.setUploadId(uploadId);
  complete.setParts(partList);
  complete.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << multipartMsg(ctx);
  EXPECT_FALSE(QvoStrUtil::isEmpty(complete.getResponse()->getEtag()));
  // The parts joined in number order: "AAAA" from memory, "BBBB" from the file, "2345" from the
  // copied range.
  EXPECT_EQ(rs().fake().objectData("bkt", "big"), "AAAABBBB2345");
  EXPECT_EQ(rs().fake().uploadsInProgress("bkt"), 0u);
  // Only the two parts sent with a body count: two uploads and 4 + 4 = 8 bytes. The copied part
  // adds to neither counter.
  EXPECT_EQ(metricValue("tarvosdk_uploadPart_count"), parts + 2);
  EXPECT_EQ(metricValue("tarvosdk_upload_bytes"), up + 8);
}

TEST_P(RestMultipartTest, AbortDropsTheUpload) {
  auto uploadId = initiate("gone");
  // Checked first, so that the zero at the end comes from the abort and not from an upload that
  // was never registered.
  ASSERT_EQ(rs().fake().uploadsInProgress("bkt"), 1u);
  QvdcAbortMultipartUploadInnerCall abort(rs().options());
  abort.setBucket(s("bkt"));
  abort.setObject(s("gone"));
  abort.setUploadId(uploadId);
  auto ctx = newCtx();
  abort.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << multipartMsg(ctx);
  EXPECT_EQ(rs().fake().uploadsInProgress("bkt"), 0u);
}

TEST_P(RestMultipartTest, EmptyUploadIdsAndPartListsAreRefusedBeforeSending) {
  // Stored under the key that the refused calls name, so an overwrite by one of them would show at
  // the end.
  rs().fake().putObject("bkt", "k", "keep me");
  auto parts = std::make_shared<QvoObjectPartInfoList>();
  parts->push_back(part(1, s("etag")));
  // A valid part comes before the null one, so a check of the first entry alone would not be
  // enough.
  auto withNull = std::make_shared<QvoObjectPartInfoList>(*parts);
  withNull->push_back(nullptr);
  // Builds a case body. The inner lambda copies id and list because these parameters are gone by
  // the time the case runs.
  auto complete = [&](QvoSharedString id, QvoObjectPartInfoListPtr list) {
    return [=, this](std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
      QvdcCompleteMultipartUploadInnerCall call(rs().options());
      call.setBucket(s("bkt"));
      call.setObject(s("k"));
      call.setUploadId(id);
      call.setParts(list);
      call.execute(ctx);
    };
  };
  struct Case {
    const char* name;
    std::function<void(std::shared_ptr<QvdcStoreHandleCtx>&)> run;
  };
  std::vector<Case> cases = {
      {"complete, empty id", complete(s(""), parts)},
      {"complete, no parts", complete(s("u"), std::make_shared<QvoObjectPartInfoList>())},
      {"complete, null list", complete(s("u"), nullptr)},
      {"complete, a null part", complete(s("u"), withNull)},
      {"abort, empty id",
       [&](auto& ctx) {
         // No upload id is set at all here, nor in the part copy case below; an unset id must be
         // refused like an empty one.
         QvdcAbortMultipartUploadInnerCall call(rs().options());
         call.setBucket(s("bkt"));
         call.setObject(s("k"));
         call.execute(ctx);
       }},
      {"list parts, empty id",
       [&](auto& ctx) {
         QvdcListPartsInnerCall call(rs().options());
         call.setBucket(s("bkt"));
         call.setObject(s("k"));
         call.setUploadId(s(""));
         call.execute(ctx);
       }},
      {"upload part, empty id",
       [&](auto& ctx) {
         QvdcUploadPartInnerCall call(rs().options());
         call.setBucket(s("bkt"));
         call.setObject(s("k"));
         call.setUploadId(s(""));
         call.setPartNum(1);
         call.setBody(s("overwrite?"));
         call.execute(ctx);
       }},
      {"upload part copy, empty id",
       [&](auto& ctx) {
         QvdcUploadPartCopyInnerCall call(rs().options());
         call.setSrcBucket(s("bkt"));
         call.setSrcObject(s("k"));
         call.setDstBucket(s("bkt"));
         call.setDstObject(s("k"));
         call.setPartNum(1);
         call.execute(ctx);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new context for each case, so a code left by the case before cannot pass for this one's.
    auto ctx = newCtx();
    c.run(ctx);
    EXPECT_EQ(ctx->getErrCode(), 4120) << multipartMsg(ctx);
  }
  // No case may have sent anything. The putObject() above stores straight into the fake and leaves
  // no journal entry.
  EXPECT_EQ(rs().fake().server().journal().size(), 0u);
  EXPECT_EQ(rs().fake().objectData("bkt", "k"), "keep me");
}

// The replaced replies keep their success status, so the calls have to find the failure in the
// body and report 3005.
TEST_P(RestMultipartTest, RepliesThatCannotBeReadFailTheCall) {
  struct Case {
    const char* name;
    const char* method;
    std::string body;
  };
  std::vector<Case> cases = {
      {"initiate: an Error document in a 200 reply", "POST", "<Error><Code>InternalError</Code><Message>x</Message></Error>"},
      {"initiate: no UploadId", "POST", "<InitiateMultipartUploadResult><Bucket>bkt</Bucket></InitiateMultipartUploadResult>"},
      {"initiate: not XML", "POST", "<InitiateMultipartUploadResult"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A rewrite must not outlast the request it is meant for: the initiate() after the loop needs
    // a real reply again.
    rs().fake().rewriteResponses(c.method, "/", FakeObjectStore::replaceBody(c.body));
    QvdcInitiateMultipartUploadInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setObject(s("k"));
    auto ctx = newCtx();
    call.execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), 3005) << multipartMsg(ctx);
  }
  // A part list page that cannot be read.
  auto uploadId = initiate("lp");
  // The body breaks off inside a Part element, so it is not well-formed XML.
  rs().fake().rewriteResponses("GET", "/", FakeObjectStore::replaceBody("<ListPartsResult><Part>"));
  QvdcListPartsInnerCall list(rs().options());
  list.setBucket(s("bkt"));
  list.setObject(s("lp"));
  list.setUploadId(uploadId);
  auto ctx = newCtx();
  list.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 3005) << multipartMsg(ctx);
  // A part upload after a 503: retried, then success.
  rs().fake().server().addFaults("PUT", "/", {rs().fake().errorFault(503, "SlowDown", "x")});
  QvdcUploadPartInnerCall up(rs().options());
  up.setBucket(s("bkt"));
  up.setObject(s("lp"));
  up.setUploadId(uploadId);
  up.setPartNum(1);
  up.setBody(s("data"));
  // The context still holds 3005 from the listing; this call has to replace it with its own
  // success.
  up.execute(ctx);
  EXPECT_TRUE(ctx->isOk()) << multipartMsg(ctx);
  EXPECT_FALSE(QvoStrUtil::isEmpty(up.getResponse()->getEtag()));
}

// Runs each test once per dialect and puts the dialect's name into the test name.
INSTANTIATE_TEST_SUITE_P(Dialects, RestMultipartTest, ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                         [](const auto& info) { return std::string(dialectName(info.param)); });

// Adds nothing to the fixture but a suite name of its own, which is why it needs its own
// instantiation below.
class MendRestMultipart : public RestMultipartTest {};

// A truncated page that hands back the markers it was asked for ends the paging with an error,
// as the object listings do; a page that moves on is fine.
TEST_P(MendRestMultipart, TruncatedPagesWithoutProgressFail) {
  // No parts are uploaded: the pages under test come from the rewritten replies.
  auto uploadId = initiate("lp");
  // The parts flag picks the listing and with it the markers that are used: partMarker for parts,
  // the two strings for uploads. A code of 0 means that the page is accepted.
  struct Case {
    const char* name;
    bool parts;
    int32_t partMarker;
    std::string keyMarker, uploadIdMarker;
    std::string body;
    int32_t code;
  };
  // A part marker has to grow: asked from 2, a next marker of 2 or 1 fails, while 3 after the
  // first page passes. For uploads the two markers count together: k/u after k/u fails, but k/v
  // passes, since one key can have several open uploads.
  const std::vector<Case> cases = {
      {"parts: the same marker", true, 2, "", "",
       "<ListPartsResult><IsTruncated>true</IsTruncated><NextPartNumberMarker>2</NextPartNumberMarker></ListPartsResult>",
       3005},
      {"parts: a smaller marker", true, 2, "", "",
       "<ListPartsResult><IsTruncated>true</IsTruncated><NextPartNumberMarker>1</NextPartNumberMarker></ListPartsResult>",
       3005},
      {"parts: on from the first page", true, 0, "", "",
       "<ListPartsResult><IsTruncated>true</IsTruncated><NextPartNumberMarker>3</NextPartNumberMarker></ListPartsResult>", 0},
      {"uploads: the same markers", false, 0, "k", "u",
       "<ListMultipartUploadsResult><IsTruncated>true</IsTruncated><NextKeyMarker>k</NextKeyMarker>"
       "<NextUploadIdMarker>u</NextUploadIdMarker></ListMultipartUploadsResult>",
       3005},
      {"uploads: the next upload of the same key", false, 0, "k", "u",
       "<ListMultipartUploadsResult><IsTruncated>true</IsTruncated><NextKeyMarker>k</NextKeyMarker>"
       "<NextUploadIdMarker>v</NextUploadIdMarker></ListMultipartUploadsResult>",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rs().fake().rewriteResponses("GET", "/", FakeObjectStore::replaceBody(c.body));
    auto ctx = newCtx();
    if (c.parts) {
      QvdcListPartsInnerCall list(rs().options());
      list.setBucket(s("bkt"));
      list.setObject(s("lp"));
      list.setUploadId(uploadId);
      // Zero stands for the first page, which is requested by leaving the marker unset.
      if (c.partMarker != 0) list.setPartNumMarker(c.partMarker);
      list.execute(ctx);
    } else {
      QvdcListMultipartUploadsInnerCall list(rs().options());
      list.setBucket(s("bkt"));
      list.setKeyMarker(s(c.keyMarker));
      list.setUploadIdMarker(s(c.uploadIdMarker));
      list.execute(ctx);
    }
    EXPECT_EQ(ctx->getErrCode(), c.code) << multipartMsg(ctx);
    // Unreadable replies give 3005 too, so the message has to show that the paging check was what
    // failed.
    if (c.code != 0) {
      EXPECT_NE(multipartMsg(ctx).find("truncated page without progress"), std::string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(MendDialects, MendRestMultipart, ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                         [](const auto& info) { return std::string(dialectName(info.param)); });

}  // namespace
