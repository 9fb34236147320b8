// Multipart upload messages: initiate, complete, abort, part upload and part copy.
#include <gtest/gtest.h>

#include <string>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/request/qvdc_multipart_request.h"
#include "core/object/response/qvdc_multipart_response.h"
#include "core/qvo_file_metadata.h"

namespace {

QvoSharedString multipartStr(const std::string& text) { return std::make_shared<std::string>(text); }

using Headers = QvoHttpHeaderMap;

TEST(MessageMultipartTest, InitiateRequests) {
  QvdcVosInitiateMultipartUploadRequest vos;
  EXPECT_EQ(vos.getMethod(), QvoHttpMethod::POST);
  EXPECT_EQ(*vos.getQueryParam("uploads"), "");
  vos.setStorageClass(multipartStr(""));
  EXPECT_EQ(*vos.getHeader("x-vos-storage-class"), "");
  EXPECT_TRUE(vos.hasHeader("x-vos-storage-class"));
  vos.setForbidOverwrite(false);
  EXPECT_FALSE(vos.hasHeader("x-vos-forbid-overwrite"));
  vos.setForbidOverwrite(true);
  vos.setEncodingType(multipartStr("url"));
  vos.setChecksum(multipartStr("1"));
  vos.setMetaInfo(std::make_shared<QvoFileMetaInfo>());
  EXPECT_EQ(*vos.getHeader("x-vos-forbid-overwrite"), "true");
  EXPECT_EQ(*vos.getHeader("encoding-type"), "url");
  EXPECT_EQ(*vos.getHeader("x-vos-meta-hash-crc32ecma"), "1");
  EXPECT_EQ(*vos.getHeader("x-vos-meta-tarvo"), "e30=");

  QvdcS3CreateMultipartUploadRequest s3;
  s3.setStorageClass(multipartStr(""));
  s3.setForbidOverwrite(true);
  s3.setEncodingType(multipartStr("url"));
  s3.setChecksum(multipartStr("1"));
  EXPECT_FALSE(s3.hasHeader("x-amz-storage-class"));
  EXPECT_FALSE(s3.hasHeader("x-vos-forbid-overwrite"));
  EXPECT_FALSE(s3.hasHeader("encoding-type"));
  EXPECT_EQ(*s3.getHeader("x-amz-meta-hash-crc32ecma"), "1");
  EXPECT_TRUE(s3.isForbidOverwrite());
}

TEST(MessageMultipartTest, InitiateReplies) {
  QvdcVosInitiateMultipartUploadResponse ok;
  ok.parseXml(multipartStr("<InitiateMultipartUploadResult><Bucket>b</Bucket><Key>k</Key><UploadId>u1</UploadId>"
                "</InitiateMultipartUploadResult>"));
  EXPECT_TRUE(ok.isOk());
  EXPECT_EQ(*ok.getUploadId(), "u1");
  EXPECT_EQ(*ok.getBucket(), "b");
  for (const char* body : {"", "plain text", "<R><Bucket>b</Bucket></R>", "<Error><Code>NoSuchBucket</Code></Error>"}) {
    QvdcS3CreateMultipartUploadResponse bad;
    bad.parseXml(multipartStr(body));
    EXPECT_EQ(bad.getStatus()->getErrCode(), 3005) << body;
    EXPECT_EQ(*bad.getUploadId(), "") << body;
  }
}

TEST(MessageMultipartTest, CompleteAndAbort) {
  auto parts = std::make_shared<QvoObjectPartInfoList>();
  parts->push_back(std::make_shared<QvoObjectPartInfo>(1, 5, multipartStr("e1")));
  QvdcVosCompleteMultipartUploadRequest complete;
  complete.setUploadId(multipartStr("u1"));
  complete.setParts(parts);
  complete.setForbidOverwrite(true);
  complete.setEncodingType(multipartStr("url"));
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  complete.prepareRequest(ctx);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(*complete.getQueryParam("uploadId"), "u1");
  EXPECT_EQ(*complete.getBody(),
            "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>e1</ETag></Part></CompleteMultipartUpload>");
  EXPECT_EQ(*complete.getHeader("x-vos-forbid-overwrite"), "true");
  EXPECT_FALSE(complete.hasHeader("Content-MD5"));

  // Refused before sending: no upload id, no parts, a null part.
  struct Refusal {
    std::string uploadId;
    QvoObjectPartInfoListPtr parts;
  };
  auto withNull = std::make_shared<QvoObjectPartInfoList>(*parts);
  withNull->push_back(nullptr);
  const Refusal refusals[] = {{"", parts}, {"u1", nullptr}, {"u1", std::make_shared<QvoObjectPartInfoList>()},
                              {"u1", withNull}};
  for (const auto& r : refusals) {
    QvdcS3CompleteMultipartUploadRequest request;
    request.setUploadId(multipartStr(r.uploadId));
    request.setParts(r.parts);
    auto refused = std::make_shared<QvdcStoreHandleCtx>();
    request.prepareRequest(refused);
    EXPECT_EQ(refused->getErrCode(), 4120);
    EXPECT_TRUE(request.getBodyView().empty());
  }

  Headers headers = {{"x-vos-version-id", multipartStr("v")}};
  const auto body = multipartStr("<CompleteMultipartUploadResult><Location>l</Location><Bucket>b</Bucket><Key>k</Key>"
                      "<ETag>&quot;e-2&quot;</ETag></CompleteMultipartUploadResult>");
  QvdcVosCompleteMultipartUploadResponse vos;
  vos.parseXml(headers);
  vos.parseXml(body);
  EXPECT_EQ(*vos.getEtag(), "e-2");
  EXPECT_EQ(*vos.getLocation(), "l");
  EXPECT_EQ(*vos.getVersionId(), "v");
  EXPECT_EQ(*vos.getChecksumCrc64(), "");
  QvdcS3CompleteMultipartUploadResponse s3;
  s3.parseXml(headers);
  s3.parseXml(body);
  EXPECT_EQ(*s3.getEtag(), "\"e-2\"");
  EXPECT_EQ(*s3.getLocation(), "");
  EXPECT_EQ(*s3.getVersionId(), "");
  // HTTP 200 with an error document, or a result without ETag, is a failure.
  QvdcS3CompleteMultipartUploadResponse error;
  error.parseXml(multipartStr("<Error><Code>InternalError</Code><Message>retry</Message></Error>"));
  EXPECT_EQ(error.getStatus()->getErrCode(), 3005);
  EXPECT_NE(error.getStatus()->getErrMsg()->find("InternalError"), std::string::npos);
  QvdcVosCompleteMultipartUploadResponse noEtag;
  noEtag.parseXml(multipartStr("<CompleteMultipartUploadResult><Key>k</Key></CompleteMultipartUploadResult>"));
  EXPECT_EQ(noEtag.getStatus()->getErrCode(), 3005);

  QvdcS3AbortMultipartUploadRequest abort;
  abort.prepareRequest();
  EXPECT_EQ(abort.getMethod(), QvoHttpMethod::DELETE);
  EXPECT_EQ(*abort.getQueryParam("uploadId"), "");
}

TEST(MessageMultipartTest, UploadPartAndPartCopy) {
  QvdcVosUploadPartRequest part;
  part.setUploadId(multipartStr("abc"));
  part.setPartNum(7);
  part.setEncodingType(multipartStr("url"));
  EXPECT_EQ(*part.getQueryParam("uploadId"), "abc");
  EXPECT_EQ(*part.getQueryParam("partNumber"), "7");
  EXPECT_EQ(*part.getHeader("encoding-type"), "url");
  QvdcS3UploadPartRequest s3Part;
  s3Part.setUploadId(multipartStr(""));
  EXPECT_EQ(*s3Part.getQueryParam("uploadId"), "");

  Headers headers = {{"ETag", multipartStr("\"e\"")}, {"x-vos-hash-crc64ecma", multipartStr("9")}};
  QvdcVosUploadPartResponse vosReply;
  vosReply.parseXml(headers);
  EXPECT_EQ(*vosReply.getEtag(), "e");
  EXPECT_EQ(*vosReply.getChecksumCrc64(), "9");
  QvdcS3UploadPartResponse s3Reply;
  s3Reply.parseXml(headers);
  EXPECT_EQ(*s3Reply.getChecksumCrc64(), "");

  QvdcVosUploadPartCopyRequest copy;
  copy.setSrcBucket(multipartStr("b"));
  copy.setSrcObject(multipartStr("dir/a b"));
  copy.setVersionId(multipartStr("abc"));
  copy.setUploadId(multipartStr(""));
  copy.setPartNumber(2);
  copy.setRange(0, 1048575);
  copy.setMatch(multipartStr("\"e\""));
  copy.prepareRequest();
  EXPECT_EQ(*copy.getHeader("x-vos-copy-source"), "/b/dir%2Fa%20b?versionId=abc");
  EXPECT_EQ(*copy.getHeader("x-vos-copy-source-range"), "bytes=0-1048575");
  EXPECT_EQ(*copy.getHeader("x-vos-copy-source-if-match"), "\"e\"");
  EXPECT_EQ(copy.getQueryParam("uploadId"), nullptr);
  QvdcS3UploadPartCopyRequest s3Copy;
  s3Copy.setSrcBucket(multipartStr("b"));
  s3Copy.setSrcObject(multipartStr("dir/a b"));
  s3Copy.setVersionId(multipartStr("abc"));
  s3Copy.setMatch(multipartStr("\"e\""));
  s3Copy.setRange(5, 9);
  s3Copy.prepareRequest();
  EXPECT_EQ(*s3Copy.getHeader("x-amz-copy-source"), "/b/dir/a%20b");
  EXPECT_EQ(*s3Copy.getHeader("x-amz-copy-source-range"), "bytes=5-9");
  EXPECT_FALSE(s3Copy.hasHeader("x-amz-copy-source-if-match"));

  QvdcVosUploadPartCopyResponse copied;
  copied.parseXml(multipartStr("<CopyPartResult><LastModified>2020-01-02T03:04:05.678Z</LastModified>"
                    "<ETag>\"e9\"</ETag></CopyPartResult>"));
  EXPECT_TRUE(copied.isOk());
  EXPECT_EQ(copied.getLastModifyTime(), 1577934245000);
  EXPECT_EQ(*copied.getEtag(), "e9");
  QvdcS3UploadPartCopyResponse empty;
  empty.parseXml(multipartStr(""));
  EXPECT_EQ(empty.getStatus()->getErrCode(), 3005);
}

}  // namespace
