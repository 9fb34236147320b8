// ListParts and ListMultipartUploads messages.
#include <gtest/gtest.h>

#include <string>

#include "core/object/request/qvdc_list_multipart_request.h"
#include "core/object/response/qvdc_list_multipart_response.h"

namespace {

// Checks the two multipart listings from both ends: setters that write straight into the query or
// headers, and XML replies turned into lists, markers and flags. No preparation step is needed
// before the query is read. The reply tests concentrate on absent, odd or contradictory elements,
// because a caller that pages through results depends on the truncation flag and the markers
// agreeing.
QvoSharedString listMultipartStr(const std::string& text) { return std::make_shared<std::string>(text); }

TEST(MessageListMultipartTest, Requests) {
  QvdcVosListPartsRequest parts;
  EXPECT_TRUE(parts.getQueryParams().empty());
  parts.setUploadId(listMultipartStr(""));
  parts.setMaxParts(50);
  parts.setPartNumMarker(3);
  parts.setEncodingType(listMultipartStr("url"));
  // An empty upload id is still sent as a parameter, unlike the empty prefix and key marker below,
  // which are skipped.
  EXPECT_EQ(*parts.getQueryParam("uploadId"), "");
  EXPECT_EQ(*parts.getQueryParam("max-parts"), "50");
  EXPECT_EQ(*parts.getQueryParam("part-number-marker"), "3");
  EXPECT_EQ(*parts.getHeader("encoding-type"), "url");

  QvdcS3ListMultipartUploadsRequest uploads;
  EXPECT_EQ(*uploads.getQueryParam("uploads"), "");
  uploads.setPrefix(listMultipartStr("a/"));
  uploads.setPrefix(listMultipartStr(""));
  uploads.setKeyMarker(listMultipartStr(""));
  // Zero is a real value here and is sent as "0", not treated as unset.
  uploads.setMaxUploads(0);
  uploads.setEncodingType(listMultipartStr("url"));
  // The second setPrefix call passed an empty string, which does not clear the earlier "a/". A
  // request object therefore cannot be reset through this setter.
  EXPECT_EQ(*uploads.getQueryParam("prefix"), "a/");
  EXPECT_EQ(uploads.getQueryParam("key-marker"), nullptr);
  EXPECT_EQ(*uploads.getQueryParam("max-uploads"), "0");
  // The encoding type becomes a header for the Vos request above, but S3 drops it.
  EXPECT_FALSE(uploads.hasHeader("encoding-type"));
}

TEST(MessageListMultipartTest, ListPartsReplies) {
  QvdcVosListPartsResponse response;
  response.parseXml(listMultipartStr("<ListPartsResult><Bucket>b</Bucket><UploadId>\"u\"</UploadId><IsTruncated>True</IsTruncated>"
                      "<NextPartNumberMarker>2</NextPartNumberMarker><Part><PartNumber>1</PartNumber>"
                      "<ETag>\"e\"</ETag><Size>5</Size></Part></ListPartsResult>"));
  EXPECT_TRUE(response.isOk());
  EXPECT_TRUE(response.isTruncated());
  // MaxParts is absent from the reply and reads as -1, whereas an absent MaxUploads further down
  // reads as 0.
  EXPECT_EQ(response.getMaxParts(), -1);
  EXPECT_EQ(response.getNextPartNumberMarker(), 2);
  // The quotes around the upload id are kept in this reply; the uploads listing below strips them,
  // turning "u1" in quotes into plain u1.
  EXPECT_EQ(*response.getUploadId(), "\"u\"");
  ASSERT_EQ(response.getPartList()->size(), 1u);

  QvdcS3ListPartsResponse none;
  // The flag accepts "True" above, but "yes" does not count as true. Without any Part element the
  // list is empty, not null.
  none.parseXml(listMultipartStr("<ListPartsResult><IsTruncated>yes</IsTruncated></ListPartsResult>"));
  EXPECT_FALSE(none.isTruncated());
  ASSERT_NE(none.getPartList(), nullptr);
  EXPECT_TRUE(none.getPartList()->empty());

  QvdcS3ListPartsResponse stuck;
  // Truncated but without a next marker: a paging caller would have nowhere to continue from, so
  // the reply is turned into an error.
  stuck.parseXml(listMultipartStr("<ListPartsResult><IsTruncated>true</IsTruncated></ListPartsResult>"));
  EXPECT_EQ(stuck.getStatus()->getErrCode(), 3005);

  QvdcS3ListPartsResponse unreadable;
  unreadable.parseXml(listMultipartStr("not xml"));
  EXPECT_EQ(unreadable.getStatus()->getErrCode(), 3005);
  // After an unreadable body the list is null, so the status must be checked before the list is
  // used.
  EXPECT_EQ(unreadable.getPartList(), nullptr);
}

TEST(MessageListMultipartTest, ListMultipartUploadsReplies) {
  QvdcVosListMultipartUploadsResponse response;
  response.parseXml(listMultipartStr("<ListMultipartUploadsResult><Bucket>b</Bucket><IsTruncated>False</IsTruncated>"
                      "<NextKeyMarker>k2</NextKeyMarker><MaxUploads>10</MaxUploads>"
                      "<Upload><Key>k</Key><UploadId>\"u1\"</UploadId></Upload>"
                      "<CommonPrefixes><Prefix>p/</Prefix></CommonPrefixes></ListMultipartUploadsResult>"));
  EXPECT_TRUE(response.isOk());
  // The result is not a plain copy of the flag: the reply says False but also carries
  // NextKeyMarker k2, and true is expected.
  EXPECT_TRUE(response.isTruncated());
  EXPECT_EQ(response.getMaxUploads(), 10);
  EXPECT_EQ(*response.getUploadList()->at(0)->getUploadId(), "u1");
  EXPECT_EQ(*response.getCommonPrefix()->at(0), "p/");

  QvdcS3ListMultipartUploadsResponse plain;
  plain.parseXml(listMultipartStr("<ListMultipartUploadsResult/>"));
  EXPECT_TRUE(plain.isOk());
  EXPECT_FALSE(plain.isTruncated());
  EXPECT_EQ(plain.getMaxUploads(), 0);
  EXPECT_TRUE(plain.getUploadList()->empty());

  QvdcS3ListMultipartUploadsResponse stuck;
  // The same rule as for parts: a truncated listing with no marker to go on from is an error.
  stuck.parseXml(listMultipartStr("<ListMultipartUploadsResult><IsTruncated>true</IsTruncated></ListMultipartUploadsResult>"));
  EXPECT_EQ(stuck.getStatus()->getErrCode(), 3005);
}

}  // namespace
