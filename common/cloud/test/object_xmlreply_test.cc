// Dialect-neutral XML request bodies and reply readers.
#include <gtest/gtest.h>

#include <rapidxml/rapidxml.hpp>

#include <string>
#include <vector>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/qvdc_utils.h"

namespace {

// Builds the XML request bodies of QvdcUtils and feeds hand-written replies to its readers. Bodies
// are compared as text, and the inventory body is also parsed again to show that writer and reader
// fit together. Replies go through Reply, which owns the text its parsed nodes point into.
// Builders that can fail return null and leave the code and message in the handle context, so the
// tests look at both.
QvoSharedString xmlreplyStr(const std::string& text) { return std::make_shared<std::string>(text); }

// An empty version leaves the field unset, and the delete body then has no VersionId element for
// that key.
std::shared_ptr<QvoObjectSummary> summary(const std::string& key, const std::string& version = "") {
  auto object = std::make_shared<QvoObjectSummary>();
  object->setKey(xmlreplyStr(key));
  if (!version.empty()) object->setVersionId(xmlreplyStr(version));
  return object;
}

// A parsed reply; the text must outlive the document.
struct Reply {
  // Member order matters: the text is declared before the document, so it is in place when parsing
  // starts and is destroyed after the nodes that point into it.
  explicit Reply(std::string body) : text(std::move(body)) { doc.parse<0>(text.data()); }
  rapidxml::xml_node<char>* root() { return doc.first_node(); }
  std::string text;
  rapidxml::xml_document<> doc;
};

TEST(ObjectXmlReplyTest, RequestBodies) {
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  auto objects = std::make_shared<QvoObjectSummaryList>();
  objects->push_back(summary("a"));
  objects->push_back(summary("b&<c>", "v"));
  // An empty key is not skipped; it still produces an empty Object element.
  objects->push_back(summary(""));
  EXPECT_EQ(*QvdcUtils::buildDeleteMultipleObjectsXml(ctx, objects, true, "false"),
            "<Delete><Quiet>false</Quiet><Object><Key>a</Key></Object><Object><Key>b&amp;&lt;c&gt;</Key>"
            "<VersionId>v</VersionId></Object><Object/></Delete>");
  // One null entry fails the whole body, even though the entries before it are usable.
  objects->push_back(nullptr);
  EXPECT_EQ(QvdcUtils::buildDeleteMultipleObjectsXml(ctx, objects, false, "true"), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 4120);
  EXPECT_EQ(*ctx->getErrMsg(), "delete multiple object is null");

  auto parts = std::make_shared<QvoObjectPartInfoList>();
  // Part 2 is put before part 1 on purpose: the body follows the list's order and is not sorted by
  // number. The quotes of the ETag are escaped, and an empty ETag leaves its element out.
  parts->push_back(std::make_shared<QvoObjectPartInfo>(2, 0, xmlreplyStr("\"e2\"")));
  parts->push_back(std::make_shared<QvoObjectPartInfo>(1, 0, xmlreplyStr("")));
  EXPECT_EQ(*QvdcUtils::buildMultipartsObjectsXml(ctx, parts),
            "<CompleteMultipartUpload><Part><PartNumber>2</PartNumber><ETag>&quot;e2&quot;</ETag></Part>"
            "<Part><PartNumber>1</PartNumber></Part></CompleteMultipartUpload>");
  parts->push_back(nullptr);
  // A fresh context ensures that the message read below comes from this call and not from the
  // failed delete body.
  auto ctx2 = std::make_shared<QvdcStoreHandleCtx>();
  EXPECT_EQ(QvdcUtils::buildMultipartsObjectsXml(ctx2, parts), nullptr);
  EXPECT_EQ(*ctx2->getErrMsg(), "mpu object is null");

  // An empty tag value drops the Value element but keeps the tag.
  auto tags = std::make_shared<QvoStringPairMap>();
  (*tags)[xmlreplyStr("k<")] = xmlreplyStr("");
  EXPECT_EQ(*QvdcUtils::buildPutObjectTaggingXml(tags), "<Tagging><TagSet><Tag><Key>k&lt;</Key></Tag></TagSet></Tagging>");
  EXPECT_EQ(*QvdcUtils::buildBucketConfiguartionXml(xmlreplyStr("IA"), xmlreplyStr("LRS")),
            "<CreateBucketConfiguration><StorageClass>IA</StorageClass><DataRedundancyType>LRS</DataRedundancyType>"
            "</CreateBucketConfiguration>");

  auto inventory = std::make_shared<QvoBucketInventoryConfiguration>();
  inventory->id = xmlreplyStr("inv");
  inventory->enabled = true;
  inventory->accountId = xmlreplyStr("123");
  inventory->roleName = xmlreplyStr("role");
  inventory->destinationBucket = xmlreplyStr("dst");
  inventory->encryption = xmlreplyStr("SSE-KMS");
  inventory->optionalFields = QvoStrUtil::makeStrings();
  inventory->optionalFields->push_back(xmlreplyStr("Size"));
  const std::string xml = *QvdcUtils::buildPutBucketInventoryXml(inventory);
  // Searching backwards from position 0 can match at the start alone, so this is a test for the
  // prefix.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\"?><InventoryConfiguration><Id>inv</Id><IsEnabled>true</IsEnabled>", 0), 0u)
      << xml;
  // The role and the bucket are written as qualified names: account "123" and role "role" become
  // "zcs:kzm::123:role/role".
  EXPECT_NE(xml.find("<RoleArn>zcs:kzm::123:role/role</RoleArn><Bucket>zcs:vos:::dst</Bucket><Prefix/>"
                     "<Encryption><SSE-KMS/></Encryption>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<OptionalFields><Field>Size</Field></OptionalFields></InventoryConfiguration>"),
            std::string::npos);
  // Read back.
  Reply reply(xml);
  auto read = QvdcUtils::getInventoryConfiguration(reply.doc.first_node("InventoryConfiguration"));
  EXPECT_EQ(*read->id, "inv");
  EXPECT_TRUE(read->enabled);
  // The reader removes the qualification again and returns the plain role name, and likewise the
  // plain bucket name.
  EXPECT_EQ(*read->roleName, "role");
  EXPECT_EQ(*read->destinationBucket, "dst");
  EXPECT_EQ(*read->encryption, "SSE-KMS");
  ASSERT_NE(read->optionalFields, nullptr);
  EXPECT_EQ(*read->optionalFields->at(0), "Size");
}

TEST(ObjectXmlReplyTest, ListingEntries) {
  Reply reply(
      "<ListBucketResult><IsTruncated>False</IsTruncated>"
      "<Contents><Key>a</Key><ETag>\"e1\"</ETag><LastModified>2020-01-02T03:04:05.000Z</LastModified>"
      "<Size>12</Size><StorageClass>Archive</StorageClass>"
      "<RestoreInfo>ongoing-request=\"true\"</RestoreInfo></Contents>"
      "<Contents><Key>b</Key><ETag>\"\"</ETag><Size>x</Size><Owner><ID>o</ID><DisplayName>d</DisplayName></Owner>"
      "<RestoreInfo>ongoing-request=\"false\", expiry-date=\"Fri, 23 Dec 2012 00:00:00 GMT\"</RestoreInfo>"
      "</Contents>"
      "<DeleteMarker><Key>c</Key><VersionId>v2</VersionId><IsLatest>true</IsLatest></DeleteMarker>"
      "<CommonPrefixes><Prefix>p/</Prefix></CommonPrefixes></ListBucketResult>");
  auto* root = reply.root();
  EXPECT_TRUE(QvdcUtils::getTruncatedFromXml(root));
  auto list = std::make_shared<QvoObjectSummaryList>();
  QvdcUtils::getObjectList(root, list);
  // The reader appends to the list it is given, so two Contents entries and one delete marker make
  // three, with the marker last.
  QvdcUtils::getObjectListWithKey(root, list, "DeleteMarker");
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ(*list->at(0)->getEtag(), "e1");
  // The time is in milliseconds since the epoch, read as UTC.
  EXPECT_EQ(list->at(0)->getLastModified(), 1577934245000);
  EXPECT_EQ(list->at(0)->getSize(), 12);
  EXPECT_EQ(list->at(0)->getRestoreStatus(), 0);  // RestoreInfo is read only with an Owner
  // A bare pair of quotes is kept as it is, while quotes around other text are removed.
  EXPECT_EQ(*list->at(1)->getEtag(), "\"\"");
  // A size that is no number reads as 0 here, whereas the part list below gives -1.
  EXPECT_EQ(list->at(1)->getSize(), 0);
  EXPECT_EQ(*list->at(1)->getOwnerId(), "o");
  // The request is no longer ongoing and an expiry date is present, which gives status 2; the date
  // is kept as text and is not converted.
  EXPECT_EQ(list->at(1)->getRestoreStatus(), 2);
  EXPECT_EQ(*list->at(1)->getRestoreExpires(), "Fri, 23 Dec 2012 00:00:00 GMT");
  EXPECT_TRUE(list->at(2)->isDeleteMarker());
  EXPECT_TRUE(list->at(2)->isLatest());
  EXPECT_EQ(*list->at(2)->getVersionId(), "v2");
  auto prefixes = QvoStrUtil::makeStrings();
  QvdcUtils::getCommonPrefix(root, prefixes);
  ASSERT_EQ(prefixes->size(), 1u);
  Reply notTruncated("<R><IsTruncated>false</IsTruncated></R>");
  EXPECT_FALSE(QvdcUtils::getTruncatedFromXml(notTruncated.root()));
  Reply absent("<R/>");
  EXPECT_FALSE(QvdcUtils::getTruncatedFromXml(absent.root()));
}

TEST(ObjectXmlReplyTest, MultipartBatchCopyAndTagging) {
  Reply uploads(
      "<R><Upload><Key>k</Key><UploadId>\"u1\"</UploadId><Initiated>2020</Initiated></Upload><Upload/>"
      "<Part><PartNumber>3</PartNumber><ETag>\"e\"</ETag><Size>5</Size></Part><Part><PartNumber>x</PartNumber>"
      "<Size>y</Size></Part></R>");
  auto list = QvdcUtils::getUploadList(uploads.root());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(*list->at(0)->getUploadId(), "u1");
  // An empty Upload element still yields an entry, with its fields unset, so callers must expect a
  // null key.
  EXPECT_EQ(list->at(1)->getKey(), nullptr);
  auto parts = QvdcUtils::getPartList(uploads.root());
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ(parts->at(0)->getPartNum(), 3);
  EXPECT_EQ(*parts->at(0)->getPartEtag(), "e");
  EXPECT_EQ(parts->at(1)->getPartNum(), -1);
  EXPECT_EQ(parts->at(1)->getPartSize(), -1);

  Reply copy("<R><Success><Object><SourceKey>a</SourceKey><TargetKey>b</TargetKey><ETag>\"e\"</ETag></Object>"
             "</Success></R>");
  auto copied = QvdcUtils::getBatchCopySuccessList(copy.root());
  ASSERT_EQ(copied->size(), 1u);
  EXPECT_EQ(*copied->at(0)->getETag(), "e");
  // A reply without a Failed section gives an empty list, not null.
  EXPECT_TRUE(QvdcUtils::getBatchCopyFailedList(copy.root())->empty());

  Reply tagging("<Tagging><TagSet><Tag><Key>50%</Key><Value>x</Value></Tag><Tag><Key>a%20b</Key><Value>c+d</Value>"
                "</Tag><Tag><Key>a b</Key><Value>second</Value></Tag><Tag><Key>k</Key></Tag></TagSet></Tagging>");
  auto tags = QvdcUtils::getObjectTaggingList(tagging.root());
  // Four tags shrink to one. "50%" cannot be decoded and "k" has no value, so both are dropped.
  // "a%20b" decodes to "a b" with the value "c d", and the later literal "a b" does not replace
  // it.
  ASSERT_EQ(tags->size(), 1u);
  // The lookup uses a newly made pointer, so the map compares the key texts and not the addresses.
  EXPECT_EQ(*tags->at(xmlreplyStr("a b")), "c d");
  EXPECT_EQ(QvdcUtils::getObjectTaggingList(nullptr), nullptr);
}

TEST(ObjectXmlReplyTest, DeleteResultsErrorsAndFailedKeys) {
  Reply reply(
      "<DeleteResult><Deleted><Key>a</Key><DeleteMarker>False</DeleteMarker></Deleted>"
      "<Deleted><Key>c</Key><DeleteMarker>false</DeleteMarker></Deleted>"
      "<Error><Key>d</Key><Code>AccessDenied</Code><Message>no</Message></Error></DeleteResult>");
  auto deleted = QvdcUtils::getDeleteResult(reply.root());
  ASSERT_EQ(deleted->size(), 2u);
  EXPECT_TRUE(deleted->at(0)->isDeleteMarker());
  EXPECT_FALSE(deleted->at(1)->isDeleteMarker());
  auto errors = QvdcUtils::getDeleteErrors(reply.root());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(*errors[0].key, "d");
  EXPECT_EQ(*errors[0].code, "AccessDenied");
  EXPECT_TRUE(QvdcUtils::getDeleteResult(nullptr)->empty());

  auto requested = std::make_shared<QvoObjectSummaryList>();
  // The keys are unsorted so that the order check below can notice a sort of the caller's own
  // list.
  for (const char* key : {"c", "a", "b"}) requested->push_back(summary(key));
  auto failed = QvdcUtils::getFailedDeleteResult(requested, deleted, false);
  ASSERT_EQ(failed->size(), 1u);
  // The requested keys c, a and b minus the reported a and c leave b as the failure.
  EXPECT_EQ(*failed->at(0)->getKey(), "b");
  EXPECT_EQ(*requested->at(0)->getKey(), "c");  // the caller's list keeps its order
  EXPECT_TRUE(QvdcUtils::getFailedDeleteResult(requested, deleted, true)->empty());
  // When nothing is reported as deleted, each requested key counts as failed.
  EXPECT_EQ(QvdcUtils::getFailedDeleteResult(requested, std::make_shared<QvoObjectDeleteResultList>(), false)->size(), 3u);
  // A reported key that was never requested does not turn later keys into failures.
  auto stray = std::make_shared<QvoObjectDeleteResultList>(*deleted);
  auto extra = std::make_shared<QvoObjectDeleteResult>();
  // "a0" sorts between "a" and "b", so a walk over both lists in sorted order has to step past it
  // to reach the right answer for "b" and "c".
  extra->setKey(xmlreplyStr("a0"));
  stray->push_back(extra);
  failed = QvdcUtils::getFailedDeleteResult(requested, stray, false);
  ASSERT_EQ(failed->size(), 1u);
  EXPECT_EQ(*failed->at(0)->getKey(), "b");
}

TEST(ObjectXmlReplyTest, UrlDecode) {
  QvoSharedString out = xmlreplyStr("unchanged");
  EXPECT_EQ(QvdcUtils::urlDecode(xmlreplyStr("a%2Fb+c"), out), 0);
  EXPECT_EQ(*out, "a/b c");
  // The successful call changed the text, so it is set again before the failures that must leave
  // it alone.
  out = xmlreplyStr("unchanged");
  // The escape is cut off at the end of the text here; in the next line it is complete but has no
  // hexadecimal digits.
  EXPECT_EQ(QvdcUtils::urlDecode(xmlreplyStr("ab%"), out), -1);
  EXPECT_EQ(QvdcUtils::urlDecode(xmlreplyStr("a%zz"), out), -1);
  EXPECT_EQ(*out, "unchanged");
  char buf[8];
  // Null input counts as empty text: the call succeeds and writes a terminator to the buffer.
  EXPECT_EQ(QvdcUtils::urlDecode(nullptr, buf), 0);
  EXPECT_EQ(buf[0], 0);
}

}  // namespace
