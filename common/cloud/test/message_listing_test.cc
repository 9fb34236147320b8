// Listing requests and the ListObjectsV2 and ListObjectVersions replies.
#include <gtest/gtest.h>

#include <string>

#include "core/object/request/qvdc_list_objects_request.h"
#include "core/object/response/qvdc_list_objects_response.h"

namespace {

// Covers the object listings: what the request setters put into query and headers, and how listing
// replies become objects, prefixes and paging state. Setters act at once, so the tests read the
// query without a preparation step. Replies go through a single parseXml call, after which the
// status, flags and lists are compared with the XML text. Paging is the common thread, since the
// page size, markers and truncation flag decide whether a caller can fetch the next page.
QvoSharedString listingStr(const std::string& text) { return std::make_shared<std::string>(text); }

TEST(MessageListingTest, Requests) {
  QvdcVosListObjectsRequest v1;
  QvdcS3ListObjectsV2Request v2;
  QvdcVosListObjectVersionsRequest versions;
  EXPECT_EQ(v1.getMaxKeys(), 1000);
  EXPECT_EQ(v2.getMaxKeys(), 100);
  EXPECT_EQ(versions.getMaxKeys(), 100);
  // The default page size is known to the getter only. The query stays empty until setMaxKeys is
  // called, so the server's own default applies to an untouched request.
  EXPECT_TRUE(v1.getQueryParams().empty());
  EXPECT_EQ(v2.getQueryParams().size(), 1u);
  EXPECT_EQ(*v2.getQueryParam("list-type"), "2");

  v1.setPrefix(listingStr("a/"));
  v1.setPrefix(listingStr(""));
  v1.setDelimter(listingStr("/"));
  v1.setMaxKeys(0);
  v1.setEncodingType(listingStr("url"));
  v1.setVersions();
  EXPECT_EQ(*v1.getQueryParam("prefix"), "a/");
  // After the empty second call the getter returns "" while the query still holds "a/", so
  // getPrefix does not tell what will be sent. The start-after setter below behaves differently:
  // an empty value leaves both at "k1".
  EXPECT_EQ(*v1.getPrefix(), "");
  EXPECT_EQ(*v1.getDelimiter(), "/");
  EXPECT_EQ(*v1.getQueryParam("max-keys"), "0");
  EXPECT_EQ(*v1.getQueryParam("versions"), "");
  EXPECT_EQ(*v1.getHeader("encoding-type"), "url");
  // The encoding type travels as a header, not as a query parameter, and the S3 request below
  // sends it in neither form as a header.
  EXPECT_EQ(v1.getQueryParam("encoding-type"), nullptr);

  v2.setStartAfter(listingStr("k1"));
  v2.setStartAfter(listingStr(""));
  v2.setFetchOwner(false);
  v2.setContinuationToken(listingStr("tok/1"));
  v2.setEncodingType(listingStr("url"));
  EXPECT_EQ(*v2.getStartAfter(), "k1");
  EXPECT_EQ(*v2.getQueryParam("start-after"), "k1");
  // An explicit false is sent as text, which differs from never calling the setter.
  EXPECT_EQ(*v2.getQueryParam("fetch-owner"), "false");
  EXPECT_EQ(*v2.getQueryParam("continuation-token"), "tok/1");
  EXPECT_FALSE(v2.hasHeader("encoding-type"));

  versions.setKeyMarker(listingStr("k"));
  versions.setVersionIdMarker(listingStr("v"));
  versions.setVersions();
  EXPECT_EQ(*versions.getQueryParam("key-marker"), "k");
  EXPECT_EQ(*versions.getQueryParam("version-id-marker"), "v");
  EXPECT_EQ(versions.getMethod(), QvoHttpMethod::GET);
}

TEST(MessageListingTest, ListObjectsV2Replies) {
  QvdcS3ListObjectsV2Response page;
  // KeyCount holds "x" on purpose, to see how text that is not a number is read.
  page.parseXml(listingStr("<ListBucketResult><Name>b</Name><Prefix>p/</Prefix><MaxKeys>3</MaxKeys><KeyCount>x</KeyCount>"
                  "<IsTruncated>TRUE</IsTruncated><NextContinuationToken>t2</NextContinuationToken>"
                  "<Contents><Key>p/a</Key></Contents><Contents><Key>p/b</Key></Contents>"
                  "<CommonPrefixes><Prefix>p/c/</Prefix></CommonPrefixes></ListBucketResult>"));
  EXPECT_TRUE(page.isOk());
  EXPECT_TRUE(page.isTruncated());
  EXPECT_EQ(page.getMaxKeys(), 3);
  EXPECT_EQ(page.getKeyCount(), 0);
  // The size counts what was parsed, two objects plus one common prefix, and does not rely on
  // KeyCount, which reads as 0 here.
  EXPECT_EQ(page.getSize(), 3);
  EXPECT_EQ(*page.getNextContinuationToken(), "t2");
  // An absent token is an empty string, not null.
  EXPECT_EQ(*page.getContinuationToken(), "");

  QvdcVosListObjectsV2Response encoded;
  // With EncodingType url, the prefix, keys and common prefixes are percent-decoded: "c%2Bd"
  // becomes "c+d", and "x%2F/" becomes "x//".
  encoded.parseXml(listingStr("<ListBucketResult><EncodingType>url</EncodingType><Prefix>a%20b/</Prefix>"
                     "<Contents><Key>a%20b/c%2Bd</Key></Contents><CommonPrefixes><Prefix>a%20b/x%2F/</Prefix>"
                     "</CommonPrefixes></ListBucketResult>"));
  EXPECT_EQ(*encoded.getPrefix(), "a b/");
  EXPECT_EQ(*encoded.getObjectList()->at(0)->getKey(), "a b/c+d");
  EXPECT_EQ(*encoded.getCommonPrefix()->at(0), "a b/x//");

  QvdcS3ListObjectsV2Response stuck;
  // Truncated without a continuation token leaves no way to the next page, hence the error.
  stuck.parseXml(listingStr("<ListBucketResult><IsTruncated>true</IsTruncated></ListBucketResult>"));
  EXPECT_EQ(stuck.getStatus()->getErrCode(), 3005);
  QvdcS3ListObjectsV2Response unreadable;
  unreadable.parseXml(listingStr("<ListBucketResult><Contents>"));
  EXPECT_EQ(unreadable.getStatus()->getErrCode(), 3005);
  EXPECT_EQ(unreadable.getSize(), 0);
}

TEST(MessageListingTest, ListObjectVersionsReplies) {
  QvdcVosListObjectVersionsResponse page;
  // The delete marker is second in the XML but comes last in the list, after both versions: a, b,
  // then the marker. Callers must not rely on document order.
  page.parseXml(listingStr("<ListVersionsResult><Version><Key>a</Key><VersionId>1</VersionId></Version>"
                  "<DeleteMarker><Key>a</Key><VersionId>2</VersionId></DeleteMarker>"
                  "<Version><Key>b</Key><VersionId>3</VersionId></Version></ListVersionsResult>"));
  ASSERT_EQ(page.getObjectList()->size(), 3u);
  EXPECT_EQ(*page.getObjectList()->at(1)->getKey(), "b");
  EXPECT_TRUE(page.getObjectList()->at(2)->isDeleteMarker());
  EXPECT_FALSE(page.isTruncated());
  // After clear the object can still be queried: the size is 0 and the next key marker is an empty
  // string, not null.
  page.clear();
  EXPECT_EQ(page.getSize(), 0);
  EXPECT_EQ(*page.getNextKeyMarker(), "");

  QvdcS3ListObjectVersionsResponse stuck;
  stuck.parseXml(listingStr("<ListVersionsResult><IsTruncated>true</IsTruncated></ListVersionsResult>"));
  EXPECT_EQ(stuck.getStatus()->getErrCode(), 3005);
}

}  // namespace
