// Vendor-only messages: tagging, symlinks, prefix links, bucket information, archive direct read
// and batch copy.
#include <gtest/gtest.h>

#include <string>

#include "core/object/qvdc_object_utils.h"
#include "core/object/request/qvdc_vos_bucket_request.h"
#include "core/object/response/qvdc_vos_bucket_response.h"
#include "core/qvo_file_metadata.h"

namespace {

QvoSharedString vosBucketStr(const std::string& text) { return std::make_shared<std::string>(text); }

using Headers = QvoHttpHeaderMap;

TEST(MessageVosBucketTest, Tagging) {
  QvdcVosPutObjectTaggingRequest put;
  auto tags = std::make_shared<QvoStringPairMap>();
  (*tags)[vosBucketStr("project")] = vosBucketStr("a b");
  (*tags)[vosBucketStr("")] = vosBucketStr("x");
  (*tags)[vosBucketStr("k/1")] = vosBucketStr("");
  put.setTagPair(tags);
  auto again = std::make_shared<QvoStringPairMap>();
  (*again)[vosBucketStr("project")] = vosBucketStr("second");
  put.setTagPair(again);
  ASSERT_EQ(put.getTagPair()->size(), 1u);
  EXPECT_EQ(*put.getTagPair()->at(vosBucketStr("project")), "a%20b");
  put.prepareRequest();
  EXPECT_EQ(*put.getBody(), "<Tagging><TagSet><Tag><Key>project</Key><Value>a%20b</Value></Tag></TagSet></Tagging>");
  EXPECT_EQ(*put.getQueryParam("tagging"), "");
  QvdcVosDeleteObjectTaggingRequest del;
  EXPECT_EQ(del.getMethod(), QvoHttpMethod::DELETE);
  EXPECT_TRUE(del.getBodyView().empty());

  QvdcVosGetObjectTaggingResponse reply;
  reply.parseXml(vosBucketStr("<Tagging><TagSet><Tag><Key>a%2Fb</Key><Value>c%20d</Value></Tag></TagSet></Tagging>"));
  EXPECT_EQ(*reply.getTagPair()->at(vosBucketStr("a/b")), "c d");
  QvdcVosGetObjectTaggingResponse empty;
  empty.parseXml(vosBucketStr("<Tagging><TagSet/></Tagging>"));
  ASSERT_NE(empty.getTagPair(), nullptr);
  EXPECT_TRUE(empty.getTagPair()->empty());
}

TEST(MessageVosBucketTest, SymlinksAndPrefixLinks) {
  QvdcVosPutSymlinkRequest put;
  put.setTarget(vosBucketStr("dir/a b"));
  put.setStorageClass(vosBucketStr(""));
  put.setMetaInfo(nullptr);
  put.setForbidOverwrite(false);
  put.prepareRequest();
  EXPECT_EQ(*put.getHeader("x-vos-symlink-target"), "dir%2Fa%20b");
  EXPECT_FALSE(put.hasHeader("x-vos-storage-class"));
  EXPECT_FALSE(put.hasHeader("x-vos-meta-tarvo"));
  EXPECT_FALSE(put.hasHeader("x-vos-forbid-overwrite"));
  put.setForbidOverwrite(true);
  put.setMetaInfo(std::make_shared<QvoFileMetaInfo>());
  put.prepareRequest();
  EXPECT_EQ(*put.getHeader("x-vos-forbid-overwrite"), "true");
  EXPECT_EQ(*put.getHeader("x-vos-meta-tarvo"), "e30=");

  QvdcVosGetSymlinkRequest get;
  EXPECT_EQ(get.getVersionId(), nullptr);
  EXPECT_EQ(get.getQueryParams().size(), 1u);
  Headers headers = {{"x-vos-symlink-target", vosBucketStr("dir%2Fa%20b")}, {"ETag", vosBucketStr("\"e\"")},
                     {"Last-Modified", vosBucketStr("Thu, 01 Jan 1970 00:01:00 GMT")}};
  QvdcVosGetSymlinkResponse reply;
  reply.parseXml(headers);
  EXPECT_EQ(*reply.getTarget(), "dir/a b");
  EXPECT_EQ(*reply.getEtag(), "e");
  EXPECT_EQ(reply.getModifyTime(), 60000);
  Headers malformed = {{"x-vos-symlink-target", vosBucketStr("bad%zz")}};
  QvdcVosGetSymlinkResponse bad;
  bad.parseXml(malformed);
  EXPECT_EQ(bad.getTarget(), nullptr);

  QvdcVosPrefixLinkRequest link;
  link.setSrcBucket(vosBucketStr("a"));
  link.setDstBucket(vosBucketStr("b"));
  link.setSrcObject(vosBucketStr("src/x"));
  link.setDstObject(vosBucketStr("dst/x"));
  link.prepareRequest();
  EXPECT_EQ(*link.getBucket(), "b");
  EXPECT_EQ(*link.getHeader("x-vos-symlink-target"), "src%2Fx");
  EXPECT_EQ(link.getMethod(), QvoHttpMethod::PUT);
}

TEST(MessageVosBucketTest, BucketInfoArchiveDirectReadAndBatchCopy) {
  QvdcVosGetBucketInfoResponse info;
  info.parseXml(vosBucketStr("<BucketInfo><Bucket><CreationDate>2020-01-02T03:04:05.000Z</CreationDate><Location>r1</Location>"
                  "<Versioning>Enabled</Versioning></Bucket></BucketInfo>"));
  EXPECT_EQ(info.getCreateTime(), 1577934245000);
  EXPECT_EQ(*info.getLocation(), "r1");
  EXPECT_EQ(*info.getSSEAlgorithm(), "");
  QvdcVosGetBucketInfoResponse other;
  other.parseXml(vosBucketStr("<Other><Bucket><Location>r1</Location></Bucket></Other>"));
  EXPECT_EQ(other.getCreateTime(), -1);
  EXPECT_EQ(*other.getLocation(), "");

  QvdcVosPutArchiveDirectReadRequest put;
  put.setArchiveDirectRead(true);
  put.prepareRequest();
  EXPECT_EQ(*put.getBody(), "<ArchiveDirectReadConfiguration><Enabled>true</Enabled></ArchiveDirectReadConfiguration>");
  for (auto [text, expected] : {std::pair<const char*, bool>{"true", true}, {"TRUE", true}, {"1", true},
                                {"yes", false}, {"false", false}}) {
    QvdcVosGetArchiveDirectReadResponse reply;
    reply.parseXml(vosBucketStr(std::string("<ArchiveDirectReadConfiguration><Enabled>") + text +
                     "</Enabled></ArchiveDirectReadConfiguration>"));
    EXPECT_EQ(reply.getArchiveDirectRead(), expected) << text;
  }
  QvdcVosGetArchiveDirectReadResponse broken;
  broken.parseXml(vosBucketStr("<Arch"));
  EXPECT_EQ(broken.getStatus()->getErrCode(), 3005);

  QvdcVosBatchCopyRequest copy;
  auto pairs = std::make_shared<QvoStringPairMap>();
  (*pairs)[vosBucketStr("a")] = vosBucketStr("b");
  (*pairs)[vosBucketStr("c")] = vosBucketStr("d");
  copy.setBatchCopyObjects(pairs);
  copy.prepareRequest();
  EXPECT_EQ(copy.getMethod(), QvoHttpMethod::POST);
  EXPECT_EQ(*copy.getQueryParam("copy"), "");
  EXPECT_EQ(*copy.getHeader("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(*copy.getHeader("Content-MD5"), *QvdcObjectUtils::contentMd5(copy.getBody()));
  EXPECT_NE(copy.getBody()->find("<Object><SourceKey>a</SourceKey><TargetKey>b</TargetKey></Object>"),
            std::string::npos);

  QvdcVosBatchCopyResponse result;
  result.parseXml(vosBucketStr("<CopyResult><Failed><Object><SourceKey>a</SourceKey><ErrorStatus>404</ErrorStatus></Object>"
                    "</Failed></CopyResult>"));
  ASSERT_NE(result.getCopyFailedResult(), nullptr);
  EXPECT_EQ(*result.getCopyFailedResult()->at(0)->getErrorStatus(), "404");
  EXPECT_TRUE(result.getCopySuccessResult()->empty());
  QvdcVosBatchCopyResponse unreadable;
  unreadable.parseXml(vosBucketStr("not xml"));
  EXPECT_EQ(unreadable.getStatus()->getErrCode(), 3005);
  EXPECT_EQ(unreadable.getCopyFailedResult(), nullptr);
}

}  // namespace
