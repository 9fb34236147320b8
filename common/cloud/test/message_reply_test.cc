// Put, append, get, head and object-meta messages: request wire forms and canned replies.
#include <gtest/gtest.h>

#include <string>

#include "core/object/qvdc_object_utils.h"
#include "core/object/qvdc_vos_utils.h"
#include "core/object/request/qvdc_get_object_request.h"
#include "core/object/response/qvdc_get_object_response.h"
#include "core/object/response/qvdc_put_object_response.h"
#include "core/qvo_file_metadata.h"

namespace {

QvoSharedString replyStr(const std::string& text) { return std::make_shared<std::string>(text); }

using Headers = QvoHttpHeaderMap;

TEST(MessageReplyTest, PutAndAppendReplies) {
  Headers headers = {{"ETag", replyStr("\"e1\"")}, {"x-vos-version-id", replyStr("v1")}, {"x-vos-hash-crc64ecma", replyStr("123")},
                     {"Content-Length", replyStr("10")}, {"x-vos-next-append-position", replyStr("20")}};
  QvdcVosPutObjectResponse vos;
  vos.parseXml(headers);
  EXPECT_EQ(*vos.getEtag(), "e1");
  EXPECT_EQ(*vos.getVersionId(), "v1");
  EXPECT_EQ(*vos.getChecksumCrc64(), "123");
  QvdcS3PutObjectResponse s3;
  s3.parseXml(headers);
  EXPECT_EQ(*s3.getEtag(), "e1");
  EXPECT_EQ(s3.getVersionId(), nullptr);
  EXPECT_EQ(s3.getChecksumCrc64(), nullptr);
  QvdcVosAppendObjectResponse append;
  append.parseXml(headers);
  EXPECT_EQ(append.getSize(), 10);
  EXPECT_EQ(append.getNextPosition(), 20);
  Headers bare = {{"ETag", replyStr("\"e2\"")}};
  QvdcVosAppendObjectResponse first;
  first.parseXml(bare);
  EXPECT_EQ(first.getNextPosition(), 0);
  EXPECT_EQ(*first.getEtag(), "e2");
}

TEST(MessageReplyTest, GetObjectRangesAndLengthCheck) {
  QvdcVosGetObjectRequest request;
  request.setRange(0, 0);
  EXPECT_EQ(*request.getHeader("Range"), "bytes=0-");
  request.setRange(100, 50);
  EXPECT_EQ(*request.getHeader("Range"), "bytes=100-149");
  EXPECT_EQ(request.getRange(), (std::pair<int64_t, int64_t>{100, 149}));
  request.setRangeHeader(replyStr("bytes=5-6"));
  EXPECT_EQ(request.getRange(), (std::pair<int64_t, int64_t>{100, 149}));
  EXPECT_TRUE(request.hasRange());

  Headers headers = {{"Content-Length", replyStr("10")}, {"ETag", replyStr("\"e\"")}, {"x-vos-version-id", replyStr("v")},
                     {"x-amz-version-id", replyStr("av")}, {"Content-Range", replyStr("bytes 0-9/20")},
                     {"Last-Modified", replyStr("Thu, 01 Jan 1970 00:01:00 GMT")}};
  QvdcVosGetObjectResponse vos;
  vos.parseXml(headers);
  EXPECT_EQ(vos.getModifyTime(), 60000);
  EXPECT_EQ(*vos.getContentRange(), "bytes 0-9/20");
  vos.parseBodyView(std::string_view("0123456789"));
  EXPECT_TRUE(vos.isOk());
  EXPECT_EQ(vos.getObjectStatus()->getLength(), 10);

  QvdcVosGetObjectResponse shortVos;
  shortVos.parseXml(headers);
  shortVos.parseBodyView(std::string_view("012345678"));
  EXPECT_EQ(shortVos.getStatus()->getErrCode(), 3009);
  EXPECT_EQ(shortVos.getStatus()->getErrMsg()->rfind("Vos response length 9 does not equal to request length 10", 0),
            0u);
  QvdcS3GetObjectResponse shortS3;
  shortS3.parseXml(headers);
  EXPECT_EQ(*shortS3.getVersionId(), "av");
  EXPECT_EQ(shortS3.getModifyTime(), 0);
  shortS3.parseBodyView(std::string_view("012345678"));
  EXPECT_EQ(shortS3.getStatus()->getErrCode(), 1001);
}

TEST(MessageReplyTest, HeadObjectRepliesOfBothDialects) {
  QvdcVosHeadObjectRequest head;
  head.setVersionId(replyStr(""));
  EXPECT_EQ(head.getQueryParam("versionId"), nullptr);
  head.setVersionId(replyStr("v9"));
  EXPECT_EQ(*head.getQueryParam("versionId"), "v9");
  EXPECT_EQ(head.getMethod(), QvoHttpMethod::HEAD);
  QvdcVosGetObjectMetaRequest meta;
  EXPECT_EQ(*meta.getQueryParam("objectMeta"), "");

  auto tarvo = std::make_shared<QvoFileMetaInfo>();
  tarvo->setOwner(replyStr("alice"));
  Headers vosHeaders = {
      {"Content-Length", replyStr("7")},
      {"x-vos-restore", replyStr("ongoing-request=\"false\", expiry-date=\"Fri, 23 Dec 2012 00:00:00 GMT\"")},
      {"x-vos-object-type", replyStr("Appendable")},
      {"x-vos-storage-class", replyStr("Archive")},
      {"x-vos-meta-tarvo", QvdcVosUtils::fileMetaInfoToJsonString(nullptr, tarvo)},
      {"Content-MD5", replyStr("md5")}};
  QvdcVosHeadObjectResponse vos;
  vos.parseXml(vosHeaders);
  EXPECT_EQ(vos.getRestoreState(), 2);
  EXPECT_TRUE(vos.isRestoreCompleted());
  EXPECT_FALSE(vos.isRestoring());
  EXPECT_EQ(*vos.getExpires(), "Fri, 23 Dec 2012 00:00:00 GMT");
  EXPECT_EQ(vos.getObjectType(), 1);
  EXPECT_TRUE(vos.isArchive());
  EXPECT_EQ(*vos.getNextPosition(), "0");
  ASSERT_NE(vos.getMetaInfo(), nullptr);
  EXPECT_EQ(*vos.getMetaInfo()->getOwner(), "alice");

  Headers inProgress = {{"x-vos-restore", replyStr("ongoing-request=\"true\"")}};
  QvdcVosHeadObjectResponse restoring;
  restoring.parseXml(inProgress);
  EXPECT_EQ(restoring.getRestoreState(), 1);
  EXPECT_EQ(restoring.getExpires(), nullptr);
  EXPECT_EQ(*restoring.getStorageClass(), "Standard");
  EXPECT_FALSE(restoring.isArchive());

  Headers s3Headers = {{"x-amz-storage-class", replyStr("DEEP_ARCHIVE")}, {"x-amz-restore", replyStr("ongoing-request=\"true\"")},
                       {"x-vos-object-type", replyStr("Symlink")}};
  QvdcS3HeadObjectResponse s3;
  s3.parseXml(s3Headers);
  EXPECT_FALSE(s3.isArchive());
  EXPECT_FALSE(s3.isDeepColdArchive());
  EXPECT_TRUE(s3.isRestoring());
  EXPECT_EQ(s3.getObjectType(), 0);
  EXPECT_EQ(s3.getMetaInfo(), nullptr);
  Headers none;
  QvdcS3HeadObjectResponse plain;
  plain.parseXml(none);
  EXPECT_EQ(*plain.getStorageClass(), "STANDARD");
  // The record the S3 put and copy write is read back; the vendor's header name is not.
  Headers s3Record = {{"x-amz-meta-tarvo", QvdcVosUtils::fileMetaInfoToJsonString(nullptr, tarvo)},
                      {"x-vos-meta-tarvo", replyStr("e30=")}};
  QvdcS3HeadObjectResponse withRecord;
  withRecord.parseXml(s3Record);
  ASSERT_NE(withRecord.getMetaInfo(), nullptr);
  EXPECT_EQ(*withRecord.getMetaInfo()->getOwner(), "alice");

  QvdcVosGetObjectMetaResponse metaReply;
  Headers metaHeaders = {{"Content-Length", replyStr("3")}, {"x-vos-hash-crc64ecma", replyStr("9")}};
  metaReply.parseXml(metaHeaders);
  EXPECT_EQ(metaReply.getSize(), 3);
  EXPECT_EQ(*metaReply.getStorageClass(), "Standard");
  EXPECT_EQ(*metaReply.getChecksumCrc64(), "9");
}

}  // namespace
